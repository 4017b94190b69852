#pragma once

// The process-wide client of the analytics library. Every call becomes an event record that is
// stored through the serial `postQueue` in the log store and uploaded in batches by the uploader;
// the caller's thread only builds the record.

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/NotificationCenter.h"
#include "Platform/SerialQueue.h"
#include "Platform/Services.h"
#include "brindlestat/QVStatsClientEvent.h"
#include "brindlestat/QVStatsDeviceProperties.h"
#include "brindlestat/QVStatsPageTracker.h"
#include "brindlestat/QVStatsPendingRecords.h"

namespace brindlestat {

class QVStatsDatabase;
class QVStatsUploader;

class QVStats : public std::enable_shared_from_this<QVStats> {
  public:
    using Headers = std::map<std::string, std::string>;
    using GlobalPropsCallback = std::function<void(nlohmann::json& params, Headers& headers)>;

    // Log types of log(value, attributes, type).
    static constexpr int kTypeAction = 0;
    static constexpr int kTypeClick = 1;
    static constexpr int kTypeDuration = 2;

    static constexpr const char* kUserIdDefaultsKey = "BRINDLE_STAT_USERID";
    static constexpr const char* kDeviceIdKeychainItem = QVStatsDeviceProperties::kDeviceIdKeychainItem;
    static constexpr const char* kKeychainGroupSuffix = QVStatsDeviceProperties::kKeychainGroupSuffix;
    static constexpr const char* kDefaultReceiverUrl = "https://log.brindlestat.example/sdk-log";

    // The client of the process, created on first use.
    static std::shared_ptr<QVStats> sharedInstance();
    // The client when it has been created, otherwise null.
    static std::shared_ptr<QVStats> existingInstance();
    // Forgets the client (and the store) as a new process would; what is queued runs first.
    // Registered with platform::SharedInstances when the client is first created.
    static void resetSharedInstanceForTesting();

    ~QVStats();
    QVStats(const QVStats&) = delete;
    QVStats& operator=(const QVStats&) = delete;

    // Runs `configure` with the client, then sets the client up: bounds, global maps, lifecycle
    // observers, the 10-second check and the first records. Nothing happens without a callback.
    void setup(const std::function<void(QVStats&)>& configure);

    // Events. Attributes are a map (null for none).
    void onEvent(const std::string& name, const nlohmann::json& attributes);
    void onEvent(const std::string& name, const nlohmann::json& attributes, std::int64_t value);
    void logEvent(QVStatsClientEvent record);
    void log(const std::optional<std::string>& value, const nlohmann::json& attributes, int type);
    void logAction(const std::optional<std::string>& name, const nlohmann::json& attributes);
    void logAttributes(const nlohmann::json& attributes);
    void logDuration(double duration, const nlohmann::json& attributes);
    // `image` is any object, empty for none.
    void logCommunityContent(const std::string& text, const std::any& image, double audioDuration, bool post);
    void logCommunityContentOfMsgCenter(const std::string& text, const std::any& image, double audioDuration,
                                        bool post);

    // Page tracking.
    void onPageStart(const std::string& pageName, const nlohmann::json& attributes);
    void onPageEnd(const std::string& pageName, const nlohmann::json& attributes);
    void addPageDurationLog(const std::string& pageName, double pageStartTs, double pageEndTs,
                            const std::string& durationEndState, const nlohmann::json& attributes);

    // Profile.
    void onProfileSignIn(const std::string& userId);
    void onProfileSignOff();
    bool isProfileSignedIn() const;

    // Uploads.
    void forceUpload();
    void doUpload();
    // Runs `callback` at once, under the global-data lock, with the live parameter and header maps.
    void updateGlobalProps(const GlobalPropsCallback& callback);

    // The device property map ("sdk" of uploads), with "userid".
    nlohmann::json sdkParaDict();
    // The common parameters of legacy uploads.
    nlohmann::json commonParaDic();
    // The keychain device identifier.
    std::string UUID();

    // Properties.
    bool legacyMode() const { return legacyMode_; }
    void setLegacyMode(bool on) { legacyMode_ = on; }
    bool debugMode() const { return debugMode_; }
    void setDebugMode(bool on) { debugMode_ = on; }
    std::optional<std::string> macID() const;
    void setMacID(std::optional<std::string> value);
    std::string sysVersion() const;
    void setSysVersion(std::string value);
    std::string model() const;
    void setModel(std::string value);
    std::string phoneVersion() const;
    void setPhoneVersion(std::string value);
    GlobalPropsCallback updateGlobalPropsCallback() const;
    void setUpdateGlobalPropsCallback(GlobalPropsCallback callback);
    std::optional<std::string> source() const;
    void setSource(std::optional<std::string> value);
    std::shared_ptr<platform::SerialQueue> postQueue() const;
    // Replaces the work queue; work queued on the old one runs first.
    void setPostQueue(std::shared_ptr<platform::SerialQueue> queue);
    std::string receiverUrl() const;
    void setReceiverUrl(std::string value);
    std::optional<std::string> appKey() const;
    void setAppKey(std::optional<std::string> value);
    double uploadIntervalWIFISecs() const { return uploadIntervalWIFISecs_; }
    void setUploadIntervalWIFISecs(double seconds) { uploadIntervalWIFISecs_ = seconds; }
    double uploadIntervalGPRSSecs() const { return uploadIntervalGPRSSecs_; }
    void setUploadIntervalGPRSSecs(double seconds) { uploadIntervalGPRSSecs_ = seconds; }
    std::int64_t uploadMinNum() const { return uploadMinNum_; }
    void setUploadMinNum(std::int64_t count) { uploadMinNum_ = count; }
    std::optional<nlohmann::json> globalParams() const;
    void setGlobalParams(std::optional<nlohmann::json> params);
    std::optional<Headers> globalHeaders() const;
    void setGlobalHeaders(std::optional<Headers> headers);

    // Keyed settings, kept in the upload parameters.
    void setDeviceID(const std::string& value) { setKeyedSetting("deviceid", value); }
    std::optional<std::string> deviceID() const { return keyedSetting("deviceid"); }
    void setKeyfrom(const std::string& value) { setKeyedSetting("keyfrom", value); }
    std::optional<std::string> keyfrom() const { return keyedSetting("keyfrom"); }
    void setCategory(const std::string& value) { setKeyedSetting("category", value); }
    std::optional<std::string> category() const { return keyedSetting("category"); }
    void setLogServer(const std::string& value) { setKeyedSetting("server_url", value); }
    std::optional<std::string> logServer() const { return keyedSetting("server_url"); }

    // State.
    bool inited() const { return inited_; }
    std::int64_t loggedNum() const { return loggedNum_; }
    double lastUploadTime() const { return lastUploadTime_; }
    void setLastUploadTime(double secondsSince1970) { lastUploadTime_ = secondsSince1970; }
    double lastActiveTime() const { return lastActiveTime_; }
    std::optional<std::string> userId() const;
    bool isTracking() const;
    std::string trackingPageName() const;
    nlohmann::json pageAttrs() const;
    // Copies of the upload parameters and headers, read under the global-data lock.
    nlohmann::json userParams() const;
    Headers userHeaders() const;

    QVStatsDatabase& database() const { return *database_; }
    QVStatsUploader& uploader() const { return *uploader_; }
    const platform::Services& services() const { return services_; }

    // The check the 10-second timer runs: trims an overgrown store and decides whether to upload.
    // The store work runs on postQueue; the call returns at once.
    void periodicCheck();

    // Waits until postQueue has run what is queued and no upload is in flight; false when
    // `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // At most this many accepted records wait in memory for their commit. A caller that logs
    // faster than the store commits waits for the commit in progress (never for the network), so
    // that a kill costs only the last few milliseconds of events.
    static constexpr std::size_t kMaxPendingRecords = 256;
    // A caller waits at most this long; past it the store counts as stalled and nobody waits until
    // a commit ends again.
    static constexpr std::chrono::milliseconds kMaxStoreWait{500};
    using PendingState = QVStatsPendingRecords::State;
    PendingState pendingState() const;

  private:
    QVStats();
    bool checkInited() const;
    void setKeyedSetting(const std::string& key, const std::string& value);
    std::optional<std::string> keyedSetting(const std::string& key) const;
    void onBecameActive();
    void onEnteredBackground();
    void logNamedEvent(const std::string& name, const nlohmann::json& attributes,
                       std::optional<std::int64_t> value);
    // `ex`, when given, becomes the record's "ex" entry.
    void store(const QVStatsClientEvent& record, const nlohmann::json* ex);
    // On postQueue: commits the records waiting in memory in one transaction and starts an upload
    // when one of them asks for it.
    void commitPending();
    // On postQueue, before the signed-in user changes.
    void noteUserChange();
    // On postQueue: counts, trims and decides.
    void runPeriodicCheck();
    void logCommunity(const std::string& name, const std::string& text, const std::any& image,
                      double audioDuration);
    double now() const;

    const platform::Services services_;

    mutable std::mutex lockForGlobalData;
    nlohmann::json userParams_ = nlohmann::json::object();
    Headers userHeaders_;

    mutable std::mutex lockForCollectedProps;
    std::optional<std::string> userId_;  // under lockForCollectedProps
    QVStatsDeviceProperties deviceProperties_;

    std::atomic<double> lastUploadTime_;
    std::atomic<bool> inited_{false};
    std::atomic<double> lastActiveTime_;

    QVStatsPageTracker pageTracker_;

    std::atomic<std::int64_t> loggedNum_{0};

    // Records accepted but not yet committed; one postQueue task commits all that are here.
    QVStatsPendingRecords pending_{kMaxPendingRecords};
    // An upload task waits on postQueue (it commits and reads everything logged before it runs).
    std::atomic<bool> uploadQueued_{false};
    std::atomic<bool> checkQueued_{false};

    std::atomic<bool> legacyMode_{false};
    std::atomic<bool> debugMode_{false};
    std::atomic<double> uploadIntervalWIFISecs_{30};
    std::atomic<double> uploadIntervalGPRSSecs_{60};
    std::atomic<std::int64_t> uploadMinNum_{50};

    // Guards the text and map properties below.
    mutable std::mutex lockForProperties_;
    std::optional<std::string> macID_;
    std::string sysVersion_;
    std::string model_;
    std::string phoneVersion_;
    GlobalPropsCallback updateGlobalPropsCallback_;
    std::optional<std::string> source_;
    std::string receiverUrl_ = kDefaultReceiverUrl;
    std::optional<std::string> appKey_;
    std::optional<nlohmann::json> globalParams_;
    std::optional<Headers> globalHeaders_;

    std::shared_ptr<QVStatsDatabase> database_;
    std::unique_ptr<QVStatsUploader> uploader_;
    std::vector<std::unique_ptr<platform::Timer>> timers_;
    std::vector<std::unique_ptr<platform::NotificationCenter::Observation>> observations_;

    // Last, so that it is destroyed first: the work still queued runs while the rest is alive.
    std::shared_ptr<platform::SerialQueue> postQueue_;
};

}  // namespace brindlestat
