// The attribution service's answers: the conversion data and the deferred deep link, fetched by the
// attribution client at the first start of a fresh installation and handed to the web-to-app manager
// as the application delegate does (install time, click identifiers, source, branch, the campaign
// page identifier); then the registration report that follows (pixel request or hidden landing page),
// whose answers are the deep-link body again.
// Input: the conversion answer's body (libFuzzer's length-prefixed split), then the deep link's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "Pictavo/Managers/LXWeb2appManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "support/FuzzSupport.h"

namespace {

// Hands the answers over as the application delegate does.
class Delegate final : public pictavo::AttributionDelegate {
  public:
    void onConversionDataSuccess(const nlohmann::json& data) override {
        pictavo::LXWeb2appManager::shareInsance().onConversionDataSuccess(data);
    }
    void onConversionDataFail(const std::string&) override {}
    void didResolveDeepLink(const nlohmann::json& result) override {
        pictavo::LXWeb2appManager::shareInsance().didResolveDeepLink(result);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string conversion = input.ConsumeRandomLengthString(size);
    const std::string deepLink = input.ConsumeRemainingBytesAsString();

    lumora_fuzz::FuzzPlatform fuzz;
    using platform::testing::ScriptedAnswer;
    fuzz.loader->answer("/attribution/conversion", ScriptedAnswer::respond(200, conversion));
    fuzz.loader->answer("/attribution/deeplink", ScriptedAnswer::respond(200, deepLink));
    fuzz.answerEverything(200, deepLink);

    auto delegate = std::make_shared<Delegate>();
    auto& client = pictavo::AttributionClient::shared();
    client.configure({"id1", "", false, 0, delegate, "http://127.0.0.1:18080/attribution"});
    client.start();
    fuzz.drain();
    pictavo::LXWeb2appManager::shareInsance().coldLaunch();
    fuzz.drain();
    pictavo::LXWeb2appManager::shareInsance().didFinishNavigation();
    fuzz.drain();
    return 0;
}
