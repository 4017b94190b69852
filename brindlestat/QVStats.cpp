/*
 * Runs one process-wide analytics client. Callers log named events, typed actions and page
 * durations; each record is checked, cut to size if needed and placed in a pending buffer. A
 * single task on a serial post queue commits that buffer to the shared database and decides
 * whether to send. Atomic flags keep at most one upload task and one periodic check waiting on the
 * queue, and the uploader reads stored records and sends them from its own queue. setup must run
 * before any logging, and shared state sits behind three mutexes: global parameters and headers,
 * the user id, and plain properties including the queue pointer.
 */
#include "brindlestat/QVStats.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Platform/Console.h"
#include "Platform/SharedInstance.h"
#include "brindlestat/QVStatsClientQueryEvent.h"
#include "brindlestat/QVStatsDatabase.h"
#include "brindlestat/QVStatsUploadDecision.h"
#include "brindlestat/QVStatsUploader.h"
#include "brindlestat/QVStatsUtils.h"
#include "brindlestat/QVStatsValues.h"
#include "brindlestat/platformAddition.h"

namespace brindlestat {

namespace {

// Once the store holds more than 10000 records, a periodic check keeps only the newest 8000; for
// example, 12000 stored drops to 8000.
constexpr std::int64_t kTrimAbove = 10000;
constexpr std::int64_t kTrimKeep = 8000;
// The repeating timer fires about every 10 s, and the main queue may shift it by up to 5 s.
constexpr auto kCheckInterval = std::chrono::seconds(10);
constexpr auto kCheckTolerance = std::chrono::seconds(5);
constexpr const char* kDefaultSource = "dozuzav";

// Function-local statics are built on first use, so the lock and the slot exist whatever order
// static initialization takes.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<QVStats>& sharedSlot() {
    static std::shared_ptr<QVStats> client;
    return client;
}

// The shortest decimal text that reads back as `value` ("2.5", "3").
std::string shortestText(double value) {
    // 64 characters is well above the longest shortest-form text a double can take.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The return after the switch covers an idiom value outside the three named cases.
std::string genericModelName(platform::Idiom idiom) {
    switch (idiom) {
        case platform::Idiom::Phone:
            return "iPhone";
        case platform::Idiom::Pad:
            return "iPad";
        case platform::Idiom::Desktop:
            return "Desktop";
    }
    return "iPhone";
}

// Each value fills the first remaining "%@", left to right. Values left over once no placeholder
// remains are ignored, and placeholders beyond the values stay as they are: "'%@' and '%@'" with
// {"a"} gives "'a' and '%@'".
std::string replaceEach(std::string text, const std::vector<std::string>& values) {
    for (const auto& value : values) {
        const auto at = text.find("%@");
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
    }
    return text;
}

}  // namespace

// The reset hook is registered once per process, then the instance is created lazily under the
// mutex. Every caller gets the same pointer until a reset empties the slot.
std::shared_ptr<QVStats> QVStats::sharedInstance() {
    static std::once_flag registered;
    platform::SharedInstances::registerResetOnce(registered, [] { resetSharedInstanceForTesting(); });
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::shared_ptr<QVStats>(new QVStats());
    }
    return slot;
}

// Unlike sharedInstance, this never creates a client and returns an empty pointer when none
// exists.
std::shared_ptr<QVStats> QVStats::existingInstance() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

// The pointer is moved out under the lock but released after it, so the mutex is not held while
// the destructor drains the queue. The database instance is reset only after the client that
// referenced it.
void QVStats::resetSharedInstanceForTesting() {
    std::shared_ptr<QVStats> client;
    {
        std::lock_guard lock(sharedMutex());
        client = std::move(sharedSlot());
    }
    client.reset();  // runs what is queued, then ends the work queue
    QVStatsDatabase::resetSharedInstanceForTesting();
}

// Both time fields start at construction time, so the first upload interval and the first
// foreground span count from here.
QVStats::QVStats()
    : services_(platform::services()),
      deviceProperties_(services_),
      lastUploadTime_(services_.clock->secondsSince1970()),
      lastActiveTime_(services_.clock->secondsSince1970()),
      sysVersion_(services_.device->systemVersion()),
      model_(genericModelName(services_.device->idiom())),
      phoneVersion_(platformAddition::platform(*services_.device)),
      database_(QVStatsDatabase::sharedInstance()),
      uploader_(std::make_unique<QVStatsUploader>(*this)),
      postQueue_(std::make_shared<platform::SerialQueue>("brindlestat.postQueue")) {
    // A user id saved by an earlier sign-in is restored, so the client starts signed in without a
    // new call.
    if (services_.userDefaults) {
        userId_ = services_.userDefaults->stringForKey(kUserIdDefaultsKey);
    }
}

QVStats::~QVStats() {
    // Timers and observers go first, so no callback can schedule new work while the queue is shut
    // down and drained.
    timers_.clear();
    observations_.clear();
    // An upload in flight is dropped (its records stay stored); what is queued only stores.
    uploader_->shutDown();
    if (postQueue_) {
        postQueue_->drain();
    }
}

// Repeats draining the queue and waiting on the uploader until neither an upload runs nor an
// upload task waits. It returns false once the deadline passes; with a 500 ms timeout and a 200 ms
// drain, the uploader gets the remaining 300 ms.
bool QVStats::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        postQueue()->drain();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !uploader_->waitUntilIdle(left)) {
            return false;
        }
        // The answer may have queued more work (the next part, another upload).
        postQueue()->drain();
        if (!uploader_->isUploading() && !uploadQueued_) {
            return true;
        }
    }
}

double QVStats::now() const {
    return services_.clock->secondsSince1970();
}

// Before setup this returns false, prints the call stack and, in debug mode, also shows a message
// box.
bool QVStats::checkInited() const {
    if (inited_) {
        return true;
    }
    if (debugMode_) {
        QVStatsUtils::msgbox("尚未初始化，详情见NSLog输出");
    }
    platform::print("error: not inited! call stack:\n" + QVStatsUtils::callStack());
    return false;
}

// ----- setup and lifecycle

void QVStats::setup(const std::function<void(QVStats&)>& configure) {
    if (!configure) {
        return;
    }
    // configure runs before inited_ is set, so any logging it attempts is rejected by checkInited.
    configure(*this);
    inited_ = true;

    const bool debug = debugMode_;
    // Values set during configure are clamped to their floors: at least 1 record, 60 s on cellular
    // and 30 s on Wi-Fi.
    if (uploadMinNum_ < 1) {
        if (debug) {
            platform::print("warn: uploadMinNum must be greater or equal than 1");
        }
        uploadMinNum_ = 1;
    }
    if (!(uploadIntervalGPRSSecs_ >= 60)) {
        if (debug) {
            platform::print("warn: uploadIntervalGPRSSecs must be greater or equal than 60");
        }
        uploadIntervalGPRSSecs_ = 60;
    }
    if (!(uploadIntervalWIFISecs_ >= 30)) {
        if (debug) {
            platform::print("warn: uploadIntervalWIFISecs must be greater or equal than 30");
        }
        uploadIntervalWIFISecs_ = 30;
    }

    const auto params = globalParams();
    const auto headers = globalHeaders();
    {
        std::lock_guard lock(lockForGlobalData);
        // Global parameters are merged only when they are a map; like global headers, they
        // overwrite existing keys of the same name.
        if (params && params->is_object()) {
            for (const auto& [key, value] : params->items()) {
                userParams_[key] = value;
            }
        }
        if (headers) {
            for (const auto& [key, value] : *headers) {
                userHeaders_[key] = value;
            }
        }
    }

    // The callbacks hold only weak pointers, so they never keep the client alive. weak_from_this
    // needs a shared_ptr owner, which sharedInstance provides.
    std::weak_ptr<QVStats> weak = weak_from_this();
    if (services_.notificationCenter) {
        observations_.push_back(services_.notificationCenter->addObserver(
            platform::notifications::kDidBecomeActive, [weak](const platform::Notification&) {
                if (auto self = weak.lock()) {
                    self->onBecameActive();
                }
            }));
        observations_.push_back(services_.notificationCenter->addObserver(
            platform::notifications::kDidEnterBackground, [weak](const platform::Notification&) {
                if (auto self = weak.lock()) {
                    self->onEnteredBackground();
                }
            }));
    }
    // The timer runs on the main queue; periodicCheck then moves the actual work to the post
    // queue.
    timers_.push_back(services_.mainQueue->scheduleRepeating(
        std::chrono::duration_cast<platform::Duration>(kCheckInterval),
        std::chrono::duration_cast<platform::Duration>(kCheckTolerance), [weak] {
            if (auto self = weak.lock()) {
                self->periodicCheck();
            }
        }));

    // The start event is logged and an upload is queued at once, without waiting for the timer.
    onEvent("sdk_app_started", nullptr);
    forceUpload();
}

void QVStats::onBecameActive() {
    if (debugMode_) {
        platform::print("notification: application become active");
    }
    lastActiveTime_ = now();
}

void QVStats::onEnteredBackground() {
    if (debugMode_) {
        platform::print("notification: application enter background");
    }
    // The foreground span is sent in milliseconds: active at 100.0 s and backgrounded at 102.5 s
    // gives 2500 before truncation.
    onEvent("sdk_app_duration", nlohmann::json::object(), truncated((now() - lastActiveTime_) * 1000));
}

// ----- logging

void QVStats::onEvent(const std::string& name, const nlohmann::json& attributes) {
    logNamedEvent(name, attributes, std::nullopt);
}

void QVStats::onEvent(const std::string& name, const nlohmann::json& attributes, std::int64_t value) {
    logNamedEvent(name, attributes, value);
}

void QVStats::logNamedEvent(const std::string& name, const nlohmann::json& attributes,
                            std::optional<std::int64_t> value) {
    if (!checkInited()) {
        return;
    }
    // The common case: attributes that need no cut go to the pending records as they are, beside a
    // record of the other entries, and are copied once, there. Everything else takes the full path.
    constexpr std::size_t kApartBytes = QVStatsClientEvent::kMaxRecordBytes / 2;
    // Names longer than this, empty names, non-map attributes, and legacy or debug mode all take
    // the full path through logEvent.
    constexpr std::size_t kApartNameBytes = 1024;
    if (!legacyMode_ && !debugMode_ && attributes.is_object() && !name.empty() &&
        name.size() <= kApartNameBytes) {
        // The measured size must fit in half the record limit for the record to be built without
        // attributes and stored with them alongside.
        if (const auto bytes = QVStatsClientEvent::boundedBytes(attributes, 1);
            bytes && *bytes <= kApartBytes) {
            auto record = QVStatsClientEvent::createEventForBrindleStat(name, nullptr, nullptr, value, true);
            store(record, &attributes);
            return;
        }
    }
    logEvent(QVStatsClientEvent::createEventForBrindleStat(name, nullptr, attributes, value, true));
}

void QVStats::logEvent(QVStatsClientEvent record) {
    if (!checkInited()) {
        return;
    }
    // Prepares the record according to legacy mode, then bound() cuts it and returns a description
    // of what was removed, or nothing.
    record.makeCollectable(legacyMode_);
    if (const auto cut = record.bound(); !cut.empty()) {
        platform::print("brindlestat: record \"" + record.userParams.value("event_id", std::string()) +
                        "\" cut to what the collector accepts: " + cut);
    }
    if (debugMode_) {
        platform::print("logContent: " + QVStatsUtils::stringify(record.userParams));
    }
    store(record, nullptr);
}

void QVStats::store(const QVStatsClientEvent& record, const nlohmann::json* ex) {
    // A burst faster than the store waits for the commit in progress instead of piling up in
    // memory, where a kill would lose it. postQueue itself never waits: it is what commits.
    const auto added = pending_.add(record, ex, !postQueue()->isCurrent(), kMaxStoreWait);
    // stalledNow reports that this add found the store stalled, so the warning is printed from
    // here rather than by the commit.
    if (added.stalledNow) {
        platform::print("brindlestat: the store has not committed for " +
                        std::to_string(kMaxStoreWait.count()) + " ms; records wait in memory until it does");
    }
    // One task commits every record that arrives before it runs.
    if (added.first) {
        postQueue()->async([this] { commitPending(); });
    }
}

QVStats::PendingState QVStats::pendingState() const {
    return pending_.state();
}

// Takes the whole buffer. It releases even when the buffer is empty, so writers waiting for room
// always resume.
void QVStats::commitPending() {
    const auto records = pending_.take();
    if (records.empty()) {
        pending_.release();
        return;
    }
    database_->insertLogs(records);
    // Room for the next records is made here, not by the callers that log them.
    pending_.release();
    // Keeps the modulo divisor at least 1 whatever uploadMinNum_ holds.
    const std::int64_t every = std::max<std::int64_t>(1, uploadMinNum_);
    const bool debug = debugMode_;
    bool upload = false;
    // Each committed record advances the counter. An upload follows if any record is not cachable,
    // debug mode is on, or the counter reaches a multiple of every: with every 5 and the counter
    // at 3, a batch of four counts 4 to 7 and 5 triggers it.
    for (const auto& record : records) {
        const std::int64_t logged = ++loggedNum_;
        if (!record.isCachable || debug || logged % every == 0) {
            upload = true;
        }
    }
    // Without a connection nothing is sent here; the records wait for a later check or forced
    // upload.
    if (upload && QVStatsUtils::connected(*services_.reachability)) {
        doUpload();
    }
}

void QVStats::log(const std::optional<std::string>& value, const nlohmann::json& attributes, int type) {
    if (!checkInited()) {
        return;
    }
    // The source key is always set on the copy, replacing any source the caller gave, and falls
    // back to the default when none is set.
    nlohmann::json map = mapOrEmpty(attributes);
    map["source"] = source().value_or(kDefaultSource);
    logEvent(QVStatsClientQueryEvent::createEvent(type, value, map, true));
}

void QVStats::logAction(const std::optional<std::string>& name, const nlohmann::json& attributes) {
    log(name, attributes, kTypeAction);
}

void QVStats::logAttributes(const nlohmann::json& attributes) {
    logAction(std::nullopt, attributes);
}

void QVStats::logDuration(double duration, const nlohmann::json& attributes) {
    // The duration is truncated before it becomes text.
    log(std::to_string(truncated(duration)), attributes, kTypeDuration);
}

void QVStats::logCommunity(const std::string& name, const std::string& text, const std::any& image,
                           double audioDuration) {
    static constexpr const char* kStyles[] = {
        "err",        "only_text",      "only_image",      "image_and_text",
        "only_audio", "audio_and_text", "image_and_audio", "audio_and_image_and_text"};
    // The style index adds 1 for text, 2 for an image and 4 for audio over 0.001 s: text with
    // audio gives 5, "audio_and_text", and nothing at all gives 0, "err".
    const int style = (text.empty() ? 0 : 1) + (image.has_value() ? 2 : 0) + (audioDuration > 0.001 ? 4 : 0);
    logAction(name, {{"style", kStyles[style]}, {"sound_length", shortestText(audioDuration)}});
}

void QVStats::logCommunityContent(const std::string& text, const std::any& image, double audioDuration,
                                  bool post) {
    logCommunity(post ? "comm_post_publish" : "comm_post_reply", text, image, audioDuration);
}

void QVStats::logCommunityContentOfMsgCenter(const std::string& text, const std::any& image,
                                             double audioDuration, bool /*post*/) {
    // The post flag is ignored; both posts and replies use the same event name.
    logCommunity("message_center_submit", text, image, audioDuration);
}

// ----- page tracking

void QVStats::onPageStart(const std::string& pageName, const nlohmann::json& attributes) {
    if (!checkInited()) {
        return;
    }
    // The tracker returns a record only when another page was still tracked and had to be ended; a
    // normal start logs nothing.
    auto outcome = pageTracker_.start(pageName, attributes, now());
    if (!outcome.record) {
        return;
    }
    if (debugMode_) {
        const auto& forcedName = outcome.trackedName;
        // The message box fills three placeholders; the printed form has a fourth for the call
        // stack.
        QVStatsUtils::msgbox(replaceEach(
            "warn: 对'%@'调用了onPageStart，但'%@'还处于跟踪状态。SDK已强制结束'%@'。详情见NSLog输出",
            {pageName, forcedName, forcedName}));
        platform::print(replaceEach(
            "warn: 对'%@'调用了onPageStart，但'%@'还处于跟踪状态。SDK已强制结束'%@'。call stack:\n%@",
            {pageName, forcedName, forcedName, QVStatsUtils::callStack()}));
    }
    logEvent(std::move(*outcome.record));
}

void QVStats::onPageEnd(const std::string& pageName, const nlohmann::json& attributes) {
    if (!checkInited()) {
        return;
    }
    // No record means the page was not tracked. forced means a different page was tracked and was
    // ended in its place.
    auto outcome = pageTracker_.end(pageName, attributes, now());
    if (!outcome.record) {
        if (debugMode_) {
            QVStatsUtils::msgbox(replaceEach(
                "warn: 对'%@'调用了onPageEnd，但'%@'不是跟踪状态。详情见NSLog输出", {pageName, pageName}));
            platform::print(replaceEach("warn: 对'%@'调用了onPageEnd，但'%@'不是跟踪状态。call stack:\n%@",
                                        {pageName, pageName, QVStatsUtils::callStack()}));
        }
        return;
    }
    if (outcome.forced && debugMode_) {
        const auto& trackedName = outcome.trackedName;
        QVStatsUtils::msgbox(replaceEach(
            "warn: 对'%@'调用了onPageEnd，但目前'%@'还处于跟踪状态。SDK已强制结束'%@'。详情见NSLog输出",
            {pageName, trackedName, trackedName}));
        platform::print(replaceEach(
            "warn: 对'%@'调用了onPageEnd，但目前'%@'还处于跟踪状态。SDK已强制结束'%@'。call stack:\n%@",
            {pageName, trackedName, trackedName, QVStatsUtils::callStack()}));
    }
    logEvent(std::move(*outcome.record));
}

void QVStats::addPageDurationLog(const std::string& pageName, double pageStartTs, double pageEndTs,
                                 const std::string& durationEndState, const nlohmann::json& attributes) {
    // Builds the duration record straight from the given times, without reading or changing the
    // tracker's state.
    logEvent(
        QVStatsPageTracker::durationRecord(pageName, pageStartTs, pageEndTs, durationEndState, attributes));
}

bool QVStats::isTracking() const {
    return pageTracker_.isTracking();
}

std::string QVStats::trackingPageName() const {
    return pageTracker_.trackingPageName();
}

nlohmann::json QVStats::pageAttrs() const {
    return pageTracker_.pageAttrs();
}

// ----- profile

void QVStats::onProfileSignIn(const std::string& userId) {
    if (!checkInited()) {
        return;
    }
    // The upload task is queued first, so on the serial queue everything logged so far is
    // committed and sent before the user changes.
    forceUpload();
    if (isProfileSignedIn()) {
        onProfileSignOff();
    }
    // userId is captured by value because the change runs later on the post queue, after any
    // sign-off queued just above.
    postQueue()->async([this, userId] {
        noteUserChange();
        {
            std::lock_guard lock(lockForCollectedProps);
            userId_ = userId;
        }
        if (services_.userDefaults) {
            services_.userDefaults->setString(kUserIdDefaultsKey, userId);
            services_.userDefaults->synchronize();
        }
        // Logged from the post queue after the id is set, so the event carries the new user and
        // store does not wait.
        onEvent("sdk_profile_sign_in", nullptr);
    });
}

void QVStats::onProfileSignOff() {
    if (!checkInited()) {
        return;
    }
    // The sign-off event is logged before the upload and before the id is cleared, so it goes out
    // with the old user.
    onEvent("sdk_profile_sign_off", nullptr);
    forceUpload();
    postQueue()->async([this] {
        noteUserChange();
        {
            std::lock_guard lock(lockForCollectedProps);
            userId_.reset();
        }
        if (services_.userDefaults) {
            services_.userDefaults->removeObject(kUserIdDefaultsKey);
            services_.userDefaults->synchronize();
        }
    });
}

void QVStats::noteUserChange() {
    // Everything logged before the change is stored first, so it goes with the user it was logged for.
    commitPending();
    // The uploader is given the last stored id, which marks where the outgoing user's records end.
    uploader_->userWillChange(database_->lastLogId());
}

bool QVStats::isProfileSignedIn() const {
    if (!checkInited()) {
        return false;
    }
    std::lock_guard lock(lockForCollectedProps);
    // The text "null" counts as signed out, matching what sdkParaDict writes when there is no id.
    return userId_ && *userId_ != "null";
}

std::optional<std::string> QVStats::userId() const {
    std::lock_guard lock(lockForCollectedProps);
    return userId_;
}

// ----- uploads

void QVStats::forceUpload() {
    if (!checkInited()) {
        return;
    }
    doUpload();
}

void QVStats::doUpload() {
    if (!checkInited()) {
        return;
    }
    // One upload task waits at a time: it sends everything logged before it runs.
    if (uploadQueued_.exchange(true)) {
        return;
    }
    postQueue()->async([this] {
        uploadQueued_ = false;
        commitPending();
        // The batch is read and sent from the uploader's own queue: the commits that follow do not
        // wait for it.
        uploader_->uploadStored();
    });
}

void QVStats::periodicCheck() {
    // The store is read on postQueue, never on the caller's thread; a check still waiting there
    // makes this one unnecessary.
    if (checkQueued_.exchange(true)) {
        return;
    }
    postQueue()->async([this] {
        checkQueued_ = false;
        runPeriodicCheck();
    });
}

// Commits and trims first, so the counts cover every record logged before the check ran.
void QVStats::runPeriodicCheck() {
    commitPending();
    StoreCounts counts;
    counts.all = database_->logsCount();
    if (counts.all > kTrimAbove) {
        database_->keepNewestLogs(kTrimKeep);
    }
    const auto& reachability = *services_.reachability;
    const UploadConnection connection = !QVStatsUtils::connected(reachability) ? UploadConnection::None
                                        : QVStatsUtils::WIFIConnected(reachability)
                                            ? UploadConnection::WiFi
                                            : UploadConnection::Cellular;
    const UploadSettings settings{uploadMinNum_, uploadIntervalWIFISecs_, uploadIntervalGPRSSecs_};
    // lastUploadTime_ starts at construction; nothing in this method updates it.
    const double sinceLastUpload = now() - lastUploadTime_;
    // Records that are not cachable are counted only when connected and the total is between 1 and
    // uploadMinNum; otherwise that count stays at its default.
    if (connection != UploadConnection::None && counts.all >= 1 && counts.all <= settings.uploadMinNum) {
        counts.notCacheable = database_->logsCount(false);
    }
    if (shouldUpload(counts, connection, sinceLastUpload, settings)) {
        doUpload();
    }
}

void QVStats::updateGlobalProps(const GlobalPropsCallback& callback) {
    if (!callback) {
        return;
    }
    // The callback runs while lockForGlobalData is held. Since std::mutex is not recursive, it
    // must not call userParams, userHeaders, keyedSetting or setKeyedSetting.
    std::lock_guard lock(lockForGlobalData);
    // The callback is the application's code: whatever it throws or leaves behind must not end the
    // queue it runs on, and the parameters stay a map.
    nlohmann::json saved = userParams_;
    try {
        callback(userParams_, userHeaders_);
    } catch (const std::exception& error) {
        platform::print(std::string("brindlestat: the global properties callback failed: ") + error.what());
        userParams_ = std::move(saved);
        return;
    } catch (...) {
        platform::print("brindlestat: the global properties callback failed");
        userParams_ = std::move(saved);
        return;
    }
    if (!userParams_.is_object()) {
        platform::print(
            "brindlestat: the global properties callback left parameters that are not a map; "
            "they are restored");
        userParams_ = std::move(saved);
    }
}

nlohmann::json QVStats::userParams() const {
    std::lock_guard lock(lockForGlobalData);
    return userParams_;
}

QVStats::Headers QVStats::userHeaders() const {
    std::lock_guard lock(lockForGlobalData);
    return userHeaders_;
}

void QVStats::setKeyedSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(lockForGlobalData);
    userParams_[key] = value;
}

std::optional<std::string> QVStats::keyedSetting(const std::string& key) const {
    std::lock_guard lock(lockForGlobalData);
    // Only string values are returned; a key holding a number or an object gives nullopt.
    const auto it = userParams_.find(key);
    if (it == userParams_.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// ----- device facts

std::string QVStats::UUID() {
    return deviceProperties_.deviceIdentifier();
}

nlohmann::json QVStats::sdkParaDict() {
    nlohmann::json props = deviceProperties_.collected(appKey(), sysVersion());
    std::lock_guard lock(lockForCollectedProps);
    // With no signed-in user, userid is the text "null".
    props["userid"] = userId_ ? *userId_ : std::string("null");
    return props;
}

nlohmann::json QVStats::commonParaDic() {
    const auto screen = services_.device->screenSize();
    nlohmann::json common = nlohmann::json::object();
    common["model"] = model();
    common["mid"] = sysVersion();
    common["version"] = services_.mainBundle ? services_.mainBundle->shortVersionString().value_or("") : "";
    common["vendor"] = "appstore";
    common["method"] = "batchLog";
    // Each side of the screen size is truncated before the two are joined with "x".
    common["screen"] =
        std::to_string(truncated(screen.width)) + "x" + std::to_string(truncated(screen.height));
    const nlohmann::json params = userParams();
    // User parameters are copied after the fixed keys and replace any with the same name,
    // including model and version.
    for (const auto& [key, value] : params.items()) {
        common[key] = value;
    }
    // When the parameters carry a deviceid, it is also sent as imei.
    if (const auto it = common.find("deviceid"); it != common.end()) {
        common["imei"] = *it;
    }
    return common;
}

// ----- properties

#define BRINDLESTAT_LOCKED_PROPERTY(Type, getter, setter, member) \
    Type QVStats::getter() const {                                \
        std::lock_guard lock(lockForProperties_);                 \
        return member;                                            \
    }                                                             \
    void QVStats::setter(Type value) {                            \
        std::lock_guard lock(lockForProperties_);                 \
        member = std::move(value);                                \
    }

// Each getter returns a copy taken under lockForProperties_, and each setter moves the new value
// in under the same lock.
BRINDLESTAT_LOCKED_PROPERTY(std::optional<std::string>, macID, setMacID, macID_)
BRINDLESTAT_LOCKED_PROPERTY(std::string, sysVersion, setSysVersion, sysVersion_)
BRINDLESTAT_LOCKED_PROPERTY(std::string, model, setModel, model_)
BRINDLESTAT_LOCKED_PROPERTY(std::string, phoneVersion, setPhoneVersion, phoneVersion_)
BRINDLESTAT_LOCKED_PROPERTY(QVStats::GlobalPropsCallback, updateGlobalPropsCallback,
                            setUpdateGlobalPropsCallback, updateGlobalPropsCallback_)
BRINDLESTAT_LOCKED_PROPERTY(std::optional<std::string>, source, setSource, source_)
BRINDLESTAT_LOCKED_PROPERTY(std::string, receiverUrl, setReceiverUrl, receiverUrl_)
BRINDLESTAT_LOCKED_PROPERTY(std::optional<std::string>, appKey, setAppKey, appKey_)
BRINDLESTAT_LOCKED_PROPERTY(std::optional<nlohmann::json>, globalParams, setGlobalParams, globalParams_)
BRINDLESTAT_LOCKED_PROPERTY(std::optional<QVStats::Headers>, globalHeaders, setGlobalHeaders, globalHeaders_)

#undef BRINDLESTAT_LOCKED_PROPERTY

std::shared_ptr<platform::SerialQueue> QVStats::postQueue() const {
    // Read under the lock because setPostQueue can swap the queue from another thread.
    std::lock_guard lock(lockForProperties_);
    return postQueue_;
}

void QVStats::setPostQueue(std::shared_ptr<platform::SerialQueue> queue) {
    // A null queue is ignored, so postQueue_ never becomes empty.
    if (!queue) {
        return;
    }
    std::shared_ptr<platform::SerialQueue> previous;
    {
        std::lock_guard lock(lockForProperties_);
        previous = std::exchange(postQueue_, std::move(queue));
    }
    // The old queue is drained outside the lock, because its tasks call postQueue(), which takes
    // the same lock.
    previous->drain();
}

}  // namespace brindlestat
