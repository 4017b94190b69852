#pragma once

// Sends a batch of stored records to the log collection service and removes the records the service
// accepted. Runs on the client's postQueue and holds it until the exchange has ended, so at most one
// upload is in flight.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UrlLoading.h"
#include "brindlestat/QVStatsClientEvent.h"

namespace brindlestat {

class QVStats;

class QVStatsUploader {
  public:
    using Fields = std::map<std::string, std::string>;
    using Headers = std::map<std::string, std::string>;
    using Completion = std::function<void(const platform::UrlResult& result)>;

    explicit QVStatsUploader(QVStats& client) : client_(client) {}

    // Sends one batch in the format the client's legacy mode selects; returns once the exchange has
    // ended (and, after an answer with status 200, the records are deleted).
    void post(const std::vector<QVStatsClientEvent>& records);
    void postBrindleStat(const std::vector<QVStatsClientEvent>& records);
    void postLegacyMode(const std::vector<QVStatsClientEvent>& records);

    // One form-encoded POST of `params` to `address` with `headers`; `complte` runs once, on the HTTP
    // client's thread, with the outcome. Keep the handle until it has run.
    platform::UrlTaskHandle postCommon(const std::string& address, const Fields& params,
                                       const Headers& headers, Completion complte);

    // The form body: percent-escaped names and values, "=" and "&".
    static std::string formBody(const Fields& params);

  private:
    // Sends and waits for the completion; after status 200 the records are deleted.
    void sendAndWait(const std::string& address, const Fields& fields, const Headers& headers,
                     const std::vector<QVStatsClientEvent>& records);

    QVStats& client_;
};

}  // namespace brindlestat
