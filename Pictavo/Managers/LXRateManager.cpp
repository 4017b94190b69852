#include "Pictavo/Managers/LXRateManager.h"

#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"

namespace pictavo {

LXRateManager& LXRateManager::shareInstance() {
    return platform::SharedInstance<LXRateManager>::get();
}

bool LXRateManager::hasAsked() {
    if (!flagRead_) {
        flagRead_ = true;
        hasAsked_ = platform::services().userDefaults->boolForKey(QuickRateVersionKey);
    }
    return hasAsked_;
}

void LXRateManager::showQuickRate() {
    if (hasAsked()) {
        return;
    }
    hasAsked_ = true;
    auto& defaults = *platform::services().userDefaults;
    defaults.setBool(QuickRateVersionKey, true);
    defaults.synchronize();
    platform::print("🔥 - showQuickRate");
    platform::services().mainQueue->async([delegate = delegate_] {
        // The request goes to the window only while it is shown and the application is in front;
        // the platform decides whether its prompt appears.
        const auto asked = delegate.lock();
        if (asked && asked->rateManagerMayRequestReview()) {
            if (const auto& review = platform::services().storeReview) {
                review->requestReview({});
            }
        }
        LXLogEventManager::logEventWithLogName("SKStoreReview_request");
    });
}

}  // namespace pictavo
