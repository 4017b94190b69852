#include "brindlestat/QVStatsUploader.h"

#include <future>
#include <memory>

#include "Platform/Console.h"
#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUtils.h"

namespace brindlestat {

namespace {

// Runs the completion where the HTTP client delivers it, so that the waiting queue is released
// without needing another queue to run.
class ImmediateExecutor final : public platform::Executor {
  public:
    void async(platform::Task task) override { task(); }
};

// Releases the waiting upload exactly once: when the completion has run, or when the HTTP client
// drops the completion without running it.
class Release {
  public:
    ~Release() { fire(); }
    void fire() {
        if (!fired_) {
            fired_ = true;
            done_.set_value();
        }
    }
    std::future<void> future() { return done_.get_future(); }

  private:
    bool fired_ = false;
    std::promise<void> done_;
};

}  // namespace

std::string QVStatsUploader::formBody(const Fields& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        if (!body.empty()) {
            body += '&';
        }
        body += QVStatsUtils::encodeToPercentEscapeString(name);
        body += '=';
        body += QVStatsUtils::encodeToPercentEscapeString(value);
    }
    return body;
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
    request.headers.set("Content-Length", std::to_string(request.body.size()));
    return client_.services().urlLoader->load(std::move(request), std::make_shared<ImmediateExecutor>(),
                                              std::move(complte));
}

void QVStatsUploader::post(const std::vector<QVStatsClientEvent>& records) {
    client_.setLastUploadTime(client_.services().clock->secondsSince1970());
    if (records.empty()) {
        return;
    }
    // A row whose content is not a map can never be sent; it must not hold up the rows behind it.
    std::vector<QVStatsClientEvent> sendable;
    std::vector<QVStatsClientEvent> unreadable;
    for (const auto& record : records) {
        (record.userParams.is_object() ? sendable : unreadable).push_back(record);
    }
    if (!unreadable.empty()) {
        platform::print("brindlestat: dropping " + std::to_string(unreadable.size()) +
                        " stored record(s) whose content is not readable");
        if (const auto error = client_.database().deleteLogs(unreadable)) {
            platform::print(error->name + ": " + error->reason + " (" + error->sqliteMessage + ")");
        }
    }
    if (sendable.empty()) {
        return;
    }
    const bool legacy = client_.legacyMode();
    for (auto& record : sendable) {
        record.makeCollectable(legacy);
    }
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
    nlohmann::json document = client_.userParams();
    const Headers headers = client_.userHeaders();
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& record : records) {
        batch.push_back(record.dataObject());
    }
    document["batchLog"] = std::move(batch);
    document["sdk"] = client_.sdkParaDict();
    const std::string text = QVStatsUtils::stringify(document);
    if (client_.debugMode()) {
        platform::print("logFullContent: " + text);
    }
    sendAndWait(client_.receiverUrl(), Fields{{"sfv", "1.1"}, {"s", text}, {"encode", "1"}}, headers,
                records);
}

void QVStatsUploader::postLegacyMode(const std::vector<QVStatsClientEvent>& records) {
    Fields fields;
    const auto put = [&fields](const std::string& key, const nlohmann::json& value) {
        fields[key] = value.is_string() ? value.get<std::string>() : QVStatsUtils::stringify(value);
    };
    const nlohmann::json common = client_.commonParaDic();
    for (const auto& [key, value] : common.items()) {
        put(key, value);
    }
    const nlohmann::json sdk = client_.sdkParaDict();
    for (const auto& [key, value] : sdk.items()) {
        put("sdk_" + key, value);
    }
    const Headers headers = client_.userHeaders();
    const nlohmann::json params = client_.userParams();
    for (const auto& [key, value] : params.items()) {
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
    if (client_.debugMode()) {
        platform::print("logFullContent: " + QVStatsUtils::stringify(nlohmann::json(fields)));
    }
    sendAndWait(client_.logServer().value_or(""), fields, headers, records);
}

void QVStatsUploader::sendAndWait(const std::string& address, const Fields& fields, const Headers& headers,
                                  const std::vector<QVStatsClientEvent>& records) {
    auto release = std::make_shared<Release>();
    auto done = release->future();
    QVStatsDatabase* database = &client_.database();
    auto task =
        postCommon(address, fields, headers, [release, database, records](const platform::UrlResult& result) {
            if (result.response && result.response->statusCode == 200 && database != nullptr) {
                if (const auto error = database->deleteLogs(records)) {
                    platform::print(error->name + ": " + error->reason + " (Err " +
                                    std::to_string(error->sqliteCode) + ": " + error->sqliteMessage +
                                    "); the records stay stored for the next upload");
                }
            }
            release->fire();
        });
    // The completion holds the only other reference to the release: it fires when the completion
    // runs, or when the HTTP client drops the completion without running it.
    release.reset();
    done.wait();
}

}  // namespace brindlestat
