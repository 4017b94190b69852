// The page bridge's incoming messages: the text a page posts to the bridge's message handler, through
// the application's hidden landing page (its bridge web view, origin check, dispatcher and the "app"
// module), then an event sent back to the page so that replies held by the modules are written.
// The first input byte picks whether the message comes from the allowed origin or another one.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXWeb2appBridgePage.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    lumora_fuzz::FuzzPlatform fuzz;
    const bool foreign = (data[0] & 1) != 0;
    const std::string message = lumora_fuzz::text(data + 1, size - 1);

    auto page = pictavo::LXWeb2appMakeBridgePage({});
    if (!page) {
        __builtin_trap();
    }
    const std::string pages =
        pictavo::LXServerConfiger::shareInstance().getServerUrl(pictavo::LXApiName::WebPages);
    page->load(pages + "landing.html", std::chrono::seconds(30));
    auto view = fuzz.platform.webViews->last();
    view->finishLoad();
    view->postMessage("default", message, foreign ? "https://elsewhere.example" : std::string());
    fuzz.drain();
    page->sendEvent("fuzz", nlohmann::json{{"message", message.size()}});
    fuzz.drain();
    return 0;
}
