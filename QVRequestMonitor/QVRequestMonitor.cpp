/*
 * Implements the facade by forwarding each call to a process-wide part: the path table and capture
 * registration go to QVRequestMonitorProtocol, the upload address and caller-reported events go to
 * the shared uploader, and identity fields go to the serialization singleton. The facade holds no
 * state of its own, so its single instance is only a handle. sharedInstance registers
 * resetForTesting with the platform on first use, so a platform-wide reset reaches all of these
 * parts.
 */
#include "QVRequestMonitor/QVRequestMonitor.h"

#include <mutex>

#include "Platform/SharedInstance.h"
#include "QVRequestMonitor/QVRequestMonitorUploader.h"
#include "QVRequestMonitor/SharedStateReset.h"

namespace qvmonitor {

// The once_flag makes the registration happen a single time, however many callers arrive and even
// if they arrive concurrently; the registered lambda takes the whole monitor down through
// resetForTesting.
void registerSharedStateReset() {
    static std::once_flag registered;
    platform::SharedInstances::registerResetOnce(registered, [] { QVRequestMonitor::resetForTesting(); });
}

QVRequestMonitor& QVRequestMonitor::sharedInstance() {
    registerSharedStateReset();
    // A function-local static is built on the first call and is thread-safe by the language rules;
    // the reset hook is registered just before it.
    static QVRequestMonitor instance;
    return instance;
}

void QVRequestMonitor::setMonitoredRequests(MonitoredRequestTable table) {
    QVRequestMonitorProtocol::setTargetRequests(std::move(table));
}

void QVRequestMonitor::addMonitoredRequests(MonitoredRequestTable entries) {
    QVRequestMonitorProtocol::addTargetRequests(std::move(entries));
}

void QVRequestMonitor::setMonitorServerAPI(std::string address) {
    QVRequestMonitorUploader::shared()->setMonitorServerAPI(std::move(address));
}

// These setters only store the value. Events copy the identity when they are created, so a value
// set later applies only to events created after it.
void QVRequestMonitor::setDeviceid(std::string value) {
    QVRequestMonitorSerialization::shared().setDeviceid(std::move(value));
}
void QVRequestMonitor::setIdfa(std::string value) {
    QVRequestMonitorSerialization::shared().setIdfa(std::move(value));
}
void QVRequestMonitor::setMid(std::string value) {
    QVRequestMonitorSerialization::shared().setMid(std::move(value));
}
void QVRequestMonitor::setKeyfrom(std::string value) {
    QVRequestMonitorSerialization::shared().setKeyfrom(std::move(value));
}
void QVRequestMonitor::setProduct(std::string value) {
    QVRequestMonitorSerialization::shared().setProduct(std::move(value));
}
void QVRequestMonitor::setModel(std::string value) {
    QVRequestMonitorSerialization::shared().setModel(std::move(value));
}
void QVRequestMonitor::setUserid(std::string value) {
    QVRequestMonitorSerialization::shared().setUserid(std::move(value));
}

void QVRequestMonitor::setNetworkTypeBlock(NetworkTypeProvider provider) {
    QVRequestMonitorSerialization::shared().setNetworkType(std::move(provider));
}

void QVRequestMonitor::setAdditionalParam(const std::string& value, const std::string& key) {
    QVRequestMonitorSerialization::shared().setAdditionalParam(value, key);
}

bool QVRequestMonitor::start() {
    return QVRequestMonitorProtocol::start();
}

bool QVRequestMonitor::isStarted() const {
    return QVRequestMonitorProtocol::isRegistered();
}

void QVRequestMonitor::uploadCustomEvent(const QVRequestMonitorCustomUploaderModel& model) {
    QVRequestMonitorUploader::shared()->uploadWithModel(model);
}

// When existing() yields no uploader, nothing is pending and the wait reports true at once.
bool QVRequestMonitor::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto uploader = QVRequestMonitorUploader::existing();
    return !uploader || uploader->waitUntilIdle(timeout);
}

// The protocol is reset first, which unregisters capture and empties the table before the uploader
// its instances report to is dropped; identity is cleared last.
void QVRequestMonitor::resetForTesting() {
    QVRequestMonitorProtocol::resetShared();
    QVRequestMonitorUploader::resetShared();
    QVRequestMonitorSerialization::shared().reset();
}

}  // namespace qvmonitor
