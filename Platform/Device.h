#pragma once

// Facts about the device and the person using it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Idiom { Phone, Pad, Desktop };

// Raw values follow the platform's app-tracking authorisation status.
enum class TrackingStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct Size {
    double width = 0;
    double height = 0;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

inline constexpr const char* kZeroAdvertisingIdentifier = "00000000-0000-0000-0000-000000000000";

class Device {
  public:
    virtual ~Device() = default;

    virtual std::string systemVersion() const = 0;    // "17.2"; "" when unknown
    virtual std::string modelIdentifier() const = 0;  // hardware model identifier
    virtual std::string marketingName() const = 0;    // human-readable model name
    virtual Size screenSize() const = 0;              // points
    virtual double screenScale() const = 0;
    virtual Idiom idiom() const = 0;
    virtual EdgeInsets safeAreaInsets() const = 0;

    // Upper-case UUID text; nullopt when the platform gives none.
    virtual std::optional<std::string> vendorIdentifier() const = 0;
    // Upper-case UUID text; the all-zero identifier unless tracking is authorised.
    virtual std::string advertisingIdentifier() const = 0;
    virtual TrackingStatus trackingStatus() const = 0;
    // Asks the user; the answer arrives on any thread.
    virtual void requestTrackingAuthorization(std::function<void(TrackingStatus)> answer) = 0;

    virtual std::vector<std::string> preferredLanguages() const = 0;  // "en-GB", "zh-Hans-CN", ...
    virtual std::string localeIdentifier() const = 0;                 // "en_GB"
    virtual std::optional<std::string> regionCode() const = 0;        // "GB"; nullopt without region

    // A fresh random UUID, upper-case text form.
    virtual std::string makeUuid() const = 0;
    // Offset of the device time zone from UTC at `when`, in seconds.
    virtual long utcOffsetSeconds(std::chrono::system_clock::time_point when) const = 0;
    virtual std::string timeZoneName() const = 0;

    // Formats with a date pattern in the device time zone. Supports yyyy, yy, MM, M, dd, d, HH, H,
    // hh, h, mm, ss, SSS, a, Z and quoted literals.
    std::string formatDate(std::chrono::system_clock::time_point when, const std::string& pattern) const;
    // Parses text written with the same pattern family (numeric fields only) in the device time zone.
    std::optional<std::chrono::system_clock::time_point> parseDate(const std::string& text,
                                                                   const std::string& pattern) const;
};

// A random version-4 UUID in upper-case text form: 122 random bits, every draw read from the
// operating system's generator (getrandom), so copies of a process never repeat each other.
std::string randomUuid();

}  // namespace platform
