/*
 * Sends stored records to the collector one upload at a time. uploadStored() or post() claims the
 * upload (uploading_) and snapshots the sdk properties; prepare() then runs on uploadQueue_, drops
 * records from after a user change and unreadable rows, and picks the legacy or normal form.
 * sendNext() builds one part's body off postQueue and posts it. Answers arrive through Gate on the
 * client's postQueue, where answered() deletes delivered rows, splits refused parts and schedules
 * the next part. finish() frees the upload and may start another. mutex_ guards the shared state;
 * shutDown() closes the gate and drains uploadQueue_.
 */
#include "brindlestat/QVStatsUploader.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Platform/Console.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"

namespace brindlestat {

namespace {

// How much of a set-aside record the console line shows.
constexpr std::size_t kSetAsideShown = 300;

}  // namespace

// Delivers answers on the client's postQueue until the uploader shuts it; later answers are dropped
// (the HTTP client may hold the executor longer than the uploader lives).
class QVStatsUploader::Gate final : public platform::Executor {
  public:
    explicit Gate(QVStats& client) : client_(&client) {}

    void async(platform::Task task) override {
        std::lock_guard lock(mutex_);
        if (client_ != nullptr) {
            // Forwarding under the lock means a task can never reach postQueue after shut() has
            // returned.
            client_->postQueue()->async(std::move(task));
        }
    }
    void shut() {
        std::lock_guard lock(mutex_);
        client_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QVStats* client_;  // not owned; null once shut
};

// gate_ is shared so that the URL loader may keep it beyond the uploader's life; it then only
// drops answers.
QVStatsUploader::QVStatsUploader(QVStats& client)
    : client_(client),
      gate_(std::make_shared<Gate>(client)),
      uploadQueue_(std::make_unique<platform::SerialQueue>("brindlestat.uploadQueue")) {}

QVStatsUploader::~QVStatsUploader() {
    // Shutting down first ensures no answer or queued preparation runs against a destroyed
    // uploader.
    shutDown();
}

std::string QVStatsUploader::formBody(const Fields& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        if (!body.empty()) {
            body += '&';
        }
        // Each name and value is percent-escaped and joined as name=value pairs separated by '&'.
        body += QVStatsUtils::encodeToPercentEscapeString(name);
        body += '=';
        body += QVStatsUtils::encodeToPercentEscapeString(value);
    }
    return body;
}

bool QVStatsUploader::isPermanentRefusal(int status) {
    // These statuses split the part to find the refused record; any other failure ends the upload
    // for a later retry.
    return status == 400 || status == 413 || status == 422;
}

platform::UrlTaskHandle QVStatsUploader::postCommon(const std::string& address, const Fields& params,
                                                    const Headers& headers, Completion complte) {
    platform::UrlRequest request;
    request.method = "POST";
    request.url = address;
    request.body = formBody(params);
    for (const auto& [name, value] : headers) {
        request.headers.set(name, value);
    }
    // This is set after the caller's headers, so it replaces any Content-Length given there.
    request.headers.set("Content-Length", std::to_string(request.body.size()));
    return client_.services().urlLoader->load(std::move(request), gate_, std::move(complte));
}

bool QVStatsUploader::isUploading() const {
    std::lock_guard lock(mutex_);
    return uploading_;
}

void QVStatsUploader::shutDown() {
    // The gate is shut before anything else, so answers that arrive during shutdown are dropped
    // rather than handled.
    gate_->shut();
    platform::UrlTaskHandle dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // The handle is moved out and destroyed after the lock is released, which stops the
        // exchange.
        dropped = std::move(inFlight_);
        parts_.clear();
        uploading_ = false;
        idle_.notify_all();
    }
    // Dropping the handle stops the exchange; its records stay stored. A preparation under way ends
    // without sending; those still queued do nothing.
    if (!uploadQueue_->isCurrent()) {
        uploadQueue_->drain();
    }
}

bool QVStatsUploader::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns false if the timeout passes while an upload is still under way.
    return idle_.wait_for(lock, timeout, [this] { return !uploading_; });
}

bool QVStatsUploader::claim() {
    {
        std::lock_guard lock(mutex_);
        // Only one upload runs at a time, and none after shutDown().
        if (stopped_ || uploading_) {
            return false;
        }
        uploading_ = true;
        another_ = false;
    }
    // The device properties, with the user, as they are when the upload is asked for: a sign-off
    // queued after it must not change whose records it sends.
    auto sdk = client_.sdkParaDict();
    std::lock_guard lock(mutex_);
    sdk_ = std::move(sdk);
    return true;
}

void QVStatsUploader::uploadStored() {
    {
        std::lock_guard lock(mutex_);
        if (uploading_) {
            // Whatever was stored since that upload read its batch goes right after it.
            another_ = true;
            return;
        }
    }
    if (claim()) {
        // The batch is read from the store on uploadQueue_, not on the calling thread.
        uploadQueue_->async([this] { prepare(client_.database().batchOfLog()); });
    }
}

void QVStatsUploader::post(const std::vector<QVStatsClientEvent>& records) {
    if (claim()) {
        uploadQueue_->async([this, records] { prepare(records); });
    }
}

void QVStatsUploader::userWillChange(std::int64_t lastStoredId) {
    auto sdk = client_.sdkParaDict();
    std::lock_guard lock(mutex_);
    // Records with ids up to lastStoredId belong to the user whose properties are captured here.
    userChanges_.push_back(UserChange{lastStoredId, std::move(sdk)});
}

void QVStatsUploader::prepare(std::vector<QVStatsClientEvent> records) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        // A batch never mixes users: records stored before a user change go with the properties of
        // that moment, and those stored after it wait for the next upload.
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        for (const auto& record : records) {
            first = std::min(first, record.id);
        }
        // An applied change stays queued until a batch starts past its lastId.
        while (!userChanges_.empty() && userChanges_.front().lastId < first) {
            userChanges_.pop_front();
        }
        if (!userChanges_.empty()) {
            const auto& change = userChanges_.front();
            const auto later = std::erase_if(
                records, [&](const QVStatsClientEvent& record) { return record.id > change.lastId; });
            another_ = another_ || later > 0;
            sdk_ = change.sdk;
        }
    }
    // The upload time is recorded before anything is sent, even when nothing turns out to be
    // sendable.
    client_.setLastUploadTime(client_.services().clock->secondsSince1970());
    // A row whose content is not a map can never be sent; it must not hold up the rows behind it.
    std::vector<QVStatsClientEvent> sendable;
    std::vector<QVStatsClientEvent> unreadable;
    for (auto& record : records) {
        (record.userParams.is_object() ? sendable : unreadable).push_back(std::move(record));
    }
    if (!unreadable.empty()) {
        platform::print("brindlestat: dropping " + std::to_string(unreadable.size()) +
                        " stored record(s) whose content is not readable");
        // The store is written only from postQueue.
        gate_->async([this, unreadable = std::move(unreadable)] {
            if (const auto error = client_.database().deleteLogs(unreadable)) {
                platform::print(error->name + ": " + error->reason + " (" + error->sqliteMessage + ")");
            }
        });
    }
    if (sendable.empty()) {
        // Nothing to send: the upload ends where its answers would have.
        gate_->async([this] { finish(true); });
        return;
    }
    const bool legacy = client_.legacyMode();
    for (auto& record : sendable) {
        record.makeCollectable(legacy);
    }
    // Global properties are refreshed before the snapshot reads the client's settings.
    if (const auto refresh = client_.updateGlobalPropsCallback()) {
        client_.updateGlobalProps(refresh);
    }
    if (legacy) {
        postLegacyMode(sendable);
    } else {
        postBrindleStat(sendable);
    }
}

void QVStatsUploader::postBrindleStat(const std::vector<QVStatsClientEvent>& records) {
    start(records, takeSnapshot(false));
}

void QVStatsUploader::postLegacyMode(const std::vector<QVStatsClientEvent>& records) {
    start(records, takeSnapshot(true));
}

QVStatsUploader::Snapshot QVStatsUploader::takeSnapshot(bool legacy) const {
    Snapshot snapshot;
    snapshot.legacy = legacy;
    snapshot.debug = client_.debugMode();
    // In legacy form a missing log server gives an empty address.
    snapshot.address = legacy ? client_.logServer().value_or("") : client_.receiverUrl();
    snapshot.headers = client_.userHeaders();
    snapshot.userParams = client_.userParams();
    if (legacy) {
        snapshot.commonParams = client_.commonParaDic();
    }
    std::lock_guard lock(mutex_);
    // sdk_ may have been replaced by prepare() with the properties from before a user change.
    snapshot.sdk = sdk_;
    return snapshot;
}

void QVStatsUploader::start(const std::vector<QVStatsClientEvent>& records, Snapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || records.empty()) {
            return;
        }
        snapshot_ = std::move(snapshot);
        // The batch starts as a single part; refused parts are later split in place at the front.
        parts_.assign(1, records);
    }
    sendNext();
}

QVStatsUploader::Fields QVStatsUploader::normalFields(const std::vector<QVStatsClientEvent>& records,
                                                      const Snapshot& snapshot) {
    nlohmann::json document = snapshot.userParams;
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& record : records) {
        batch.push_back(record.dataObject());
    }
    document["batchLog"] = std::move(batch);
    document["sdk"] = snapshot.sdk;
    std::string text = QVStatsUtils::stringify(document);
    if (snapshot.debug) {
        platform::print("logFullContent: " + text);
    }
    // The document is sent whole in "s", alongside the fixed "sfv" and "encode" fields.
    return Fields{{"sfv", "1.1"}, {"s", std::move(text)}, {"encode", "1"}};
}

QVStatsUploader::Fields QVStatsUploader::legacyFields(const std::vector<QVStatsClientEvent>& records,
                                                      const Snapshot& snapshot) {
    Fields fields;
    const auto put = [&fields](const std::string& key, const nlohmann::json& value) {
        // Strings go in raw and other values are stringified. Later loops overwrite earlier keys,
        // so user params win over sdk_ and common keys.
        fields[key] = value.is_string() ? value.get<std::string>() : QVStatsUtils::stringify(value);
    };
    for (const auto& [key, value] : snapshot.commonParams.items()) {
        put(key, value);
    }
    for (const auto& [key, value] : snapshot.sdk.items()) {
        put("sdk_" + key, value);
    }
    for (const auto& [key, value] : snapshot.userParams.items()) {
        put(key, value);
    }
    std::string batch = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            batch += ',';
        }
        batch += QVStatsUtils::stringify(records[i].legacyUserParams());
    }
    batch += ']';
    fields["batchLog"] = batch;
    fields["count"] = std::to_string(records.size());
    if (snapshot.debug) {
        platform::print("logFullContent: " + QVStatsUtils::stringify(nlohmann::json(fields)));
    }
    return fields;
}

void QVStatsUploader::sendNext() {
    std::vector<QVStatsClientEvent> part;
    Snapshot snapshot;
    std::uint64_t sent = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || parts_.empty()) {
            return;
        }
        part = std::move(parts_.front());
        parts_.pop_front();
        snapshot = snapshot_;
        // Each request gets a number; answered() records the last number answered so sendNext()
        // can tell whether the answer came first.
        sent = ++sent_;
    }
    const Fields fields = snapshot.legacy ? legacyFields(part, snapshot) : normalFields(part, snapshot);
    auto handle =
        postCommon(snapshot.address, fields, snapshot.headers,
                   [this, sent, part](const platform::UrlResult& result) { answered(sent, part, result); });
    std::lock_guard lock(mutex_);
    // The answer may already have been handled on postQueue; then the handle is done with.
    if (!stopped_ && uploading_ && answered_ < sent) {
        inFlight_ = std::move(handle);
    }
}

void QVStatsUploader::answered(std::uint64_t sent, const std::vector<QVStatsClientEvent>& part,
                               const platform::UrlResult& result) {
    // Runs on postQueue, so the store is written only from there.
    platform::UrlTaskHandle done;
    {
        std::lock_guard lock(mutex_);
        answered_ = sent;
        done = std::move(inFlight_);
    }
    // With no response the status is 0, which is neither success nor a permanent refusal, so
    // everything stays stored.
    const int status = result.response ? result.response->statusCode : 0;
    if (status == 200) {
        // A failed delete leaves the part stored for a later upload, but sending still continues
        // with the next part.
        if (const auto error = client_.database().deleteLogs(part)) {
            platform::print(error->name + ": " + error->reason + " (Err " +
                            std::to_string(error->sqliteCode) + ": " + error->sqliteMessage +
                            "); the records stay stored for the next upload");
        }
    } else if (isPermanentRefusal(status)) {
        if (part.size() == 1) {
            setAside(part.front(), status);
        } else {
            // Halves, first half first: the refused record is found in about log2(n) requests.
            const auto middle = part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2);
            std::lock_guard lock(mutex_);
            parts_.emplace_front(middle, part.end());
            parts_.emplace_front(part.begin(), middle);
        }
    } else {
        // Not delivered and worth another try later: everything left stays stored.
        finish(false);
        return;
    }
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        more = !parts_.empty() && !stopped_;
    }
    if (more) {
        // The next part's body is built off postQueue too.
        uploadQueue_->async([this] { sendNext(); });
    } else {
        finish(true);
    }
}

void QVStatsUploader::finish(bool delivered) {
    bool again = false;
    platform::UrlTaskHandle finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(inFlight_);
        parts_.clear();
        // The follow-up upload runs only after full delivery and never after shutDown().
        again = another_ && delivered && !stopped_;
        another_ = false;
        uploading_ = false;
        idle_.notify_all();
    }
    if (again) {
        // doUpload() is called after the lock is released, since it may come back into
        // uploadStored().
        client_.doUpload();
    }
}

void QVStatsUploader::setAside(const QVStatsClientEvent& record, int status) {
    std::string content = QVStatsUtils::stringify(record.userParams);
    if (content.size() > kSetAsideShown) {
        // Only the console line is shortened and marked with "..."; the record itself is not
        // changed.
        content = QVStatsUtils::cutAtCharacter(content, kSetAsideShown) + "...";
    }
    platform::print("brindlestat: the collector refused record " + std::to_string(record.id) +
                    " with status " + std::to_string(status) + "; it is set aside: " + content);
    // Deleting the refused record keeps it from blocking the records stored behind it.
    if (const auto error = client_.database().deleteLogs({record})) {
        platform::print(error->name + ": " + error->reason + " (" + error->sqliteMessage + ")");
    }
}

}  // namespace brindlestat
