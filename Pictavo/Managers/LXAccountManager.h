#pragma once

// What the application remembers about the device and the identity it reports: the device
// identifier, the first open time and user type, the locale and language codes, the market tier.

#include <optional>
#include <string>

namespace pictavo {

class LXAccountManager {
  public:
    static LXAccountManager& shareInstance();

    // The device identifier; survives reinstalling through the keychain.
    const std::string& IDFA();
    void setIDFA(std::string value) { idfa_ = std::move(value); }

    // Seconds since 2001-01-01 when the application (or a sibling app of the group) first opened.
    double firstOpenTime();
    // "new" within a day of the first open time, else "old"; fixed for the process.
    const std::string& userType();
    void setUserType(std::string value) { userType_ = std::move(value); }

    // Region code of the current locale, or the locale's identifier when it has none.
    std::string deviceLoaclCode() const;
    // First entry of "AppleLanguages", "en" when missing or empty.
    const std::string& displayLanguageCode();
    // "T1" or "T2"; fixed from its first computation on the device.
    const std::string& marketTier();

  private:
    std::optional<std::string> idfa_;
    std::optional<double> firstOpenTime_;
    std::optional<std::string> userType_;
    std::optional<std::string> displayLanguageCode_;
    std::optional<std::string> marketTier_;
};

}  // namespace pictavo
