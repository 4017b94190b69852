#pragma once

// Device facts on a desktop standing in for the phone: the OS release, the machine's hardware
// identifier and name, the phone-sized window, locale and languages from the environment, and
// identifiers kept in files.

#include <filesystem>
#include <mutex>

#include "Platform/Device.h"

namespace platform::posix {

struct DeviceOptions {
    Size screen{390, 844};
    EdgeInsets safeArea{47, 0, 34, 0};
    Idiom idiom = Idiom::Phone;
    // Where the vendor identifier lives (wiped with the application's data).
    std::filesystem::path appDataDir;
    // Where device-wide facts live (the advertising identifier and tracking answer; kept on reinstall).
    std::filesystem::path deviceDir;
    // What the user answers when asked for tracking: "authorized", "denied" or "restricted".
    std::string trackingAnswer = "denied";
};

class PosixDevice final : public Device {
  public:
    explicit PosixDevice(DeviceOptions options);

    std::string systemVersion() const override;
    std::string modelIdentifier() const override;
    std::string marketingName() const override;
    Size screenSize() const override { return options_.screen; }
    double screenScale() const override { return 3; }
    Idiom idiom() const override { return options_.idiom; }
    EdgeInsets safeAreaInsets() const override { return options_.safeArea; }
    std::optional<std::string> vendorIdentifier() const override;
    std::string advertisingIdentifier() const override;
    TrackingStatus trackingStatus() const override;
    void requestTrackingAuthorization(std::function<void(TrackingStatus)> answer) override;
    std::vector<std::string> preferredLanguages() const override;
    std::string localeIdentifier() const override;
    std::optional<std::string> regionCode() const override;
    std::string makeUuid() const override { return randomUuid(); }
    long utcOffsetSeconds(std::chrono::system_clock::time_point when) const override;
    std::string timeZoneName() const override;

  private:
    std::string persistentId(const std::filesystem::path& file) const;

    DeviceOptions options_;
    mutable std::mutex mutex_;
};

// "en_US.UTF-8" -> "en-US"; "C" and "POSIX" -> "en-US".
std::string languageTagFromLocale(const std::string& posixLocale);

}  // namespace platform::posix
