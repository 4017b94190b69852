/*
 * Gives each fuzz input a fresh test platform. The constructor silences the console, registers the
 * outside event sinks and puts the scripted loader in place of the network, then installs the
 * platform. The destructor drains both queues, so work the input queued runs before the platform
 * is destroyed.
 */
#include "support/FuzzSupport.h"

#include "LumoraBuildPaths.h"
#include "Pictavo/Outside/OutsideEventSinks.h"
#include "Platform/Console.h"

namespace lumora_fuzz {

void quietConsole() {
    platform::Console::shared().setEcho(false);
    platform::Console::shared().clear();
}

FuzzPlatform::FuzzPlatform()
    : platform(std::filesystem::path(LUMORA_RESOURCES_DIR)),
      loader(std::make_shared<platform::testing::ScriptedUrlLoader>()) {
    quietConsole();
    pictavo::registerOutsideEventSinks();
    platform.services.urlLoader = loader;
    // Installed last, so the services it publishes already carry the scripted loader.
    platform.install();
}

FuzzPlatform::~FuzzPlatform() {
    drain();
}

void FuzzPlatform::answerEverything(int status, std::string body, std::string contentType) {
    loader->answerOthers(
        platform::testing::ScriptedAnswer::respond(status, std::move(body), std::move(contentType)));
}

void FuzzPlatform::drain() {
    // Work moves between the main queue and the background queue; a few rounds settle both.
    for (int round = 0; round < 4; ++round) {
        platform.mainQueue->runUntilIdle();
        platform.services.backgroundQueue->drain();
    }
    platform.mainQueue->runUntilIdle();
}

}  // namespace lumora_fuzz
