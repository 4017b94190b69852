#pragma once

// The launch steps whose services live in their own libraries or arrive later. AppDelegate calls
// each hook at its place in the launch sequence; an empty hook is skipped. The libraries fill them
// (the entry point or the library's own set-up wires them in).

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

// What the analytics library is set up with at launch.
struct AnalyticsSetup {
    std::string appKey;
    bool debugMode = false;
    std::string logServer;  // the log collection address, carried inside each upload
    int uploadMinNum = 1;
};

// What the request monitor is configured with at launch.
struct RequestMonitorSetup {
    std::map<std::string, std::string> monitoredRequests;  // path -> monitor name
    std::string monitorServer;
    std::string idfa;
    std::string mid;
    std::string product;
    std::string keyfrom;
    std::string model;
    std::function<std::string()> networkType;
};

struct LaunchHooks {
    std::function<void(const AnalyticsSetup&)> setUpAnalyticsLibrary;
    std::function<void()> fetchRemoteConfiguration;
    std::function<void(const RequestMonitorSetup&)> startRequestMonitor;
    std::function<void()> web2appColdLaunch;
    // Hands the attribution service's results on (conversion data, deep links).
    std::function<void(const nlohmann::json&)> conversionData;
    std::function<void(const nlohmann::json&)> deepLink;

    static LaunchHooks& shared();
};

}  // namespace pictavo
