/*
 * Composes support mail and its diagnostics. The constructor fills in the subject, the support
 * address and a body whose last line comes from getUniqueUserInfoString. That call creates an
 * email event identifier and uploads the device report under it, so every LXMail built sends one
 * report. sendMailActionFromVC either hands the mail to the platform composer or shows the Contact
 * Us alert. The composer's result is logged and posted as kLXMailSendResultNotification 200 ms
 * after it arrives. The region code remembered in user defaults supplies both the identifier's
 * last two digits and the report's localCode.
 */
#include "Pictavo/Class/HelpCenter/LXMail.h"

#include <array>
#include <ctime>

#include "Pictavo/Class/Base/LXTipView.h"
#include "Pictavo/Managers/LXAppSettings.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/ui/Window.h"

namespace pictavo {

namespace {

// Maps a remembered region code to the two digits that end an email event identifier; regionDigits
// returns "00" for any code not listed here.
constexpr std::array<std::pair<const char*, const char*>, 10> kRegionCodes = {{
    {"US", "01"},
    {"MX", "02"},
    {"ID", "03"},
    {"VN", "04"},
    {"SA", "05"},
    {"AE", "06"},
    {"PK", "07"},
    {"JP", "08"},
    {"EG", "09"},
    {"TH", "10"},
}};

// Chooses the console text for each outcome; Failed and any value outside the enum share the final
// line.
const char* resultLogLine(LXMailComposeResult result) {
    switch (result) {
        case LXMailComposeResult::Cancelled:
            return "邮件已取消";
        case LXMailComposeResult::Saved:
            return "邮件已保存";
        case LXMailComposeResult::Sent:
            return "邮件已发送";
        case LXMailComposeResult::Failed:
            break;
    }
    return "邮件发送失败";
}

// The shared handler of every composer: dismissal after 0.2 s, the log line and the notification.
void composerFinished(std::weak_ptr<platform::ui::Screen> vc, platform::MailComposeResult outcome) {
    // The 200 ms delay covers both the log line and the notification. The screen is looked up only
    // when the delay ends, and a screen that is gone by then is posted with id 0.
    platform::services().mainQueue->asyncAfter(std::chrono::milliseconds(200), [vc, outcome] {
        const auto result = LXMailComposeResultFrom(outcome);
        platform::print(resultLogLine(result));
        auto screen = vc.lock();
        platform::services().notificationCenter->post(
            kLXMailSendResultNotification,
            {{"result", LXMailComposeResultName(result)}, {"vc", screen ? screen->screenId() : 0}});
    });
}

}  // namespace

LXMail::LXMail() {
    subject = LXLocalizedString("Support for Lumora");
    recipients = {supportAddress()};
    // The leading blank lines sit above the diagnostic line; building this body also triggers the
    // report upload.
    messageBody = "\n\n\n\n\n\n " + getUniqueUserInfoString() + "\n";
}

std::string LXMail::supportAddress() {
    return LXAppSettings::shared().supportEmail;
}

std::string LXMail::rememberedRegionCode() {
    const auto stored = platform::services().userDefaults->stringForKey(kRegionCodeKey);
    // A missing or empty value becomes "NULL", which regionDigits maps to "00".
    return stored && !stored->empty() ? *stored : "NULL";
}

std::string LXMail::regionDigits(const std::string& region) {
    for (const auto& [name, digits] : kRegionCodes) {
        if (region == name) {
            return digits;
        }
    }
    return "00";
}

std::string LXMail::makeEmailEventId() {
    const auto& clock = *platform::services().clock;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock.now());
    std::tm local{};
    // The date part is the local calendar day; the 16-byte buffer holds its eight digits plus the
    // terminator.
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    // kReferenceDateOffset is treated as seconds and scaled to milliseconds, so ms counts from the
    // platform reference date rather than from 1970. Example: ms 123456 with region "JP" gives the
    // date digits, then "123456", then "08".
    const auto ms = static_cast<long long>(clock.millisecondsSince1970()) -
                    static_cast<long long>(platform::kReferenceDateOffset) * 1000;
    return std::string(date) + std::to_string(ms) + regionDigits(rememberedRegionCode());
}

std::string LXMail::getBaseInfoString() {
    const auto bundle = platform::services().mainBundle;
    // A missing bundle or a missing version puts "unknown" in the version slot.
    const auto version = bundle ? bundle->shortVersionString() : std::nullopt;
    const auto& device = *platform::services().device;
    return "v" + version.value_or("unknown") + " - " + device.modelIdentifier() + " - iOS " +
           device.systemVersion();
}

std::string LXMail::getUniqueUserInfoString() {
    const std::string emailEventId = makeEmailEventId();
    // The report is sent before the string is returned, so the identifier in the body matches the
    // uploaded one.
    uploadDeviceReport(emailEventId);
    return getBaseInfoString() + "\n #" + emailEventId;
}

void LXMail::uploadDeviceReport(const std::string& emailEventId) {
    const auto common = LXLogEventManager::commonParameters();
    auto& session = LXSessionManager::shareInstance();
    nlohmann::json eventData = session.requestParameters();
    eventData["localCode"] = rememberedRegionCode();
    // Keys missing from the common parameters become empty strings.
    eventData["userType"] = common.value("isNew", "");
    eventData["attStatus"] = common.value("attStatus", "");
    const nlohmann::json parameters = {
        {"emailEventId", emailEventId},
        {"eventData", eventData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}};
    // Both callbacks only print a console line; the logged event below does not depend on either.
    session.POST(
        LXServerConfiger::shareInstance().getServerUrl("emailSupport"), parameters,
        [](const LXSessionTask&, const std::optional<nlohmann::json>&) {
            platform::print("email event upload: success");
        },
        [](const LXSessionTask&, const LXSessionError&) { platform::print("email event upload: failure"); });
    LXLogEventManager::logEventWithLogName("emailEvent_upload");
}

bool LXMail::sendMailActionFromVC(const std::shared_ptr<platform::ui::Screen>& vc) {
    auto& composer = *platform::services().mailComposer;
    // When a composer is available, the mail goes to it and true is returned; the weak screen
    // reference keeps the pending result from holding the screen alive.
    if (composer.canSendMail()) {
        std::weak_ptr<platform::ui::Screen> weak = vc;
        composer.compose({recipients, subject, messageBody},
                         [weak](platform::MailComposeResult result) { composerFinished(weak, result); });
        return true;
    }
    // The fallback shows the first recipient, or the configured support address if recipients has
    // been emptied.
    const std::string address = recipients.empty() ? supportAddress() : recipients.front();
    std::string message = LXLocalizedString("Our email address is\u00A0${TT}");
    if (const auto at = message.find("${TT}"); at != std::string::npos) {
        // Only the first ${TT} is replaced; 5 is that placeholder's length.
        message.replace(at, 5, address);
    }
    // With no screen or no window there is no alert, but false is still returned.
    if (auto window = vc ? vc->window() : nullptr) {
        platform::ui::Alert alert;
        alert.title = LXLocalizedString("Contact Us");
        alert.message = message;
        alert.actions = {{LXLocalizedString("OK"), platform::ui::AlertActionStyle::Default, nullptr},
                         {LXLocalizedString("Copy"), platform::ui::AlertActionStyle::Default,
                          [address, shownOn = std::weak_ptr<platform::ui::Window>(window)] {
                              platform::services().pasteboard->setString(address);
                              if (auto target = shownOn.lock()) {
                                  LXTipView(LXLocalizedString(kLXCopiedText), 4).show(*target, 0);
                              }
                          }}};
        window->showAlert(std::move(alert));
    }
    return false;
}

}  // namespace pictavo
