#pragma once

// Turns attribute maps into events, keeps them in the store and posts them to the monitoring service
// in multipart batches of three. Events that were not answered in one run are sent, one per
// request, when the next run starts the monitor.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SerialQueue.h"
#include "Platform/UrlLoading.h"
#include "QVRequestMonitor/QVRequestMonitorCustomUploaderModel.h"
#include "QVRequestMonitor/QVRequestMonitorDatabase.h"
#include "QVRequestMonitor/QVRequestMonitorEvent.h"
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"

namespace qvmonitor {

class ExecutorGate;

class QVRequestMonitorUploader {
  public:
    static constexpr const char* kBoundary = "QVRMBoundary";

    // The process's uploader, created on first use over the store in the documents directory.
    static std::shared_ptr<QVRequestMonitorUploader> shared();
    // The process's uploader when one was created.
    static std::shared_ptr<QVRequestMonitorUploader> existing();
    // Takes the process's uploader down (uploads in flight are dropped, queued work runs first).
    // The events the shared uploader's store holds; none when the monitor has not started.
    static std::optional<std::size_t> waitingEventCount();
    static void resetShared();

    // At most this many local pending events are in flight at once at launch, so that they do not
    // compete with the application's own launch requests.
    static constexpr std::size_t kLocalUploadsInFlight = 2;

    // Opens the store at `dbPath` and takes the events it holds as pending; both happen on the
    // store queue, never on the caller's thread.
    explicit QVRequestMonitorUploader(const std::filesystem::path& dbPath);
    ~QVRequestMonitorUploader();
    QVRequestMonitorUploader(const QVRequestMonitorUploader&) = delete;
    QVRequestMonitorUploader& operator=(const QVRequestMonitorUploader&) = delete;

    void setMonitorServerAPI(std::string address);
    std::string monitorServerAPI() const;

    // Builds the event, stores it from a queue of its own (the events waiting there in one
    // transaction) and then groups it on the upload queue; a map without the required keys is
    // rejected with the console line "QVRequestMonitor parameters invalid".
    void uploadWithAttributes(const nlohmann::json& attributes);
    // A request measured by its caller.
    void uploadWithModel(const QVRequestMonitorCustomUploaderModel& model);
    // Sends every pending event in a request of its own.
    void handleLocalPendingTasks();

    std::vector<QVRequestMonitorEvent> pendingEvents() const;
    // The store, opened on first use.
    QVRequestMonitorDatabase& database();

    // The queue uploads are grouped, sent and answered on.
    platform::SerialQueue& uploadQueue() const { return *uploadQueue_; }
    // Where accepted events are stored before they are handed to the upload queue.
    platform::SerialQueue& storeQueue() const { return *storeQueue_; }

    // Waits until the upload queue is idle and no upload is in flight; false when `timeout` passed.
    bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The multipart request that posts `parameters` to `address`.
    static platform::UrlRequest uploadRequest(const std::string& address, const UploadParameters& parameters);
    // The attribute map of a caller-reported request.
    static nlohmann::json attributesFromModel(const QVRequestMonitorCustomUploaderModel& model);

  private:
    // On the store queue: checks and stores, in one transaction, every event waiting, then hands
    // them to the upload queue.
    void storeWaitingEvents();
    // These run on the upload queue.
    void groupEvent(QVRequestMonitorEvent event);
    void batchUpload(const std::vector<QVRequestMonitorEvent>& events);
    void takeStoredEvents(std::vector<QVRequestMonitorEvent> stored);
    // False when nothing was sent.
    bool executeSingleUpload(std::vector<QVRequestMonitorEvent> group, bool local = false);
    void sendLocalPendingTasks(const std::vector<QVRequestMonitorEvent>& events);
    // Starts local uploads while fewer than kLocalUploadsInFlight are in flight.
    void sendWaitingLocalEvents();
    void uploadFinished(std::uint64_t id, const std::vector<QVRequestMonitorEvent>& group,
                        const platform::UrlResult& result, bool local);
    // True when the event can travel; otherwise it is set aside with a console line.
    bool checkBeforeGrouping(const QVRequestMonitorEvent& event);

    mutable std::mutex addressMutex_;
    std::string monitorServerAPI_;

    mutable std::mutex eventsLock_;
    std::vector<QVRequestMonitorEvent> pendingEvents_;

    // Events accepted and not yet stored; one store task takes all that are here.
    std::mutex toStoreMutex_;
    std::vector<QVRequestMonitorEvent> toStore_;

    const std::filesystem::path dbPath_;
    std::mutex databaseMutex_;
    std::unique_ptr<QVRequestMonitorDatabase> database_;

    // Local pending events waiting for a free place (upload queue only).
    std::deque<QVRequestMonitorEvent> localWaiting_;
    std::size_t localInFlight_ = 0;

    // Uploads in flight by id; their handles keep them going.
    std::mutex inFlightMutex_;
    std::condition_variable inFlightChanged_;
    std::map<std::uint64_t, platform::UrlTaskHandle> inFlight_;
    std::uint64_t nextUploadId_ = 1;

    // Declared last: stop (after running what is queued) before everything above goes. Storing runs
    // on a queue of its own, so that an accepted event is never stored behind upload work.
    std::unique_ptr<platform::SerialQueue> uploadQueue_;
    std::shared_ptr<ExecutorGate> completions_;
    std::unique_ptr<platform::SerialQueue> storeQueue_;
};

}  // namespace qvmonitor
