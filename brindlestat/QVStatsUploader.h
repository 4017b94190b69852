#pragma once

// Sends stored records to the log collection service and removes the records the service accepted.
// Runs on the client's postQueue without holding it: the exchange goes on while later records are
// stored, and its answer comes back to postQueue. At most one upload is in flight.
//
// A batch the service refuses for good (400, 413, 422) is split in halves until the refused record
// is found; that record is set aside and everything else is delivered. Other answers (408, 429,
// 5xx, no answer) keep the batch for a later upload.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

    explicit QVStatsUploader(QVStats& client);
    ~QVStatsUploader();
    QVStatsUploader(const QVStatsUploader&) = delete;
    QVStatsUploader& operator=(const QVStatsUploader&) = delete;

    // On postQueue: starts sending one batch in the format the client's legacy mode selects and
    // returns at once. While another upload is in flight nothing is sent; the client asks again.
    void post(const std::vector<QVStatsClientEvent>& records);
    // Start the upload of `records` in the normal or the legacy format.
    void postBrindleStat(const std::vector<QVStatsClientEvent>& records);
    void postLegacyMode(const std::vector<QVStatsClientEvent>& records);
    // True from the start of an upload until its last answer has been handled.
    bool isUploading() const;
    // Asks for another upload as soon as the one in flight has ended well.
    void requestAnother();

    // One form-encoded POST of `params` to `address` with `headers`; `complte` runs once, on
    // postQueue, with the outcome (never after shutDown). Keep the handle until it has run.
    platform::UrlTaskHandle postCommon(const std::string& address, const Fields& params,
                                       const Headers& headers, Completion complte);

    // Drops the upload in flight (its records stay stored) and refuses further work. Answers that
    // arrive later are ignored.
    void shutDown();
    // Waits until no upload is in flight; false when `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

    // The form body: percent-escaped names and values, "=" and "&".
    static std::string formBody(const Fields& params);
    // Statuses by which the service refuses a batch for good.
    static bool isPermanentRefusal(int status);

  private:
    class Gate;

    Fields normalFields(const std::vector<QVStatsClientEvent>& records) const;
    Fields legacyFields(const std::vector<QVStatsClientEvent>& records) const;
    void start(const std::vector<QVStatsClientEvent>& records, bool legacy);
    // Sends the next part of the current upload, or ends it.
    void sendNext();
    void answered(const std::vector<QVStatsClientEvent>& part, const platform::UrlResult& result);
    void finish(bool delivered);
    void setAside(const QVStatsClientEvent& record, int status);

    QVStats& client_;
    std::shared_ptr<Gate> gate_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool uploading_ = false;
    bool another_ = false;
    bool stopped_ = false;
    bool legacy_ = false;
    Headers headers_;
    // The parts of the current upload still to send, first to go first.
    std::deque<std::vector<QVStatsClientEvent>> parts_;
    platform::UrlTaskHandle inFlight_;
};

}  // namespace brindlestat
