/*
 * Runs picture-generation tasks. submit saves the photos and records a pending task. A worker
 * thread claims tasks from the store under a lease, runs the image pipeline with a time limit, and
 * stores either the pictures or a failure reason. A second thread renews the lease of the task in
 * progress. Readers end overdue pending tasks as timed out, and purge removes old tasks, old
 * uploads and files no record names. mutex_ guards paused_, stopping_, queued_, busy_ and
 * current_; wake_ wakes both threads and idle_ signals waitIdle.
 */
#include "Generation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <future>
#include <set>

#include <unistd.h>

namespace refserver {

// The status comes from elapsed time: stage = elapsed / stageMs, capped at 3, or 3 at once when
// stageMs <= 0. With stageMs 2000 and 4500 ms elapsed, stage is 2. A succeeded task then reads
// PACKAGING, a failed one FAILED, and a pending one stays at PROCESSING.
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

namespace {

constexpr const char* kStageSetting = "stage-ms";

}  // namespace

Generation::Generation(Store& store, FileStore& files, const ImagePipeline& pipeline,
                       const Catalogue& catalogue, const Clock& clock, std::int64_t stageMs,
                       WorkerSettings worker)
    : store_(store),
      files_(files),
      pipeline_(pipeline),
      catalogue_(catalogue),
      clock_(clock),
      stageMs_(stageMs),
      settings_(worker),
      workerId_(std::to_string(getpid()) + "-" + randomHex(6)) {}

Generation::~Generation() {
    stop();
}

// startedMs_ lets stageMs() ignore a shared setting stored before this run. New ids continue after
// the newest stored one. If the worker is disabled, no thread starts.
void Generation::start(bool paused) {
    startedMs_ = clock_.nowMs();
    ids_.resumeAfter(store_.newestTaskId());
    if (!store_.sharedByProcesses()) {
        // Only this process uses the storage: a lease left behind died with the previous run.
        store_.releaseAllLeases();
    }
    if (!settings_.enabled) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        stopping_ = false;
        // Setting queued_ makes the worker check the store at once instead of after a poll
        // interval.
        queued_ = true;
    }
    worker_ = std::thread([this] { run(); });
    leases_ = std::thread([this] { renewLeases(); });
}

// Also runs from the destructor; when no threads were started, none is joinable. It waits for
// overrun pipeline threads as well, so it can block until they finish.
void Generation::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
    if (leases_.joinable()) {
        leases_.join();
    }
    for (auto& overrun : overruns_) {
        overrun.thread.join();
    }
    overruns_.clear();
}

void Generation::setPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        queued_ = true;
    }
    wake_.notify_all();
}

void Generation::setStageMs(std::int64_t stageMs) {
    stageMs_.store(stageMs);
    if (store_.sharedByProcesses()) {
        // The value is stored together with the time it was set, so processes started later ignore
        // it.
        store_.setSetting(kStageSetting, dumpJson({{"ms", stageMs}, {"setMs", clock_.nowMs()}}));
    }
}

// The shared value wins only when it was set after this process started and is not negative.
// Otherwise the local value is used.
std::int64_t Generation::stageMs() {
    if (store_.sharedByProcesses()) {
        if (const auto stored = store_.setting(kStageSetting)) {
            const nlohmann::json value = parseStored(*stored);
            if (value.is_object() && value.value("setMs", std::int64_t{0}) >= startedMs_ &&
                value.value("ms", std::int64_t{-1}) >= 0) {
                return value["ms"].get<std::int64_t>();
            }
        }
    }
    return stageMs_.load();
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
    // The stage length is fixed into the task at submission, so later changes do not alter its
    // progress.
    task.stageMs = stageMs();
    task.gender = submission.gender;
    task.ethnicity = submission.ethnicity;
    task.style = submission.style;
    task.request = dumpJson(submission.request);
    task.sourceUploads = submission.uploads;

    std::vector<std::string> saved;
    // Photos are written before the record. Any failure removes those already saved.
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
        queued_ = true;
    }
    wake_.notify_all();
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
    // Example: stageMs 2000 gives createdMs + 6000 + kTaskTimeoutMs. A negative stageMs counts as
    // 0.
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
            // If the reread fails, the listed record is kept as it was.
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
    // Files are removed only after the store has deleted the record.
    removeFiles(*names);
    return true;
}

PurgeReport Generation::purge() {
    PurgeReport report;
    // Processes sharing the storage take turns.
    store_.runExclusive("purge", [&] {
        const std::int64_t now = clock_.nowMs();
        // One cutoff serves tasks and uploads; telemetry uses its own retention.
        const std::int64_t cutoff = now - kRetentionMs;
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
        report.telemetry = store_.removeTelemetryOlderThan(now - telemetryRetention_.count());
        report.files += sweepUnrecordedFiles();
    });
    return report;
}

std::int64_t Generation::sweepUnrecordedFiles() {
    // A file is written before its record is committed (an upload, a task's photos and pictures, a
    // cover) and removed after its record is deleted: one without a record that is older than any write
    // in progress (a worker's lease, and at least the time a temporary file may take) was left by a crash
    // between the two.
    const auto grace = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(settings_.leaseMs),
                                                           FileStore::kStaleTemporary);
    // The grace is the longer of one lease and kStaleTemporary, so it is never under ten minutes.
    const auto names = files_.namesWrittenBefore(std::filesystem::file_time_type::clock::now() - grace);
    constexpr std::size_t kChunk = 500;
    std::int64_t removed = 0;
    // Names are checked against the store 500 at a time, so 1200 names make chunks of 500, 500 and
    // 200. A store failure stops the sweep and keeps every remaining file.
    for (std::size_t from = 0; from < names.size(); from += kChunk) {
        const std::vector<std::string> chunk(
            names.begin() + static_cast<std::ptrdiff_t>(from),
            names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), from + kChunk)));
        const auto recorded = store_.recordedFiles(chunk);
        if (!recorded) {
            break;
        }
        const std::set<std::string> known(recorded->begin(), recorded->end());
        for (const auto& name : chunk) {
            if (known.count(name) == 0) {
                files_.remove(name);
                ++removed;
            }
        }
    }
    return removed;
}

bool Generation::waitIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Paused or disabled counts as idle, because no work will start.
        if (paused_ || !settings_.enabled) {
            return true;
        }
        if (!busy_ && !queued_) {
            // The store is queried without the lock so the worker is not held up. busy_ is checked
            // again afterwards because the worker may have claimed a task meanwhile.
            lock.unlock();
            const bool empty = store_.claimableCount(clock_.nowMs()) == 0;
            lock.lock();
            if (empty && !busy_) {
                return true;
            }
        }
        // The worker notifies idle_ after every pass, so the check repeats at least once per poll
        // interval while the worker runs.
        if (idle_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return false;
        }
    }
}

void Generation::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Tasks queued by other processes are found by looking every poll interval.
            wake_.wait_for(lock, settings_.pollInterval,
                           [this] { return stopping_ || (!paused_ && queued_); });
            if (stopping_) {
                return;
            }
            // While paused, the loop just waits again and claims nothing.
            if (paused_) {
                continue;
            }
            queued_ = false;
            busy_ = true;
        }
        const std::int64_t now = clock_.nowMs();
        // The lease ends leaseMs from now. renewLeases extends it during work, and it is released
        // afterwards whatever the outcome.
        const auto id = store_.claimTask(workerId_, now, now + settings_.leaseMs);
        if (id) {
            {
                std::lock_guard lock(mutex_);
                current_ = *id;
            }
            work(*id);
            store_.releaseLease(*id, workerId_);
        }
        {
            std::lock_guard lock(mutex_);
            current_.clear();
            busy_ = false;
            // After a task, look again at once: more may be waiting.
            queued_ = queued_ || id.has_value();
        }
        idle_.notify_all();
    }
}

void Generation::renewLeases() {
    std::unique_lock lock(mutex_);
    // Renews about three times per lease period, and at least every 1 ms, so the lease is extended
    // well before it lapses.
    const auto interval = std::chrono::milliseconds(std::max<std::int64_t>(1, settings_.leaseMs / 3));
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
        // The id is copied under the lock. The lock is then dropped for the store call so the
        // worker can update current_ meanwhile.
        const std::string id = current_;
        if (id.empty()) {
            continue;
        }
        lock.unlock();
        store_.renewLease(id, workerId_, clock_.nowMs() + settings_.leaseMs);
        lock.lock();
    }
}

void Generation::work(const std::string& id) {
    // find may end the task as timed out before work starts; only a task that is still pending is
    // worked on.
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

    const auto made = makePictures(task->kind, std::move(input));
    if (!made) {
        // The limit is shown in seconds, cut to five characters: 30 s gives "30.000000", shown as
        // "30.00".
        const auto seconds = std::chrono::duration<double>(settings_.taskTimeLimit).count();
        store_.endTask(id, Outcome::Failed,
                       "the pictures took longer than " + std::to_string(seconds).substr(0, 5) + " s to make",
                       clock_.nowMs());
        return;
    }
    const PipelineResult& result = *made;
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
    // An empty result fails the task rather than finishing it with no pictures.
    if (results.empty()) {
        store_.endTask(id, Outcome::Failed, "the image pipeline made no picture", clock_.nowMs());
        return;
    }
    if (!store_.finishTask(id, results, clock_.nowMs())) {
        // Deleted, timed out or finished by another worker while the pictures were being made.
        removeFiles(saved);
        return;
    }
    if (settings_.announce) {
        std::printf("finished %s\n", id.c_str());
        std::fflush(stdout);
    }
}

std::optional<PipelineResult> Generation::makePictures(GenerationKind kind, PipelineInput input) {
    // Earlier overruns that have finished are joined; while two still run, their CPU is not shared with
    // a third.
    std::erase_if(overruns_, [](Overrun& overrun) {
        if (!overrun.finished->load()) {
            return false;
        }
        overrun.thread.join();
        return true;
    });
    // While two overruns still run, the oldest is joined, which blocks this worker until it ends.
    while (overruns_.size() >= 2) {
        overruns_.front().thread.join();
        overruns_.erase(overruns_.begin());
    }
    // The flag is shared with the job so the cleanup above can tell which threads have finished
    // and can be joined without blocking.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::packaged_task<PipelineResult()> job([this, kind, input = std::move(input), finished] {
        // Any exception, including one not derived from std::exception, leaves an error result
        // instead of escaping the thread.
        PipelineResult result = PipelineError{"the image pipeline stopped with an error"};
        try {
            result = pipeline_.generate(kind, input);
        } catch (const std::exception& e) {
            result = PipelineError{std::string("the image pipeline stopped with an error: ") + e.what()};
        } catch (...) {
        }
        finished->store(true);
        return result;
    });
    std::future<PipelineResult> done = job.get_future();
    std::thread runner(std::move(job));
    // On timeout the thread keeps running: it is kept as an overrun, its result is dropped, and
    // the caller gets nothing.
    if (done.wait_for(settings_.taskTimeLimit) == std::future_status::timeout) {
        overruns_.push_back({std::move(runner), std::move(finished)});
        return std::nullopt;
    }
    runner.join();
    return done.get();
}

void Generation::removeFiles(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        files_.remove(name);
    }
}

}  // namespace refserver
