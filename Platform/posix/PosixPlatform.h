#pragma once

// Builds the posix services for a program: chosen data, keychain and resources directories so
// several instances and tests can run side by side.

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Services.h"

namespace platform::posix {

struct PlatformOptions {
    std::filesystem::path dataDir;       // defaults, documents, caches
    std::filesystem::path keychainDir;   // kept apart from the data
    std::filesystem::path resourcesDir;  // the read-only bundle
    std::string trackingAnswer = "denied";
    // The folder the photo library writes into; empty for $XDG_PICTURES_DIR, else ~/Pictures.
    std::function<std::filesystem::path()> picturesFolder;
};

// The default directories under $XDG_DATA_HOME (or ~/.local/share)/lumora.
PlatformOptions defaultOptions(const std::filesystem::path& resourcesDir);

// `mainQueue` is the front end's main queue (Qt's event loop or a PosixMainLoop).
Services makeServices(const PlatformOptions& options, std::shared_ptr<MainQueue> mainQueue);

}  // namespace platform::posix
