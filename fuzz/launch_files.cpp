// The files the application reads back at launch: the standard user defaults, the app-group suite
// and the keychain's file, each found holding the input (a damaged or hostile file), then the whole
// launch on them, then the next launch (after any damaged file was set aside).
// Input: one byte choosing the file(s), then the file's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Pictavo/AppDelegate.h"
#include "support/FuzzSupport.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void launch(lumora_fuzz::FuzzPlatform& fuzz) {
    auto delegate = pictavo::AppDelegate::create();
    delegate->didFinishLaunchingWithOptions(nlohmann::json::object());
    fuzz.drain();
    platform::testing::TestPlatform::resetSharedState();
    fuzz.platform.mainQueue->discardPending();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int which = data[0] % 4;
    const std::string bytes = lumora_fuzz::text(data + 1, size - 1);

    lumora_fuzz::FuzzPlatform fuzz;
    fuzz.answerEverything(404, "{}");
    auto& platform = fuzz.platform;
    if (which == 0 || which == 3) {
        writeFile(platform.services.directories.library / "Preferences/standard.json", bytes);
    }
    if (which == 1 || which == 3) {
        writeFile(platform.root / "AppGroup/group.com.lumora.shared.json", bytes);
    }
    if (which == 2 || which == 3) {
        writeFile(platform.keychainDir / "com.lumora.pictavo.keychain.keychain.json", bytes);
    }
    // The stores are opened as a new process opens them: from the files.
    platform.restart();
    launch(fuzz);
    platform.restart();
    launch(fuzz);
    return 0;
}
