// Addresses and deep links from outside: the platform's address splitting and origin, the pixel
// address built from a configured address, the campaign page identifier check, and a universal link
// opened with the application (continueUserActivity, as the system hands it over: a dictionary whose
// "webpageURL" is the address).
// Input: one byte choosing the checks' extra text length, then the address.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Platform/UrlLoading.h"
#include "Platform/WebView.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string other = input.ConsumeRandomLengthString(256);
    const std::string address = input.ConsumeRemainingBytesAsString();

    if (const auto parts = platform::parseUrl(address)) {
        if (parts->port < 0 || parts->port > 65535) {
            __builtin_trap();
        }
    }
    (void)platform::webOrigin(address);
    (void)platform::percentEncode(address);

    if (pictavo::LXWeb2appIsCampaignPageId(address)) {
        // Taken only as one plain path segment.
        if (address.empty() || address.size() > 64 ||
            address.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
                std::string::npos) {
            __builtin_trap();
        }
    }
    (void)pictavo::LXWeb2appPixelUrl(address, other, other, nlohmann::json{{"productId", other}});
    (void)pictavo::LXWeb2appSuffix(address, other.size());
    (void)pictavo::LXWeb2appParseInstallTime(address);

    lumora_fuzz::FuzzPlatform fuzz;
    fuzz.answerEverything(404, "{}");
    auto delegate = pictavo::AppDelegate::create();
    delegate->continueUserActivity(
        nlohmann::json{{"activityType", "NSUserActivityTypeBrowsingWeb"}, {"webpageURL", address}});
    fuzz.drain();
    pictavo::AppDelegate::resetForTesting();
    return 0;
}
