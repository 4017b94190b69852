/*
 * Keeps the identity values sent with every upload and turns captured events into upload
 * parameters. One mutex guards the identity values, the network-type provider and the
 * additional-parameter map. The static helpers take no lock: they check an event's content map,
 * split events into groups of three, and write a group's content maps as one compact JSON array.
 * parameterDicFromEvents puts those together: the additional parameters go first, then the fixed
 * keys, each set in place when the key already exists.
 */
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"

#include <algorithm>

#include "QVRequestMonitor/SharedStateReset.h"

namespace qvmonitor {

namespace {

// Sets `key` to `value`: in place when the key is there already, at the end otherwise.
void put(UploadParameters& parameters, const std::string& key, std::string value) {
    // A linear search keeps insertion order, so a key set again keeps its first position; for
    // example, an additional "vendor" entry is overwritten with "Appstore" but stays where it was.
    const auto it =
        std::find_if(parameters.begin(), parameters.end(), [&](const auto& p) { return p.first == key; });
    if (it != parameters.end()) {
        it->second = std::move(value);
    } else {
        parameters.emplace_back(key, std::move(value));
    }
}

}  // namespace

std::string compactJson(const nlohmann::json& value) {
    // An indent of -1 writes no whitespace. Passing false keeps non-ASCII text as UTF-8 rather
    // than escaping it. The replace handler stops dump from throwing on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QVRequestMonitorSerialization& QVRequestMonitorSerialization::shared() {
    registerSharedStateReset();
    static QVRequestMonitorSerialization instance;
    return instance;
}

void QVRequestMonitorSerialization::setDeviceid(std::string value) {
    std::lock_guard lock(mutex_);
    deviceid_ = std::move(value);
}
void QVRequestMonitorSerialization::setIdfa(std::string value) {
    std::lock_guard lock(mutex_);
    idfa_ = std::move(value);
}
void QVRequestMonitorSerialization::setMid(std::string value) {
    std::lock_guard lock(mutex_);
    mid_ = std::move(value);
}
void QVRequestMonitorSerialization::setKeyfrom(std::string value) {
    std::lock_guard lock(mutex_);
    keyfrom_ = std::move(value);
}
void QVRequestMonitorSerialization::setProduct(std::string value) {
    std::lock_guard lock(mutex_);
    product_ = std::move(value);
}
void QVRequestMonitorSerialization::setModel(std::string value) {
    std::lock_guard lock(mutex_);
    model_ = std::move(value);
}
void QVRequestMonitorSerialization::setUserid(std::string value) {
    std::lock_guard lock(mutex_);
    userid_ = std::move(value);
}
void QVRequestMonitorSerialization::setNetworkType(NetworkTypeProvider provider) {
    std::lock_guard lock(mutex_);
    networkType_ = std::move(provider);
}

void QVRequestMonitorSerialization::setAdditionalParam(const std::string& value, const std::string& key) {
    // Checked before locking, so an empty key never touches the map.
    if (key.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (value.empty()) {
        addtionalParams_.erase(key);
    } else {
        addtionalParams_[key] = value;
    }
}

std::optional<std::string> QVRequestMonitorSerialization::deviceid() const {
    std::lock_guard lock(mutex_);
    return deviceid_;
}
std::optional<std::string> QVRequestMonitorSerialization::idfa() const {
    std::lock_guard lock(mutex_);
    return idfa_;
}
std::optional<std::string> QVRequestMonitorSerialization::mid() const {
    std::lock_guard lock(mutex_);
    return mid_;
}
std::optional<std::string> QVRequestMonitorSerialization::keyfrom() const {
    std::lock_guard lock(mutex_);
    return keyfrom_;
}
std::optional<std::string> QVRequestMonitorSerialization::product() const {
    std::lock_guard lock(mutex_);
    return product_;
}
std::optional<std::string> QVRequestMonitorSerialization::model() const {
    std::lock_guard lock(mutex_);
    return model_;
}
std::optional<std::string> QVRequestMonitorSerialization::userid() const {
    std::lock_guard lock(mutex_);
    return userid_;
}
std::map<std::string, std::string> QVRequestMonitorSerialization::addtionalParams() const {
    std::lock_guard lock(mutex_);
    return addtionalParams_;
}

std::string QVRequestMonitorSerialization::networkTypeText() const {
    // The provider is copied under the lock and called after the lock is released. A provider that
    // calls back into this object would otherwise deadlock, because std::mutex is not recursive.
    NetworkTypeProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = networkType_;
    }
    if (!provider) {
        return {};
    }
    return provider().value_or("");
}

bool QVRequestMonitorSerialization::verifyAttributes(const nlohmann::json& attributes) {
    if (!attributes.is_object()) {
        return false;
    }
    // Presence only; the types and values of these keys are checked by rejectionReason.
    for (const char* key : {"api", "responseTime", "startTime", "result"}) {
        if (!attributes.contains(key)) {
            return false;
        }
    }
    return true;
}

std::vector<std::vector<QVRequestMonitorEvent>> QVRequestMonitorSerialization::groupedEvents(
    const std::vector<QVRequestMonitorEvent>& events) {
    // Example with 7 events: i takes 0, 3 and 6, giving ranges [0,3), [3,6) and [6,7). No events
    // gives no groups.
    constexpr std::size_t kGroupSize = 3;
    std::vector<std::vector<QVRequestMonitorEvent>> groups;
    for (std::size_t i = 0; i < events.size(); i += kGroupSize) {
        const auto end = std::min(events.size(), i + kGroupSize);
        groups.emplace_back(events.begin() + static_cast<std::ptrdiff_t>(i),
                            events.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return groups;
}

std::optional<std::string> QVRequestMonitorSerialization::serializedContentFromEvents(
    const std::vector<QVRequestMonitorEvent>& events) {
    // parameterDicFromEvents depends on this: an empty group yields no parameters, so its later
    // events.front() is never reached on an empty vector.
    if (events.empty()) {
        return std::nullopt;
    }
    auto list = nlohmann::json::array();
    for (const auto& event : events) {
        list.push_back(event.content);
    }
    return compactJson(list);
}

UploadParameters QVRequestMonitorSerialization::parameterDicFromEvents(
    const std::vector<QVRequestMonitorEvent>& events) const {
    const auto batchLog = serializedContentFromEvents(events);
    if (!batchLog) {
        return {};
    }
    UploadParameters parameters;
    // The lock is taken only after serializing, which reads no member state.
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : addtionalParams_) {
        put(parameters, key, value);
    }
    // These keys come after the additional parameters, so an additional parameter with the same
    // name gets this value but keeps its earlier position.
    put(parameters, "batchLog", *batchLog);
    put(parameters, "vendor", "Appstore");
    put(parameters, "deviceid", deviceid_.value_or(""));
    put(parameters, "idfa", idfa_.value_or(""));
    put(parameters, "product", product_.value_or(""));
    // mid, keyfrom and model come from the group's first event, not from the values stored here.
    // Differing values in the group's later events are not sent.
    const auto& first = events.front();
    put(parameters, "mid", first.mid);
    put(parameters, "keyfrom", first.keyfrom);
    put(parameters, "model", first.model);
    return parameters;
}

void QVRequestMonitorSerialization::reset() {
    std::lock_guard lock(mutex_);
    deviceid_.reset();
    idfa_.reset();
    mid_.reset();
    keyfrom_.reset();
    product_.reset();
    model_.reset();
    userid_.reset();
    // After this, networkTypeText returns "" until a new provider is set.
    networkType_ = nullptr;
    addtionalParams_.clear();
}

// Checks run in a fixed order and the first failure is the one reported.
std::optional<std::string> QVRequestMonitorSerialization::rejectionReason(const nlohmann::json& content) {
    if (!content.is_object()) {
        return "the event is not a map";
    }
    const auto api = content.find("api");
    if (api == content.end() || !api->is_string() || api->get_ref<const std::string&>().empty()) {
        return "\"api\" is not a non-empty text";
    }
    for (const char* key : {"responseTime", "startTime"}) {
        const auto it = content.find(key);
        if (it == content.end() ||
            !(it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0))) {
            return "\"" + std::string(key) + "\" is not an unsigned integer";
        }
    }
    const auto result = content.find("result");
    if (result == content.end() || !result->is_string() ||
        (*result != "Succeed" && *result != "Failed" && *result != "Timeout")) {
        return "\"result\" is not Succeed, Failed or Timeout";
    }
    // "network" is required here even though verifyAttributes does not ask for it.
    const auto network = content.find("network");
    if (network == content.end() || !network->is_string()) {
        return "\"network\" is not a text";
    }
    // These keys are optional; each one is checked only when present, and then it must be text.
    for (const char* key : {"httpCode", "failMessage", "userInfo"}) {
        const auto it = content.find(key);
        if (it != content.end() && !it->is_string()) {
            return "\"" + std::string(key) + "\" is not a text";
        }
    }
    return std::nullopt;
}

}  // namespace qvmonitor
