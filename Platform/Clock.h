#pragma once

// The one source of "now". Nothing calls the system clock directly, so tests can put time anywhere.

#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
  public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;

    // Seconds since 1970-01-01 UTC.
    double secondsSince1970() const;
    // Seconds since 2001-01-01 UTC, the platform's reference date.
    double secondsSinceReferenceDate() const;
    std::uint64_t millisecondsSince1970() const;
};

// 2001-01-01T00:00:00Z in seconds since 1970.
inline constexpr double kReferenceDateOffset = 978307200.0;

class SystemClock final : public Clock {
  public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace platform
