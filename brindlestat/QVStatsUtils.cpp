/*
 * Helpers with no state of their own beyond the installed alert presenter: percent escaping and
 * unescaping, reachability and radio-technology names read from the platform services, the local
 * date, JSON text, event id inference with a debug warning, the call stack, and cutting UTF-8
 * text. The overloads without arguments read platform::services() and pass its reachability or
 * device to the overloads that take one, so the logic can also run on a given object. The alert
 * presenter lives in a function-local static guarded by its own mutex.
 */
#include "brindlestat/QVStatsUtils.h"

#include <execinfo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "Platform/Console.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/UrlLoading.h"
#include "brindlestat/QVStats.h"

namespace brindlestat {

namespace {

// Value of one hexadecimal digit in either case, or -1, which the decoder tests to refuse a "%"
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Function-local statics are built on first use, so no static-initialisation order across files
// matters; this mutex guards only the presenter.
std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

QVStatsUtils::AlertPresenter& presenter() {
    static QVStatsUtils::AlertPresenter installed;
    return installed;
}

bool sharedClientInDebugMode() {
    // A null instance means there is no client yet, which counts as not debugging.
    const auto client = QVStats::existingInstance();
    return client && client->debugMode();
}

}  // namespace

std::string QVStatsUtils::encodeToPercentEscapeString(const std::string& text) {
    return platform::percentEncode(text);
}

std::string QVStatsUtils::decodeFromPercentEscapeString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A "+" turns into a space before escapes are looked at, so "%2B" still decodes to "+":
    // "a%2Bb+c" gives "a+b c". A "%" not followed by two hex digits, as in "%G1" or a trailing
    // "%4", is kept as it stands.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Two digits make one byte: "%C3" gives 12*16+3 = 195.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool QVStatsUtils::connected(const platform::Reachability& reachability) {
    // Any other status, not-reachable included, counts as not connected.
    const auto status = reachability.status();
    return status == platform::ReachabilityStatus::ViaWiFi || status == platform::ReachabilityStatus::ViaWWAN;
}

bool QVStatsUtils::connected() {
    return connected(*platform::services().reachability);
}

bool QVStatsUtils::WIFIConnected(const platform::Reachability& reachability) {
    return reachability.status() == platform::ReachabilityStatus::ViaWiFi;
}

bool QVStatsUtils::WIFIConnected() {
    return WIFIConnected(*platform::services().reachability);
}

std::string QVStatsUtils::getToday() {
    using namespace std::chrono;
    const auto& services = platform::services();
    const auto now = services.clock->now();
    // The device's UTC offset for this moment shifts the clock to local time before it is floored
    // to a day.
    const auto local = now + seconds(services.device->utcOffsetSeconds(now));
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    // The week-based year is the year of the Saturday that ends the date's week.
    const weekday wd{day};
    // c_encoding counts Sunday as 0, so adding 6 minus it reaches the Saturday: for Sunday 29
    // December 2024 that is 4 January 2025, giving "2025-12-29", because month and day still come
    // from the date itself.
    const year_month_day weekEnd{day + days(6 - static_cast<int>(wd.c_encoding()))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(weekEnd.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string QVStatsUtils::stringify(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json QVStatsUtils::parseObject(const std::string& text) {
    auto value = platform::parseJson(text);
    return value.is_discarded() ? nlohmann::json() : value;
}

std::string QVStatsUtils::extractEventId(const nlohmann::json& map) {
    if (map.is_object()) {
        // Keys are tried in this order and the first present wins; a value that is not a string is
        // written as JSON text, so {"click":3} gives "click_3" and {"show":"home"} gives
        // "show_home".
        for (const char* key : {"action", "click", "show", "other", "actionName"}) {
            const auto it = map.find(key);
            if (it != map.end()) {
                return std::string(key) + "_" + (it->is_string() ? it->get<std::string>() : stringify(*it));
            }
        }
    }
    // Only a client in debug mode warns, by alert and by console with the call stack; otherwise a
    // non-object or a map without these keys quietly yields "unknown".
    if (sharedClientInDebugMode()) {
        msgbox("warn: 无法推断event_id! 详情见NSLog输出");
        platform::print("warn: 无法推断event_id! call stack:\n" + callStack());
    }
    return "unknown";
}

void QVStatsUtils::setAlertPresenter(AlertPresenter installed) {
    std::lock_guard lock(presenterMutex());
    presenter() = std::move(installed);
}

void QVStatsUtils::msgbox(const std::string& message) {
    AlertPresenter show;
    {
        std::lock_guard lock(presenterMutex());
        // The presenter is copied out and called after the lock is released, so a presenter that
        // itself calls setAlertPresenter or msgbox does not block on this mutex.
        show = presenter();
    }
    if (show) {
        show("brindlestat SDK", message, "OK");
    } else {
        platform::print("brindlestat SDK: " + message);
    }
}

std::string QVStatsUtils::netConnType(const platform::Reachability& reachability) {
    switch (reachability.status()) {
        case platform::ReachabilityStatus::NotReachable:
            return "no_network";
        case platform::ReachabilityStatus::ViaWiFi:
            return "WIFI";
        case platform::ReachabilityStatus::ViaWWAN:
            break;
        default:
            return "unknown";
    }
    // Only a cellular connection reads the radio technology. The platform's prefix is removed
    // first, so "CTRadioAccessTechnologyLTE" becomes "LTE" and gives "4G"; an empty or unlisted
    // name gives "unknown".
    static const std::string kPrefix = "CTRadioAccessTechnology";
    std::string technology = reachability.radioTechnology();
    if (technology.rfind(kPrefix, 0) == 0) {
        technology.erase(0, kPrefix.size());
    }
    static const std::set<std::string> k2G{"GPRS", "Edge", "CDMA1x"};
    static const std::set<std::string> k3G{"WCDMA",        "HSDPA",        "HSUPA", "CDMAEVDORev0",
                                           "CDMAEVDORevA", "CDMAEVDORevB", "eHRPD"};
    if (k2G.count(technology) != 0) {
        return "2G";
    }
    if (k3G.count(technology) != 0) {
        return "3G";
    }
    return technology == "LTE" ? "4G" : "unknown";
}

std::string QVStatsUtils::netConnType() {
    return netConnType(*platform::services().reachability);
}

std::string QVStatsUtils::callStack() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // backtrace_symbols returns one malloc'd block holding all the strings, which the deleter
    // frees once; when it returns null, each frame is written as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string text;
    for (int i = 1; i < count; ++i) {  // without this function's own frame
        text += symbols ? symbols.get()[i] : "?";
        text += '\n';
    }
    return text;
}

std::string QVStatsUtils::cutAtCharacter(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[maxBytes] exists because the text is longer than maxBytes. For "aé" (61 C3 A9) with
    // maxBytes 2, text[2] is the continuation byte A9, so the end moves back to 1 and "a" is
    // returned.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that crosses the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace brindlestat
