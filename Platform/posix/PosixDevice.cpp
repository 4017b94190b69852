/*
 * Answers device queries from the running system: kernel release and machine type come from uname,
 * hardware vendor and product from the DMI files, and locale and languages from environment
 * variables. Identifiers are UUIDs kept in files under the configured directories and created
 * under a mutex on first use. The tracking answer is also a one-line file, and
 * requestTrackingAuthorization writes it once from the configured answer.
 */
#include "Platform/posix/PosixDevice.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "Platform/Storage.h"

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

// Returns the text up to the first newline, with trailing spaces and carriage returns removed; an
// unreadable file gives empty, which callers treat as absent.
std::string firstLine(const fs::path& file) {
    const auto text = readFile(file);
    if (!text) {
        return {};
    }
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Eight, four, four, four and twelve hexadecimal digits joined by dashes. Kept out of line: knowing
// the length at the call site makes GCC 12 warn wrongly about the string's copy.
[[gnu::noinline]] bool looksLikeUuid(std::string_view text) {
    // Example: "123e4567-e89b-12d3-a456-426614174000" has 36 characters with dashes at 8, 13, 18
    // and 23, so it passes.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-') || (!dash && !std::isxdigit(static_cast<unsigned char>(text[i])))) {
            return false;
        }
    }
    return true;
}

std::string environmentLocale() {
    // Checked with LC_ALL first; an empty variable is skipped as if unset, and "C" is the
    // fallback.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return "C";
}

}  // namespace

std::string languageTagFromLocale(const std::string& posixLocale) {
    // Codeset and modifier are cut: "de_DE.UTF-8@euro" -> "de_DE" -> "de-DE", and a bare "fr"
    // stays "fr".
    std::string base = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") {
        return "en-US";
    }
    for (auto& c : base) {
        if (c == '_') {
            c = '-';
        }
    }
    return base;
}

PosixDevice::PosixDevice(DeviceOptions options) : options_(std::move(options)) {}

std::string PosixDevice::systemVersion() const {
    struct utsname u {};
    if (::uname(&u) != 0) {
        return {};
    }
    std::string release = u.release;
    // Keeps the part before the first dash; a release with no dash is returned whole.
    return release.substr(0, release.find('-'));
}

std::string PosixDevice::modelIdentifier() const {
    // The desktop's hardware identifier stands in for the phone's model identifier.
    auto vendor = firstLine("/sys/class/dmi/id/sys_vendor");
    auto product = firstLine("/sys/class/dmi/id/product_name");
    // Vendor and product are joined by a comma even when one is empty; only both empty gives
    // "Desktop". Spaces become underscores before the machine type is appended, as in
    // "Desktop,x86_64".
    std::string id = vendor.empty() && product.empty() ? std::string("Desktop") : vendor + "," + product;
    for (auto& c : id) {
        if (c == ' ') {
            c = '_';
        }
    }
    struct utsname u {};
    if (::uname(&u) == 0) {
        id += std::string(",") + u.machine;
    }
    return id;
}

std::string PosixDevice::marketingName() const {
    auto product = firstLine("/sys/class/dmi/id/product_name");
    return product.empty() ? "Linux Desktop" : product;
}

std::string PosixDevice::persistentId(const fs::path& file) const {
    // The mutex keeps two callers from each finding no valid id and writing different ones. A
    // missing or malformed file gets a fresh UUID.
    std::lock_guard lock(mutex_);
    if (auto existing = firstLine(file); looksLikeUuid(existing)) {
        return existing;
    }
    auto fresh = randomUuid();
    writeFileAtomically(file, fresh + "\n");
    return fresh;
}

std::optional<std::string> PosixDevice::vendorIdentifier() const {
    if (options_.appDataDir.empty()) {
        return std::nullopt;
    }
    return persistentId(options_.appDataDir / "vendor-identifier");
}

std::string PosixDevice::advertisingIdentifier() const {
    // Without tracking authorization, or without a device folder, callers get the fixed zero
    // identifier and no file is created.
    if (trackingStatus() != TrackingStatus::Authorized || options_.deviceDir.empty()) {
        return kZeroAdvertisingIdentifier;
    }
    return persistentId(options_.deviceDir / "advertising-identifier");
}

TrackingStatus PosixDevice::trackingStatus() const {
    if (options_.deviceDir.empty()) {
        return TrackingStatus::NotDetermined;
    }
    const auto answer = firstLine(options_.deviceDir / "tracking-status");
    if (answer == "authorized") {
        return TrackingStatus::Authorized;
    }
    if (answer == "denied") {
        return TrackingStatus::Denied;
    }
    if (answer == "restricted") {
        return TrackingStatus::Restricted;
    }
    return TrackingStatus::NotDetermined;
}

void PosixDevice::requestTrackingAuthorization(std::function<void(TrackingStatus)> answer) {
    auto current = trackingStatus();
    // Asks only once, so a stored answer is returned as it is. Any configured answer other than
    // "authorized" or "restricted" is stored as "denied". The status is then re-read from the
    // file, so a failed write leaves NotDetermined.
    if (current == TrackingStatus::NotDetermined && !options_.deviceDir.empty()) {
        const auto& given = options_.trackingAnswer;
        const std::string stored = given == "authorized" || given == "restricted" ? given : "denied";
        writeFileAtomically(options_.deviceDir / "tracking-status", stored + "\n");
        current = trackingStatus();
    }
    answer(current);
}

std::vector<std::string> PosixDevice::preferredLanguages() const {
    std::vector<std::string> out;
    // LANGUAGE is a ':'-separated preference list; otherwise the locale's language.
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
        // "de_DE:en" gives "de-DE" then "en". Empty items from doubled or trailing colons are
        // skipped, and only an empty result falls back to the locale.
        std::string rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto item = rest.substr(0, colon);
            if (!item.empty()) {
                out.push_back(languageTagFromLocale(item));
            }
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        }
    }
    if (out.empty()) {
        out.push_back(languageTagFromLocale(environmentLocale()));
    }
    return out;
}

std::string PosixDevice::localeIdentifier() const {
    const auto locale = environmentLocale();
    const auto base = locale.substr(0, locale.find_first_of(".@"));
    // Same cut as languageTagFromLocale but keeps the underscore: "en_GB.UTF-8" -> "en_GB".
    return base.empty() || base == "C" || base == "POSIX" ? "en_US" : base;
}

std::optional<std::string> PosixDevice::regionCode() const {
    const auto id = localeIdentifier();
    const auto underscore = id.find('_');
    // "en_GB" -> "GB"; "fr" or a trailing underscore gives no region.
    if (underscore == std::string::npos || underscore + 1 >= id.size()) {
        return std::nullopt;
    }
    return id.substr(underscore + 1);
}

long PosixDevice::utcOffsetSeconds(std::chrono::system_clock::time_point when) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    // Seconds east of UTC at `when`, so a zone two hours ahead gives 7200.
    return local.tm_gmtoff;
}

std::string PosixDevice::timeZoneName() const {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_zone != nullptr ? local.tm_zone : "UTC";
}

}  // namespace platform::posix
