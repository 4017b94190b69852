/*
 * Implements the Device date helpers and a UUID generator. formatDate and parseDate convert
 * between time points and pattern text with integer civil-calendar arithmetic, reaching the device
 * zone only through the virtual utcOffsetSeconds: formatting shifts UTC milliseconds by the offset
 * and splits them into fields, and parsing builds local milliseconds from fields and subtracts the
 * offset. randomUuid fills sixteen bytes from the kernel generator and stamps the version and
 * variant bits.
 */
#include "Platform/Device.h"

#include <sys/random.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace platform {

namespace {

// Broken-down civil time; the defaults are what parseDate keeps for any field its pattern lacks,
// so a pattern without a year yields 1970.
struct Fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(int y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls last and January and February belong to
    // the previous year. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

Fields civilFromMillis(long long ms) {
    Fields f;
    // Floors toward negative infinity so rest stays in 0..86399999; -1 ms gives days -1 and rest
    // 86399999, which is 23:59:59.999 on 1969-12-31.
    long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    long long rest = ms - days * 86400000;
    f.hour = static_cast<int>(rest / 3600000);
    f.minute = static_cast<int>(rest / 60000 % 60);
    f.second = static_cast<int>(rest / 1000 % 60);
    f.millisecond = static_cast<int>(rest % 1000);
    // The inverse of daysFromCivil: it rebases to the March-based count, then recovers the
    // 400-year cycle, the year in the cycle, the day of the year and the month.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2));
    return f;
}

// Zero-pads to width digits; a wider value is printed in full, so padded(2024, 2) is "2024".
std::string padded(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

}  // namespace

std::string Device::formatDate(std::chrono::system_clock::time_point when, const std::string& pattern) const {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() +
        static_cast<long long>(utcOffsetSeconds(when)) * 1000;
    const Fields f = civilFromMillis(ms);
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // Text between single quotes is copied verbatim; an unterminated quote copies the rest of
        // the pattern, and an empty pair adds nothing.
        if (c == '\'') {
            const auto end = pattern.find('\'', i + 1);
            out += pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? pattern.size() : end + 1;
            continue;
        }
        // n is the run length of the same letter, which sets the width: "MM" pads month 3 to "03",
        // while "M" prints "3".
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) {
            ++n;
        }
        switch (c) {
            case 'y':
                // Only "yy" truncates, so 2024 gives "24"; any other run pads the full year to
                // that width.
                out += n == 2 ? padded(f.year % 100, 2) : padded(f.year, static_cast<int>(n));
                break;
            case 'M':
                out += padded(f.month, static_cast<int>(n));
                break;
            case 'd':
                out += padded(f.day, static_cast<int>(n));
                break;
            case 'H':
                out += padded(f.hour, static_cast<int>(n));
                break;
            case 'h':
                out += padded(f.hour % 12 == 0 ? 12 : f.hour % 12, static_cast<int>(n));
                break;
            case 'm':
                out += padded(f.minute, static_cast<int>(n));
                break;
            case 's':
                out += padded(f.second, static_cast<int>(n));
                break;
            case 'S':
                // Fraction digits: the milliseconds are padded to three and cut to n, so 45 ms
                // under "SS" gives "04".
                out += padded(f.millisecond, 3).substr(0, n);
                break;
            case 'a':
                out += f.hour < 12 ? "AM" : "PM";
                break;
            case 'Z': {
                const long off = utcOffsetSeconds(when);
                // An offset of -19800 s prints "-0530": 19800/3600 is 5 hours and 19800/60%60 is
                // 30 minutes.
                out += (off < 0 ? "-" : "+") + padded(static_cast<int>(std::labs(off) / 3600), 2) +
                       padded(static_cast<int>(std::labs(off) / 60 % 60), 2);
                break;
            }
            default:
                // Any other character, letters included, is copied as many times as it repeats.
                out.append(n, c);
                break;
        }
        i += n;
    }
    return out;
}

std::optional<std::chrono::system_clock::time_point> Device::parseDate(const std::string& text,
                                                                       const std::string& pattern) const {
    Fields f;
    std::size_t t = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) {
            ++n;
        }
        // target points at the Fields member this run fills; a null target means the run is
        // matched literally against the text.
        int* target = nullptr;
        switch (c) {
            case 'y':
                target = &f.year;
                break;
            case 'M':
                target = &f.month;
                break;
            case 'd':
                target = &f.day;
                break;
            case 'H':
                target = &f.hour;
                break;
            case 'm':
                target = &f.minute;
                break;
            case 's':
                target = &f.second;
                break;
            case 'S':
                target = &f.millisecond;
                break;
            default:
                break;
        }
        if (target != nullptr) {
            std::size_t digits = 0;
            int value = 0;
            while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t])) &&
                   digits < std::max<std::size_t>(n, c == 'y' && n == 4 ? 4 : n)) {
                value = value * 10 + (text[t] - '0');
                ++t;
                ++digits;
            }
            // At most n digits are read; a multi-letter run other than a year must supply exactly
            // n of them, while "yyyy" accepts 1 to 4.
            if (digits == 0 || (n > 1 && digits != n && c != 'y')) {
                return std::nullopt;
            }
            // Fraction digits are scaled to milliseconds: "5" becomes 500 and "45" becomes 450.
            if (c == 'S') {
                for (std::size_t k = digits; k < 3; ++k) {
                    value *= 10;
                }
            }
            *target = value;
        } else {
            // Pattern characters without a field, including 'a', 'h' and 'Z', must appear in the
            // text exactly as written.
            for (std::size_t k = 0; k < n; ++k, ++t) {
                if (t >= text.size() || text[t] != c) {
                    return std::nullopt;
                }
            }
        }
        i += n;
    }
    // Trailing text fails the parse; the day is checked only against 1..31, not the month's
    // length, and a second of 60 passes.
    if (t != text.size() || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 ||
        f.minute > 59 || f.second > 60) {
        return std::nullopt;
    }
    const long long localMs =
        (daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400LL +
         f.hour * 3600LL + f.minute * 60LL + f.second) *
            1000LL +
        f.millisecond;
    auto guess = std::chrono::system_clock::time_point(std::chrono::milliseconds(localMs));
    // Local time to UTC: subtract the offset in force at that moment.
    guess -= std::chrono::seconds(utcOffsetSeconds(guess));
    return guess;
}

namespace {

// Fills `bytes` from the kernel's generator (the one behind /dev/urandom, seeded at boot). A process
// keeps no generator state of its own, so a forked or restored copy draws different values.
void fillFromSystem(unsigned char* bytes, std::size_t size) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop continues from
    // done until the buffer is full or another error stops it.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done < size) {
        // A kernel without getrandom: the same generator through its device file.
        std::random_device device("/dev/urandom");
        for (; done < size; ++done) {
            bytes[done] = static_cast<unsigned char>(device());
        }
    }
}

}  // namespace

std::string randomUuid() {
    unsigned char bytes[16];
    fillFromSystem(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return out;
}

}  // namespace platform
