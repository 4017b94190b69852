#pragma once

// Turns attribute maps into events, keeps them in the store and posts them to the monitoring service
// in multipart batches of three. Events that were not answered in one run are sent, one per
// request, when the next run starts the monitor.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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
    static void resetShared();

    // Opens the store at `dbPath` and takes the events it holds as pending.
    explicit QVRequestMonitorUploader(const std::filesystem::path& dbPath);
    ~QVRequestMonitorUploader();
    QVRequestMonitorUploader(const QVRequestMonitorUploader&) = delete;
    QVRequestMonitorUploader& operator=(const QVRequestMonitorUploader&) = delete;

    void setMonitorServerAPI(std::string address);
    std::string monitorServerAPI() const;

    // Builds the event and accepts it on the upload queue; a map without the required keys is
    // rejected with the console line "QVRequestMonitor parameters invalid".
    void uploadWithAttributes(const nlohmann::json& attributes);
    // A request measured by its caller.
    void uploadWithModel(const QVRequestMonitorCustomUploaderModel& model);
    // Sends every pending event in a request of its own.
    void handleLocalPendingTasks();

    std::vector<QVRequestMonitorEvent> pendingEvents() const;
    QVRequestMonitorDatabase& database() { return *database_; }

    // Waits until the upload queue is idle and no upload is in flight; false when `timeout` passed.
    bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The multipart request that posts `parameters` to `address`.
    static platform::UrlRequest uploadRequest(const std::string& address, const UploadParameters& parameters);
    // The attribute map of a caller-reported request.
    static nlohmann::json attributesFromModel(const QVRequestMonitorCustomUploaderModel& model);

  private:
    // These run on the upload queue.
    void prepareUpload(QVRequestMonitorEvent event);
    void batchUpload(const std::vector<QVRequestMonitorEvent>& events);
    void executeSingleUpload(std::vector<QVRequestMonitorEvent> group);
    void sendLocalPendingTasks(const std::vector<QVRequestMonitorEvent>& events);
    void uploadFinished(std::uint64_t id, const std::vector<QVRequestMonitorEvent>& group,
                        const platform::UrlResult& result);

    mutable std::mutex addressMutex_;
    std::string monitorServerAPI_;

    mutable std::mutex eventsLock_;
    std::vector<QVRequestMonitorEvent> pendingEvents_;

    std::unique_ptr<QVRequestMonitorDatabase> database_;

    // Uploads in flight by id; their handles keep them going.
    std::mutex inFlightMutex_;
    std::condition_variable inFlightChanged_;
    std::map<std::uint64_t, platform::UrlTaskHandle> inFlight_;
    std::uint64_t nextUploadId_ = 1;

    // Declared last: stops (after running what is queued) before everything above goes.
    std::unique_ptr<platform::SerialQueue> uploadQueue_;
    std::shared_ptr<ExecutorGate> completions_;
};

}  // namespace qvmonitor
