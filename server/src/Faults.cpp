/*
 * Turns an operator's JSON request into a fault to set or clear, keeps the active faults in a
 * mutex-guarded list, and picks the fault for each incoming request. parseFaultChange checks every
 * field and returns either a FaultChange or an error text. FaultTable::apply then replaces any
 * entry for the same path and method. take chooses the most specific match and counts down its
 * uses. list reports the table using the field names the parser accepts.
 */
#include "Faults.h"

#include "Ids.h"

namespace refserver {

using nlohmann::json;

namespace {

// Upper bound for "delayMs": 120000 ms, which is two minutes.
constexpr int kMaxDelayMs = 120000;
// Upper bound for "bodyBytes": 1 << 20 = 1048576 bytes.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Prefix match on whole segments: "/api" matches "/api" and "/api/x" but not "/apix", while
// "/api/" matches "/api/x". faultPath must not be empty because back() is read; parseFaultChange
// only admits paths that start with "/".
bool pathMatches(std::string_view faultPath, std::string_view path) {
    if (path == faultPath) {
        return true;
    }
    return path.size() > faultPath.size() && path.substr(0, faultPath.size()) == faultPath &&
           (path[faultPath.size()] == '/' || faultPath.back() == '/');
}

// Inverse of faultModeName. "off" is not a mode; the caller handles it before this lookup.
std::optional<FaultMode> modeFromName(std::string_view name) {
    if (name == "delay") {
        return FaultMode::Delay;
    }
    if (name == "status500") {
        return FaultMode::Status500;
    }
    if (name == "badContentType") {
        return FaultMode::BadContentType;
    }
    if (name == "notJson") {
        return FaultMode::NotJson;
    }
    if (name == "codeNonZero") {
        return FaultMode::CodeNonZero;
    }
    if (name == "drop") {
        return FaultMode::Drop;
    }
    return std::nullopt;
}

}  // namespace

std::string_view faultModeName(FaultMode mode) {
    switch (mode) {
        case FaultMode::Delay:
            return "delay";
        case FaultMode::Status500:
            return "status500";
        case FaultMode::BadContentType:
            return "badContentType";
        case FaultMode::NotJson:
            return "notJson";
        case FaultMode::CodeNonZero:
            return "codeNonZero";
        case FaultMode::Drop:
            return "drop";
    }
    // Reached only for a value outside the enum.
    return "delay";
}

std::variant<FaultChange, std::string> parseFaultChange(const json& body) {
    if (!body.is_object()) {
        return std::string("the body must be a JSON object");
    }
    FaultChange change;
    if (!body.contains("path") || !body["path"].is_string()) {
        return std::string("\"path\" must be a text");
    }
    change.path = body["path"].get<std::string>();
    // Only "/admin" itself and paths under "/admin/" are refused, so "/administrator" is accepted.
    if (change.path.empty() || change.path.front() != '/' || !isPlainText(change.path, 512) ||
        change.path.substr(0, 7) == "/admin/" || change.path == "/admin") {
        return std::string("\"path\" must be an absolute path outside /admin");
    }
    if (body.contains("method")) {
        if (!body["method"].is_string()) {
            return std::string("\"method\" must be a text");
        }
        change.method = body["method"].get<std::string>();
        if (change.method != "GET" && change.method != "POST" && change.method != "DELETE") {
            return std::string("\"method\" must be GET, POST or DELETE");
        }
    }
    if (!body.contains("mode") || !body["mode"].is_string()) {
        return std::string("\"mode\" must be a text");
    }
    const std::string modeName = body["mode"].get<std::string>();
    // Mode "off" returns a change without a fault, so apply only deletes the entry for this path
    // and method. No other field is checked in that case.
    if (modeName == "off") {
        return change;
    }
    const auto mode = modeFromName(modeName);
    if (!mode) {
        return "unknown mode \"" + modeName + "\"";
    }
    Fault fault;
    fault.path = change.path;
    fault.method = change.method;
    fault.mode = *mode;
    // Leaves `out` untouched when the key is absent, so the Fault defaults stay. The range is
    // checked on the 64-bit value before narrowing to int, so 3000000000 is refused instead of
    // wrapping.
    auto readInt = [&](const char* key, int low, int high, int& out) -> std::optional<std::string> {
        if (!body.contains(key)) {
            return std::nullopt;
        }
        if (!body[key].is_number_integer() || body[key].get<std::int64_t>() < low ||
            body[key].get<std::int64_t>() > high) {
            return "\"" + std::string(key) + "\" must be an integer from " + std::to_string(low) + " to " +
                   std::to_string(high);
        }
        out = body[key].get<int>();
        return std::nullopt;
    };
    // The size is read through an int because readInt writes ints. It starts at the default of
    // 10000.
    int bodyBytes = static_cast<int>(fault.bodyBytes);
    if (auto error = readInt("delayMs", 0, kMaxDelayMs, fault.delayMs)) {
        return *error;
    }
    if (auto error = readInt("code", -1000000, 1000000, fault.code)) {
        return *error;
    }
    // "times" fills remaining. Without it, remaining stays -1 and the fault lasts until it is
    // turned off.
    if (auto error = readInt("times", 1, 1000000, fault.remaining)) {
        return *error;
    }
    if (auto error = readInt("bodyBytes", 0, static_cast<int>(kMaxBodyBytes), bodyBytes)) {
        return *error;
    }
    fault.bodyBytes = static_cast<std::size_t>(bodyBytes);
    // The default code is 1, so only an explicit 0 is refused.
    if (fault.mode == FaultMode::CodeNonZero && fault.code == 0) {
        return std::string("\"code\" must not be 0 for codeNonZero");
    }
    change.fault = fault;
    return change;
}

// At most one entry exists per path and method pair: the old one is dropped first, then the new
// one is appended. An empty method is a key of its own, so clearing it leaves method-specific
// entries in place.
void FaultTable::apply(const FaultChange& change) {
    std::lock_guard lock(mutex_);
    std::erase_if(faults_,
                  [&](const Fault& f) { return f.path == change.path && f.method == change.method; });
    if (change.fault) {
        faults_.push_back(*change.fault);
    }
}

void FaultTable::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultTable::take(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex_);
    if (faults_.empty()) {
        return std::nullopt;
    }
    // A fault for the exact method wins over one for every method.
    auto best = faults_.end();
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!pathMatches(it->path, path) || (!it->method.empty() && it->method != method)) {
            continue;
        }
        // A method-specific entry beats an any-method entry whatever their paths. Within the same
        // kind, the longer path wins and ties keep the earliest entry. For example, GET "/" beats
        // any-method "/api/x" for GET /api/x.
        if (best == faults_.end() || (best->method.empty() && !it->method.empty()) ||
            (best->method.empty() == it->method.empty() && it->path.size() > best->path.size())) {
            best = it;
        }
    }
    if (best == faults_.end()) {
        return std::nullopt;
    }
    // The copy is taken before the count-down, so its remaining still includes this use. An entry
    // with remaining -1 never counts down; one that reaches 0 is removed.
    Fault fault = *best;
    if (best->remaining > 0 && --best->remaining == 0) {
        faults_.erase(best);
    }
    return fault;
}

json FaultTable::list() const {
    std::lock_guard lock(mutex_);
    json rows = json::array();
    for (const auto& f : faults_) {
        json row = {{"path", f.path},
                    {"mode", faultModeName(f.mode)},
                    {"delayMs", f.delayMs},
                    {"code", f.code},
                    {"bodyBytes", f.bodyBytes}};
        // "method" and "times" are omitted for faults that apply to every method or never run out,
        // matching the fields the parser accepts.
        if (!f.method.empty()) {
            row["method"] = f.method;
        }
        if (f.remaining > 0) {
            row["times"] = f.remaining;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace refserver
