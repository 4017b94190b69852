#include "QVRequestMonitor/QVRequestMonitorUploader.h"

#include <utility>

#include "Platform/Console.h"
#include "Platform/MultipartWriter.h"
#include "Platform/Services.h"
#include "QVRequestMonitor/ExecutorGate.h"
#include "QVRequestMonitor/SharedStateReset.h"

namespace qvmonitor {

namespace {

struct Slot {
    std::mutex mutex;
    std::shared_ptr<QVRequestMonitorUploader> instance;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

}  // namespace

std::shared_ptr<QVRequestMonitorUploader> QVRequestMonitorUploader::shared() {
    registerSharedStateReset();
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.instance) {
        s.instance = std::make_shared<QVRequestMonitorUploader>(platform::services().directories.documents /
                                                                QVRequestMonitorDatabase::kFileName);
    }
    return s.instance;
}

std::shared_ptr<QVRequestMonitorUploader> QVRequestMonitorUploader::existing() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.instance;
}

std::optional<std::size_t> QVRequestMonitorUploader::waitingEventCount() {
    const auto uploader = existing();
    if (!uploader) {
        return std::nullopt;
    }
    return uploader->database().pendingEventCount();
}

void QVRequestMonitorUploader::resetShared() {
    std::shared_ptr<QVRequestMonitorUploader> taken;
    {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        taken = std::move(s.instance);
    }
    // Destroyed here, outside the lock, unless a capture is using it right now.
}

QVRequestMonitorUploader::QVRequestMonitorUploader(const std::filesystem::path& dbPath)
    : dbPath_(dbPath),
      uploadQueue_(std::make_unique<platform::SerialQueue>("QVRequestMonitorUpload")),
      completions_(std::make_shared<ExecutorGate>(*uploadQueue_, ExecutorGate::WhenShut::drop)),
      storeQueue_(std::make_unique<platform::SerialQueue>("QVRequestMonitorStore")) {
    // First on both queues: every event accepted later is stored, and grouped, after those of
    // earlier runs.
    storeQueue_->async([this] {
        auto stored = database().getPendingEvents();
        uploadQueue_->async(
            [this, stored = std::move(stored)]() mutable { takeStoredEvents(std::move(stored)); });
    });
}

QVRequestMonitorDatabase& QVRequestMonitorUploader::database() {
    std::lock_guard lock(databaseMutex_);
    if (!database_) {
        database_ = std::make_unique<QVRequestMonitorDatabase>(dbPath_);
    }
    return *database_;
}

void QVRequestMonitorUploader::takeStoredEvents(std::vector<QVRequestMonitorEvent> stored) {
    // The events of earlier runs that were never confirmed.
    std::lock_guard lock(eventsLock_);
    pendingEvents_.insert(pendingEvents_.begin(), std::make_move_iterator(stored.begin()),
                          std::make_move_iterator(stored.end()));
}

bool QVRequestMonitorUploader::checkBeforeGrouping(const QVRequestMonitorEvent& event) {
    const auto reason = QVRequestMonitorSerialization::rejectionReason(event.content);
    if (!reason) {
        return true;
    }
    platform::print("QVRequestMonitor event set aside, the service would refuse it: " + *reason);
    return false;
}

QVRequestMonitorUploader::~QVRequestMonitorUploader() {
    completions_->shut();
    // What the store step queues goes to the upload queue, which is still running.
    storeQueue_->drain();
    storeQueue_.reset();
    // Queued work may queue more (a third event queues its batch): it runs while the queue is still
    // reachable. Resetting first would leave those tasks a queue pointer that is already null.
    uploadQueue_->drain();
    uploadQueue_.reset();
    std::map<std::uint64_t, platform::UrlTaskHandle> dropped;
    {
        std::lock_guard lock(inFlightMutex_);
        dropped.swap(inFlight_);
    }
    // Dropping the handles stops the uploads still in flight; their events stay stored.
}

void QVRequestMonitorUploader::setMonitorServerAPI(std::string address) {
    std::lock_guard lock(addressMutex_);
    monitorServerAPI_ = std::move(address);
}

std::string QVRequestMonitorUploader::monitorServerAPI() const {
    std::lock_guard lock(addressMutex_);
    return monitorServerAPI_;
}

std::vector<QVRequestMonitorEvent> QVRequestMonitorUploader::pendingEvents() const {
    std::lock_guard lock(eventsLock_);
    return pendingEvents_;
}

void QVRequestMonitorUploader::uploadWithAttributes(const nlohmann::json& attributes) {
    auto event = QVRequestMonitorEvent::eventWithAttributes(attributes);
    if (!event) {
        platform::print("QVRequestMonitor parameters invalid");
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(toStoreMutex_);
        first = toStore_.empty();
        toStore_.push_back(std::move(*event));
    }
    // One store task stores every event that arrives before it runs.
    if (first) {
        storeQueue_->async([this] { storeWaitingEvents(); });
    }
}

void QVRequestMonitorUploader::uploadWithModel(const QVRequestMonitorCustomUploaderModel& model) {
    uploadWithAttributes(attributesFromModel(model));
}

nlohmann::json QVRequestMonitorUploader::attributesFromModel(
    const QVRequestMonitorCustomUploaderModel& model) {
    nlohmann::json attributes = {
        {"api", model.api}, {"responseTime", model.responseTime}, {"startTime", model.startTime}};
    if (model.result == 0) {
        attributes["result"] = "Succeed";
    } else if (model.result == 1) {
        attributes["result"] = "Timeout";
    } else {
        attributes["result"] = "Failed";
        attributes["failMessage"] = model.failMessage && !model.failMessage->empty()
                                        ? *model.failMessage
                                        : std::to_string(model.errorCode) + "_" + model.api;
    }
    if (model.userInfo.is_object() && !model.userInfo.empty()) {
        try {
            attributes["userInfo"] = model.userInfo.dump();
        } catch (const nlohmann::json::exception&) {
            // Not writable as JSON (text that is not UTF-8): left out.
        }
    }
    return attributes;
}

void QVRequestMonitorUploader::storeWaitingEvents() {
    std::vector<QVRequestMonitorEvent> waiting;
    {
        std::lock_guard lock(toStoreMutex_);
        waiting.swap(toStore_);
    }
    std::vector<QVRequestMonitorEvent> events;
    events.reserve(waiting.size());
    for (auto& event : waiting) {
        // Checked alone, so that a bad event cannot make the service refuse the two beside it.
        if (checkBeforeGrouping(event)) {
            events.push_back(std::move(event));
        }
    }
    // A store failure loses only the stored copies; the events still travel in this run.
    database().insertPendingEvents(events);
    uploadQueue_->async([this, events = std::move(events)]() mutable {
        for (auto& event : events) {
            groupEvent(std::move(event));
        }
    });
}

void QVRequestMonitorUploader::groupEvent(QVRequestMonitorEvent event) {
    std::lock_guard lock(eventsLock_);
    pendingEvents_.push_back(std::move(event));
    if (pendingEvents_.size() >= 3) {
        uploadQueue_->async([this, batch = std::move(pendingEvents_)] { batchUpload(batch); });
        pendingEvents_.clear();
    }
}

void QVRequestMonitorUploader::batchUpload(const std::vector<QVRequestMonitorEvent>& events) {
    for (auto& group : QVRequestMonitorSerialization::groupedEvents(events)) {
        executeSingleUpload(std::move(group));
    }
}

void QVRequestMonitorUploader::handleLocalPendingTasks() {
    // Taken on the upload queue after what the store queue holds now (the events of earlier runs
    // among them) has been handed over.
    storeQueue_->async([this] {
        uploadQueue_->async([this] {
            std::vector<QVRequestMonitorEvent> events;
            {
                std::lock_guard lock(eventsLock_);
                events.swap(pendingEvents_);
            }
            sendLocalPendingTasks(events);
        });
    });
}

void QVRequestMonitorUploader::sendLocalPendingTasks(const std::vector<QVRequestMonitorEvent>& events) {
    std::vector<QVRequestMonitorEvent> refused;
    for (const auto& event : events) {
        if (checkBeforeGrouping(event)) {
            localWaiting_.push_back(event);
        } else {
            refused.push_back(event);
        }
    }
    database().removeEvents(refused);
    sendWaitingLocalEvents();
}

void QVRequestMonitorUploader::sendWaitingLocalEvents() {
    while (localInFlight_ < kLocalUploadsInFlight && !localWaiting_.empty()) {
        auto event = std::move(localWaiting_.front());
        localWaiting_.pop_front();
        if (executeSingleUpload({std::move(event)}, true)) {
            ++localInFlight_;
        }
    }
}

platform::UrlRequest QVRequestMonitorUploader::uploadRequest(const std::string& address,
                                                             const UploadParameters& parameters) {
    // The collector reads the compact spelling, without a line break after the closing delimiter.
    platform::MultipartWriter writer(kBoundary, platform::MultipartStyle{false, false});
    for (const auto& [name, value] : parameters) {
        writer.addField(name, value);
    }
    std::string body = writer.finish();
    platform::UrlRequest request;
    request.method = "POST";
    request.url = address;
    request.headers.set("Content-Type", writer.contentType());
    request.headers.set("Content-Length", std::to_string(body.size()));
    request.body = std::move(body);
    return request;
}

bool QVRequestMonitorUploader::executeSingleUpload(std::vector<QVRequestMonitorEvent> group, bool local) {
    const auto parameters = QVRequestMonitorSerialization::shared().parameterDicFromEvents(group);
    if (parameters.empty()) {
        return false;
    }
    const auto& loader = platform::services().urlLoader;
    if (!loader) {
        platform::print("qvrequest monitor upload failed");
        return false;
    }
    const std::uint64_t id = nextUploadId_++;
    auto handle = loader->load(uploadRequest(monitorServerAPI(), parameters), completions_,
                               [this, id, local, group = std::move(group)](platform::UrlResult result) {
                                   uploadFinished(id, group, result, local);
                               });
    std::lock_guard lock(inFlightMutex_);
    inFlight_.emplace(id, std::move(handle));
    return true;
}

void QVRequestMonitorUploader::uploadFinished(std::uint64_t id,
                                              const std::vector<QVRequestMonitorEvent>& group,
                                              const platform::UrlResult& result, bool local) {
    // Delivered: an answer 2xx. Refused for good: any other 4xx but 408 and 429; the events could
    // never travel and are set aside. Anything else (5xx, 408, 429, no answer) keeps them stored
    // for the next run: a collector outage is when the user's failed requests matter most.
    const int status = result.response && !result.error ? result.response->statusCode : 0;
    if (status >= 200 && status < 300) {
        database().removeEvents(group);
    } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
        platform::print("QVRequestMonitor upload refused with status " + std::to_string(status) + "; its " +
                        std::to_string(group.size()) + " event(s) are set aside");
        database().removeEvents(group);
    } else {
        platform::print("qvrequest monitor upload failed");
    }
    if (local) {
        --localInFlight_;
        sendWaitingLocalEvents();
    }
    platform::UrlTaskHandle finished;
    {
        std::lock_guard lock(inFlightMutex_);
        if (const auto it = inFlight_.find(id); it != inFlight_.end()) {
            finished = std::move(it->second);
            inFlight_.erase(it);
        }
        inFlightChanged_.notify_all();
    }
}

bool QVRequestMonitorUploader::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        storeQueue_->drain();
        uploadQueue_->drain();
        std::unique_lock lock(inFlightMutex_);
        if (inFlight_.empty()) {
            return true;
        }
        const auto count = inFlight_.size();
        if (!inFlightChanged_.wait_until(lock, deadline, [&] { return inFlight_.size() != count; })) {
            return false;
        }
    }
}

}  // namespace qvmonitor
