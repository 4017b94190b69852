#include "Generation.h"

#include <algorithm>
#include <array>
#include <exception>

namespace refserver {

std::string_view taskStatus(const TaskRecord& task, std::int64_t nowMs) {
    static constexpr std::array<std::string_view, 4> kStages = {"IN_QUEUE", "PROCESSING", "PACKAGING",
                                                                "SUCCEEDED"};
    const std::int64_t elapsed = std::max<std::int64_t>(0, nowMs - task.createdMs);
    const std::int64_t stage = task.stageMs <= 0 ? 3 : std::min<std::int64_t>(3, elapsed / task.stageMs);
    switch (task.outcome) {
        case Outcome::Succeeded:
            return kStages[static_cast<std::size_t>(stage)];
        case Outcome::Failed:
            return stage >= 2 ? "FAILED" : kStages[static_cast<std::size_t>(stage)];
        case Outcome::TimedOut:
            return "TIMEOUT";
        case Outcome::Pending:
            return kStages[static_cast<std::size_t>(std::min<std::int64_t>(stage, 1))];
    }
    return "UNKNOWN";
}

Generation::Generation(Store& store, FileStore& files, const ImagePipeline& pipeline,
                       const Catalogue& catalogue, const Clock& clock, std::int64_t stageMs)
    : store_(store),
      files_(files),
      pipeline_(pipeline),
      catalogue_(catalogue),
      clock_(clock),
      stageMs_(stageMs) {}

Generation::~Generation() {
    stop();
}

void Generation::start(bool paused) {
    ids_.resumeAfter(store_.newestTaskId());
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        stopping_ = false;
        for (auto& id : store_.pendingTaskIds()) {
            queue_.push_back(std::move(id));
        }
    }
    worker_ = std::thread([this] { run(); });
}

void Generation::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void Generation::setPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify_all();
}

std::optional<std::string> Generation::submit(const Submission& submission) {
    const std::int64_t now = clock_.nowMs();
    const TemplateInfo info = catalogue_.templateFor(submission.kind, submission.modelId);

    TaskRecord task;
    task.id = ids_.next(now);
    task.device = submission.device;
    task.kind = submission.kind;
    task.tagId = info.tagId;
    task.title = info.title;
    task.coverFile = info.coverFile;
    task.createdMs = now;
    task.stageMs = stageMs_.load();
    task.gender = submission.gender;
    task.ethnicity = submission.ethnicity;
    task.style = submission.style;
    task.request = dumpJson(submission.request);

    std::vector<std::string> saved;
    for (std::size_t i = 0; i < submission.photos.size(); ++i) {
        const auto name = files_.save(submission.photos[i]);
        if (!name) {
            removeFiles(saved);
            return std::nullopt;
        }
        saved.push_back(*name);
        task.inputs.push_back({"photo_" + std::to_string(i + 1), *name,
                               static_cast<std::int64_t>(submission.photos[i].size())});
    }
    if (!store_.insertTask(task)) {
        removeFiles(saved);
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(task.id);
    }
    wake_.notify_one();
    return task.id;
}

std::optional<TaskRecord> Generation::find(const std::string& id, bool withFiles) {
    auto task = store_.findTask(id, withFiles);
    if (task && endIfLate(*task)) {
        // The worker may have finished it just before; read what was stored.
        return store_.findTask(id, withFiles);
    }
    return task;
}

bool Generation::endIfLate(const TaskRecord& task) {
    if (task.outcome != Outcome::Pending) {
        return false;
    }
    const std::int64_t now = clock_.nowMs();
    const std::int64_t deadline =
        task.createdMs + 3 * std::max<std::int64_t>(0, task.stageMs) + kTaskTimeoutMs;
    if (now <= deadline) {
        return false;
    }
    store_.endTask(task.id, Outcome::TimedOut, "the pictures were not made in time", now);
    return true;
}

std::vector<TaskRecord> Generation::boardPage(const std::string& device,
                                              const std::optional<std::string>& beforeId, int limit) {
    auto tasks = store_.boardPage(device, beforeId, limit);
    for (auto& task : tasks) {
        if (endIfLate(task)) {
            if (auto current = store_.findTask(task.id)) {
                task = std::move(*current);
            }
        }
    }
    return tasks;
}

bool Generation::remove(const std::string& id, const std::string& device) {
    const auto names = store_.deleteTask(id, device);
    if (!names) {
        return false;
    }
    removeFiles(*names);
    return true;
}

PurgeReport Generation::purge() {
    const std::int64_t now = clock_.nowMs();
    const std::int64_t cutoff = now - kRetentionMs;
    PurgeReport report;
    for (const auto& id : store_.taskIdsOlderThan(cutoff)) {
        if (const auto names = store_.deleteTask(id, "")) {
            removeFiles(*names);
            ++report.tasks;
            report.files += static_cast<std::int64_t>(names->size());
        }
    }
    const auto uploads = store_.takeUploadsOlderThan(cutoff);
    removeFiles(uploads);
    report.files += static_cast<std::int64_t>(uploads.size());
    store_.removeExpiredTokens(now);
    return report;
}

bool Generation::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return (queue_.empty() || paused_) && !busy_; });
}

void Generation::run() {
    for (;;) {
        std::string id;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || (!paused_ && !queue_.empty()); });
            if (stopping_) {
                return;
            }
            id = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        work(id);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void Generation::work(const std::string& id) {
    const auto task = find(id);
    if (!task || task->outcome != Outcome::Pending) {
        return;
    }
    PipelineInput input;
    input.gender = task->gender;
    input.ethnicity = task->ethnicity;
    input.style = task->style;
    for (const auto& photo : task->inputs) {
        auto bytes = files_.read(photo.file);
        if (!bytes) {
            store_.endTask(id, Outcome::Failed, "the uploaded photos are missing", clock_.nowMs());
            return;
        }
        input.photos.push_back(std::move(*bytes));
    }

    PipelineResult result = PipelineError{"the image pipeline stopped with an error"};
    try {
        result = pipeline_.generate(task->kind, input);
    } catch (const std::exception& e) {
        result = PipelineError{std::string("the image pipeline stopped with an error: ") + e.what()};
    } catch (...) {
    }
    if (const auto* error = std::get_if<PipelineError>(&result)) {
        store_.endTask(id, Outcome::Failed, error->reason, clock_.nowMs());
        return;
    }
    const auto& pictures = std::get<std::vector<GeneratedPicture>>(result);
    std::vector<TaskFile> results;
    std::vector<std::string> saved;
    for (const auto& picture : pictures) {
        const auto name = files_.save(picture.jpeg);
        if (!name) {
            removeFiles(saved);
            store_.endTask(id, Outcome::Failed, "the pictures could not be stored", clock_.nowMs());
            return;
        }
        saved.push_back(*name);
        results.push_back({picture.label, *name, static_cast<std::int64_t>(picture.jpeg.size())});
    }
    if (results.empty()) {
        store_.endTask(id, Outcome::Failed, "the image pipeline made no picture", clock_.nowMs());
        return;
    }
    if (!store_.finishTask(id, results, clock_.nowMs())) {
        // Deleted or timed out while the pictures were being made.
        removeFiles(saved);
    }
}

void Generation::removeFiles(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        files_.remove(name);
    }
}

}  // namespace refserver
