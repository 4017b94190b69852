// Remote configuration as the launch reads it: the remote-configuration service's answer through the
// remote-configuration client (its values, the cache it writes and reads back), the version update list
// handed to the version manager, and the store look-up the version check sends, answered with the
// second half of the input.
// Input: the remote-configuration answer's body (libFuzzer's length-prefixed split), then the look-up's.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "Pictavo/Managers/LXFirebaseRemoteManager.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Pictavo/Outside/RemoteConfigClient.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string config = input.ConsumeRandomLengthString(size);
    const std::string lookup = input.ConsumeRemainingBytesAsString();

    lumora_fuzz::FuzzPlatform fuzz;
    using platform::testing::ScriptedAnswer;
    fuzz.loader->answer("/remote-config", ScriptedAnswer::respond(200, config));
    fuzz.loader->answer("/lookup", ScriptedAnswer::respond(200, lookup));

    pictavo::RemoteConfigClient::registerAsSharedService();
    pictavo::LXFirebaseRemoteManager::shareInstance().getRemoteData();
    fuzz.drain();

    // The next start reads the values back from the client's cache and checks again.
    fuzz.platform.restart();
    platform::testing::TestPlatform::resetSharedState();
    fuzz.platform.services.urlLoader = fuzz.loader;
    fuzz.platform.install();
    pictavo::RemoteConfigClient::registerAsSharedService();
    pictavo::LXFirebaseRemoteManager::shareInstance().getRemoteData();
    fuzz.drain();

    // The version list as it is stored, read back by the version manager.
    auto& versions = pictavo::LXVersionManager::shareInstance();
    (void)versions.versionConfiguration();
    (void)pictavo::LXVersionManager::compareVersion(config, lookup);
    (void)pictavo::LXVersionManager::storeRegionOfPage(lookup);
    return 0;
}
