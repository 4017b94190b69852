#include "QVRequestMonitor/QVRequestMonitorUploader.h"

#include <utility>

#include "Platform/Console.h"
#include "Platform/Services.h"
#include "QVRequestMonitor/ExecutorGate.h"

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
    : database_(std::make_unique<QVRequestMonitorDatabase>(dbPath)),
      uploadQueue_(std::make_unique<platform::SerialQueue>("QVRequestMonitorUpload")),
      completions_(std::make_shared<ExecutorGate>(*uploadQueue_, ExecutorGate::WhenShut::drop)) {
    // The events of earlier runs that were never confirmed.
    pendingEvents_ = database_->getPendingEvents();
}

QVRequestMonitorUploader::~QVRequestMonitorUploader() {
    completions_->shut();
    uploadQueue_.reset();  // runs what is queued, then stops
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
    uploadQueue_->async([this, event = std::move(*event)]() mutable { prepareUpload(std::move(event)); });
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

void QVRequestMonitorUploader::prepareUpload(QVRequestMonitorEvent event) {
    // A store failure loses only the stored copy; the event still travels in this run.
    database_->insertPendingEvent(event);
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
    std::lock_guard lock(eventsLock_);
    uploadQueue_->async([this, events = std::move(pendingEvents_)] { sendLocalPendingTasks(events); });
    pendingEvents_.clear();
}

void QVRequestMonitorUploader::sendLocalPendingTasks(const std::vector<QVRequestMonitorEvent>& events) {
    for (const auto& event : events) {
        executeSingleUpload({event});
    }
}

platform::UrlRequest QVRequestMonitorUploader::uploadRequest(const std::string& address,
                                                             const UploadParameters& parameters) {
    const std::string boundary = kBoundary;
    std::string body;
    for (const auto& [name, value] : parameters) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition:form-data;name=\"" + name + "\"\r\n";
        body += "\r\n";
        body += value;
        body += "\r\n";
    }
    body += "--" + boundary + "--";
    platform::UrlRequest request;
    request.method = "POST";
    request.url = address;
    request.headers.set("Content-Type", "multipart/form-data;boundary=" + boundary);
    request.headers.set("Content-Length", std::to_string(body.size()));
    request.body = std::move(body);
    return request;
}

void QVRequestMonitorUploader::executeSingleUpload(std::vector<QVRequestMonitorEvent> group) {
    const auto parameters = QVRequestMonitorSerialization::shared().parameterDicFromEvents(group);
    if (parameters.empty()) {
        return;
    }
    const auto& loader = platform::services().urlLoader;
    if (!loader) {
        platform::print("qvrequest monitor upload failed");
        return;
    }
    const std::uint64_t id = nextUploadId_++;
    auto handle = loader->load(uploadRequest(monitorServerAPI(), parameters), completions_,
                               [this, id, group = std::move(group)](platform::UrlResult result) {
                                   uploadFinished(id, group, result);
                               });
    std::lock_guard lock(inFlightMutex_);
    inFlight_.emplace(id, std::move(handle));
}

void QVRequestMonitorUploader::uploadFinished(std::uint64_t id,
                                              const std::vector<QVRequestMonitorEvent>& group,
                                              const platform::UrlResult& result) {
    // Any answer counts as delivered, whatever its status; only a transport failure keeps the
    // events for the next run.
    if (result.response && !result.error) {
        database_->removeEvents(group);
    } else {
        platform::print("qvrequest monitor upload failed");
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
