#pragma once

// Sends stored records to the log collection service and removes the records the service accepted.
// An upload never holds the client's postQueue, where records are committed: it is prepared (the
// batch read from the store, the request body built) on the uploader's own queue with its own store
// connection, the exchange goes on while later records are stored, and its answer comes back to
// postQueue, which deletes what was delivered. At most one upload is pending at a time, from the
// moment it is asked for until its last answer has been handled.
//
// A batch the service refuses for good (400, 413, 422) is split in halves until the refused record
// is found; that record is set aside and everything else is delivered. Other answers (408, 429,
// 5xx, no answer) keep the batch for a later upload.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SerialQueue.h"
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

    // Starts the upload of the oldest stored batch and returns at once; while another upload is
    // pending, asks for one more after it instead.
    void uploadStored();
    // Starts sending `records` in the format the client's legacy mode selects and returns at once.
    // While another upload is pending nothing is sent.
    void post(const std::vector<QVStatsClientEvent>& records);
    // Start the upload of `records` in the normal or the legacy format.
    void postBrindleStat(const std::vector<QVStatsClientEvent>& records);
    void postLegacyMode(const std::vector<QVStatsClientEvent>& records);
    // True from the moment an upload is asked for until its last answer has been handled.
    bool isUploading() const;

    // One form-encoded POST of `params` to `address` with `headers`; `complte` runs once, on
    // postQueue, with the outcome (never after shutDown). Keep the handle until it has run.
    platform::UrlTaskHandle postCommon(const std::string& address, const Fields& params,
                                       const Headers& headers, Completion complte);

    // Drops the upload in flight (its records stay stored), waits for a preparation under way and
    // refuses further work. Answers that arrive later are ignored.
    void shutDown();
    // On postQueue, before the user changes: records stored so far (up to `lastStoredId`) are sent
    // with the device properties of this moment, whenever their upload is prepared.
    void userWillChange(std::int64_t lastStoredId);
    // Waits until no upload is in flight; false when `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

    // The form body: percent-escaped names and values, "=" and "&".
    static std::string formBody(const Fields& params);
    // Statuses by which the service refuses a batch for good.
    static bool isPermanentRefusal(int status);

  private:
    class Gate;

    // What an upload sends besides its records, read from the client once, when the upload starts:
    // every part of it (a refused batch is sent again in halves) carries the same properties.
    struct Snapshot {
        bool legacy = false;
        bool debug = false;
        std::string address;
        Headers headers;
        nlohmann::json sdk;
        nlohmann::json userParams;
        nlohmann::json commonParams;  // the legacy form's only
    };
    Snapshot takeSnapshot(bool legacy) const;

    static Fields normalFields(const std::vector<QVStatsClientEvent>& records, const Snapshot& snapshot);
    static Fields legacyFields(const std::vector<QVStatsClientEvent>& records, const Snapshot& snapshot);
    // Makes this the pending upload; false when one already is (or the uploader stopped).
    bool claim();
    // On the upload queue: prepares the claimed upload of `records` and sends its first part.
    void prepare(std::vector<QVStatsClientEvent> records);
    void start(const std::vector<QVStatsClientEvent>& records, Snapshot snapshot);
    // The device property map of the current upload.

    // On the upload queue: sends the next part of the current upload.
    void sendNext();
    void answered(std::uint64_t sent, const std::vector<QVStatsClientEvent>& part,
                  const platform::UrlResult& result);
    void finish(bool delivered);
    void setAside(const QVStatsClientEvent& record, int status);

    QVStats& client_;
    std::shared_ptr<Gate> gate_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool uploading_ = false;
    bool another_ = false;
    bool stopped_ = false;
    Snapshot snapshot_;  // of the upload under way
    nlohmann::json sdk_;
    // The user changes whose earlier records are not all sent yet, oldest first.
    struct UserChange {
        std::int64_t lastId;
        nlohmann::json sdk;
    };
    std::deque<UserChange> userChanges_;
    // The parts of the current upload still to send, first to go first.
    std::deque<std::vector<QVStatsClientEvent>> parts_;
    platform::UrlTaskHandle inFlight_;
    // Requests sent and answered so far: an answer may come back before its handle is kept.
    std::uint64_t sent_ = 0;
    std::uint64_t answered_ = 0;
    // Reads batches and builds request bodies, so that committing never waits behind them. Last, so
    // that it stops first.
    std::unique_ptr<platform::SerialQueue> uploadQueue_;
};

}  // namespace brindlestat
