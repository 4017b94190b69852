#pragma once

// Support mail: the subject, the support address and a body ending in the device's base information
// and an email event identifier; preparing it uploads the device report under that identifier so
// support can match the mail with the device data. Sending shows the user's mail composer, or, when
// mail cannot be sent, the "Contact Us" alert with the address and a Copy action.

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/HelpCenter/LXMailResult.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Platform/ui/Screen.h"

namespace pictavo {

class LXMail {
  public:
    static constexpr const char* kRegionCodeKey = LXVersionManager::kLXAppStoreRegionCodeKey;

    // Prepares the mail (and uploads the device report).
    LXMail();

    std::string subject;
    std::vector<std::string> recipients;
    std::string messageBody;

    // Shows the composer or the fallback alert over `vc`; returns whether mail can be sent.
    bool sendMailActionFromVC(const std::shared_ptr<platform::ui::Screen>& vc);

    // "v<version> - <model> - iOS <system version>"
    static std::string getBaseInfoString();
    // The base information, "\n #" and a new email event identifier (uploading the device report).
    static std::string getUniqueUserInfoString();

    // yyyyMMdd + whole milliseconds since 2001-01-01 + the region's two-digit code, at the clock's now.
    static std::string makeEmailEventId();
    // The two-digit code of a remembered App Store region ("00" for any other or unknown).
    static std::string regionDigits(const std::string& region);
    // The remembered App Store region code, "NULL" when none is known.
    static std::string rememberedRegionCode();
    // The support address (AppSettings.json "supportEmail").
    static std::string supportAddress();

  private:
    // Sends the device report for `emailEventId` and logs "emailEvent_upload".
    static void uploadDeviceReport(const std::string& emailEventId);
};

}  // namespace pictavo
