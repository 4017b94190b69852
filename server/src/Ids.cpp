/*
 * Produces random hexadecimal strings, SHA-256 digests and time-ordered task identifiers, and
 * checks the shape of identifiers, file names and client text. TaskIdGenerator keeps the last
 * millisecond it issued in an atomic, so resumeAfter and next may run on several threads at once.
 * resumeAfter only ever raises that value, and next always moves it forward.
 */
#include "Ids.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace refserver {

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0xa5 becomes "a5", so the output has two characters per
        // input byte.
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0f]);
    }
    return out;
}

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr std::size_t kTimeDigits = 12;
constexpr std::size_t kRandomDigits = 16;

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        // The system generator is the fallback when OpenSSL cannot seed itself.
        std::random_device device;
        for (auto& b : buffer) {
            // Each call yields an unsigned int, of which only the low byte is kept.
            b = static_cast<unsigned char>(device());
        }
    }
    return toHex(buffer.data(), buffer.size());
}

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        // An empty string signals that hashing failed; otherwise the 32-byte digest gives 64
        // digits.
        return {};
    }
    return toHex(digest.data(), length);
}

void TaskIdGenerator::resumeAfter(std::string_view newestId) {
    if (!isTaskId(newestId)) {
        return;
    }
    // The first twelve digits are the issuing millisecond. The loop raises last_ to it only when
    // it is newer, and a failed exchange reloads current so the comparison is retried against the
    // latest value.
    const std::int64_t issued = std::stoll(std::string(newestId.substr(0, kTimeDigits)), nullptr, 16);
    std::int64_t current = last_.load();
    while (issued > current && !last_.compare_exchange_weak(current, issued)) {
    }
}

std::string TaskIdGenerator::next(std::int64_t nowMs) {
    std::int64_t current = last_.load();
    std::int64_t chosen = 0;
    do {
        // Always at least one above the last value, so identifiers strictly increase even when two
        // calls share a millisecond or the clock steps back. With last 1000 and now 1000 the
        // result is 1001; with last 1000 and now 5000 it is 5000.
        chosen = std::max(nowMs, current + 1);
    } while (!last_.compare_exchange_weak(current, chosen));
    char prefix[kTimeDigits + 1];
    // Zero-padded to twelve digits (48 bits of milliseconds), so identifiers compare correctly as
    // strings.
    std::snprintf(prefix, sizeof prefix, "%012llx", static_cast<unsigned long long>(chosen));
    return std::string(prefix) + randomHex(kRandomDigits / 2);
}

bool isTaskId(std::string_view text) {
    return text.size() == kTimeDigits + kRandomDigits && std::all_of(text.begin(), text.end(), isLowerHex);
}

bool isFileName(std::string_view text) {
    constexpr std::string_view kSuffix = ".jpg";
    if (text.size() != 32 + kSuffix.size() || text.substr(32) != kSuffix) {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + 32, isLowerHex);
}

bool isSafeToken(std::string_view text, std::size_t maxLength) {
    // Dots are allowed inside a token, but a lone "." or ".." is refused, as is the empty string.
    if (text.empty() || text.size() > maxLength || text == "." || text == "..") {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == ':';
    });
}

bool isPlainText(std::string_view text, std::size_t maxLength) {
    if (text.size() > maxLength) {
        return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL are refused; bytes of 0x80 and above, as in UTF-8 text,
        // pass, and the empty string passes too.
        return u < 0x20 || u == 0x7f;
    });
}

}  // namespace refserver
