/*
 * Builds events. makeEventId draws a random UUID for each event, and eventWithAttributes checks
 * the attribute map, adds the current network type and copies the identity fields held by the
 * shared serialization at that moment.
 */
#include "QVRequestMonitor/QVRequestMonitorEvent.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

#include "QVRequestMonitor/QVRequestMonitorSerialization.h"

namespace qvmonitor {

std::string QVRequestMonitorEvent::makeEventId() {
    // One engine per thread, seeded once from four random_device draws, so concurrent callers need
    // no lock.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<std::uint8_t, 16> bytes{};
    // Two 64-bit draws fill the 16 bytes, taking the low byte of each word first.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(36);
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

std::optional<QVRequestMonitorEvent> QVRequestMonitorEvent::eventWithAttributes(
    const nlohmann::json& attributes) {
    if (!QVRequestMonitorSerialization::verifyAttributes(attributes)) {
        return std::nullopt;
    }
    auto& identity = QVRequestMonitorSerialization::shared();
    QVRequestMonitorEvent event;
    event.eventId = makeEventId();
    event.content = attributes;
    event.content["network"] = identity.networkTypeText();
    // An identity value that is not set becomes an empty string in the store's text columns.
    event.mid = identity.mid().value_or("");
    event.keyfrom = identity.keyfrom().value_or("");
    event.model = identity.model().value_or("");
    return event;
}

}  // namespace qvmonitor
