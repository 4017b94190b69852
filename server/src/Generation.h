#pragma once

// Generation tasks: submission, the worker that claims queued tasks and runs the image pipeline, the timed
// stages the status answer reports, deletion and the 30-day retention. The worker may run in another
// process than the one that took the submission: tasks are claimed through the store with a lease.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Clock.h"
#include "FileStore.h"
#include "Ids.h"
#include "Store.h"

namespace refserver {

inline constexpr std::int64_t kRetentionMs = 30LL * 24 * 3600 * 1000;
// A task whose pictures are still not made this long after its last stage ends as TIMEOUT.
inline constexpr std::int64_t kTaskTimeoutMs = 10LL * 60 * 1000;

// The status a client sees: the stages IN_QUEUE, PROCESSING and PACKAGING each last the task's stage
// time; the result shows once all three have passed and the pictures exist. A failure shows after
// PROCESSING. The answer never moves backwards as time passes.
std::string_view taskStatus(const TaskRecord& task, std::int64_t nowMs);

struct Submission {
    GenerationKind kind = GenerationKind::Sticker;
    std::string device;
    std::vector<std::string> photos;   // JPEG bytes in the pipeline's order
    std::vector<std::string> uploads;  // names of the device's uploads the photos were read from
    std::string gender;
    std::string ethnicity;
    std::string style;
    std::string modelId;
    nlohmann::json request;  // the submitted fields, kept for inspection
};

struct PurgeReport {
    std::int64_t tasks = 0;
    std::int64_t files = 0;
    std::int64_t telemetry = 0;  // rows of collected telemetry
};

struct WorkerSettings {
    bool enabled = true;  // false: this process only queues tasks; workers elsewhere make them
    std::int64_t leaseMs = 30000;
    // How often an idle worker looks for tasks queued by other processes.
    std::chrono::milliseconds pollInterval{200};
    // Print "finished <id>" on standard output for each task this worker finishes (worker processes).
    bool announce = false;
    // How long the image pipeline may work on one task: past it the task fails and the worker takes the
    // next one, so one task cannot hold the queue.
    std::chrono::milliseconds taskTimeLimit{120000};
};

class Generation {
  public:
    Generation(Store& store, FileStore& files, const ImagePipeline& pipeline, const Catalogue& catalogue,
               const Clock& clock, std::int64_t stageMs, WorkerSettings worker = {});
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    // Starts the worker (when this process has one); it takes the tasks left pending by an earlier run
    // too. A paused worker takes no task until resumed.
    void start(bool paused);
    void stop();
    void setPaused(bool paused);

    // The stage time of tasks submitted from now on, by this process and (on shared storage) by every
    // other one: the newest of this setting and each process's own start-up value wins.
    void setStageMs(std::int64_t stageMs);
    std::int64_t stageMs();
    const std::string& workerId() const { return workerId_; }

    // The new task's identifier, or nothing when it could not be stored.
    std::optional<std::string> submit(const Submission& submission);
    // The task (with its file lists when `withFiles` is set); a task past its deadline is ended as
    // TIMEOUT here.
    std::optional<TaskRecord> find(const std::string& id, bool withFiles = true);
    // A page of the device's board, newest first, with late tasks ended as TIMEOUT like find().
    std::vector<TaskRecord> boardPage(const std::string& device, const std::optional<std::string>& beforeId,
                                      int limit);
    bool remove(const std::string& id, const std::string& device);
    // Deletes tasks and uploads older than 30 days, collected telemetry older than the telemetry
    // retention, and files that a crash left without a record.
    PurgeReport purge();
    void setTelemetryRetention(std::chrono::milliseconds retention) { telemetryRetention_ = retention; }

    // Waits until the worker has nothing claimable or running (for tests and the benchmark).
    bool waitIdle(std::chrono::milliseconds timeout);

  private:
    // Ends a pending task whose deadline has passed; true when the stored task may have changed.
    bool endIfLate(const TaskRecord& task);
    void run();
    void renewLeases();
    void work(const std::string& id);
    // Runs the pipeline within the task time limit; nothing when the limit passed first.
    std::optional<PipelineResult> makePictures(GenerationKind kind, PipelineInput input);
    void removeFiles(const std::vector<std::string>& names);
    // Removes stored files that have no record and are older than any write in progress; how many.
    std::int64_t sweepUnrecordedFiles();

    Store& store_;
    FileStore& files_;
    const ImagePipeline& pipeline_;
    const Catalogue& catalogue_;
    const Clock& clock_;
    std::atomic<std::int64_t> stageMs_;
    std::chrono::milliseconds telemetryRetention_{kRetentionMs};
    std::int64_t startedMs_ = 0;
    WorkerSettings settings_;
    std::string workerId_;
    TaskIdGenerator ids_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool queued_ = false;  // a task was submitted here, or the last claim found one
    bool busy_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    std::string current_;  // the task being made, whose lease is renewed
    std::thread worker_;
    std::thread leases_;

    // Pipeline runs that passed the time limit: they finish on their own thread, their pictures unused.
    struct Overrun {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Overrun> overruns_;  // worker thread only
};

}  // namespace refserver
