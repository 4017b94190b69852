#pragma once

// The request monitor's configuration facade. The application sets the monitored-request table,
// the upload address, its identity and the network-type provider once at launch, then starts the
// monitor; from then on every captured request becomes an event for the monitoring service.

#include <chrono>
#include <map>
#include <string>

#include "QVRequestMonitor/QVRequestMonitorCustomUploaderModel.h"
#include "QVRequestMonitor/QVRequestMonitorProtocol.h"
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"

namespace qvmonitor {

class QVRequestMonitor {
  public:
    static QVRequestMonitor& sharedInstance();

    // Path -> monitoring name; replaces / extends the table (on the main queue).
    void setMonitoredRequests(MonitoredRequestTable table);
    void addMonitoredRequests(MonitoredRequestTable entries);
    // The upload address of the monitoring service.
    void setMonitorServerAPI(std::string address);

    void setDeviceid(std::string value);
    void setIdfa(std::string value);
    void setMid(std::string value);
    void setKeyfrom(std::string value);
    void setProduct(std::string value);
    void setModel(std::string value);
    void setUserid(std::string value);
    // Asked once per event for its "network" entry.
    void setNetworkTypeBlock(NetworkTypeProvider provider);
    // Ignored for an empty key; an empty value removes the key; otherwise an extra upload parameter.
    void setAdditionalParam(const std::string& value, const std::string& key);

    // Sends the events left from earlier runs and starts capturing. False (with a console line)
    // when the process has no URL-loading service to register with.
    bool start();
    bool isStarted() const;

    // Reports a request measured by the caller.
    void uploadCustomEvent(const QVRequestMonitorCustomUploaderModel& model);

    // Waits until accepted events are stored and uploads have been answered; false on time-out.
    static bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Takes every process-wide part of the monitor down, as the end of a process would: captures
    // stop, the table and identity are forgotten, queued work runs and uploads in flight are
    // dropped. The next use starts afresh over the store in the (then) documents directory.
    // Registered with platform::SharedInstances when any of those parts is first used.
    static void resetForTesting();

  private:
    QVRequestMonitor() = default;
};

}  // namespace qvmonitor
