/*
 * Holds the one registered factory for the remote-configuration service behind a mutex.
 * sharedInstance calls the factory to get a service, and a shared-instance reset clears it.
 */
#include "Pictavo/Managers/LXRemoteConfigService.h"

#include <mutex>

#include "Platform/SharedInstance.h"

namespace pictavo {

namespace {

struct Registration {
    std::mutex mutex;
    std::function<std::shared_ptr<LXRemoteConfigService>()> provider;
};

Registration& registration() {
    static Registration r;
    static std::once_flag registered;
    std::call_once(registered, [] {
        platform::SharedInstances::registerReset([] {
            std::lock_guard lock(r.mutex);
            r.provider = nullptr;
        });
    });
    return r;
}

}  // namespace

std::shared_ptr<LXRemoteConfigService> LXRemoteConfigService::sharedInstance() {
    std::function<std::shared_ptr<LXRemoteConfigService>()> provider;
    {
        auto& r = registration();
        std::lock_guard lock(r.mutex);
        provider = r.provider;
    }
    // The provider runs outside the lock and on every call, so whether callers share one service
    // depends on the provider.
    return provider ? provider() : nullptr;
}

void LXRemoteConfigService::registerSharedInstance(
    std::function<std::shared_ptr<LXRemoteConfigService>()> provider) {
    auto& r = registration();
    std::lock_guard lock(r.mutex);
    r.provider = std::move(provider);
}

void LXRemoteConfigService::registerSharedInstanceIfNone(
    std::function<std::shared_ptr<LXRemoteConfigService>()> provider) {
    auto& r = registration();
    std::lock_guard lock(r.mutex);
    // An empty function counts as no provider, so it can be replaced here.
    if (!r.provider) {
        r.provider = std::move(provider);
    }
}

}  // namespace pictavo
