/*
 * Moves an unusable file and its SQLite companion files to a timestamped name that does not yet
 * exist, and reports only the main rename's error.
 */
#include "Platform/DamagedFile.h"

#include <string>

#include "Platform/Clock.h"
#include "Platform/Services.h"

namespace platform {

namespace fs = std::filesystem;

SetAsideResult setAsideDamagedFile(const fs::path& file, const Clock* clock) {
    if (clock == nullptr) {
        clock = services().clock.get();
    }
    const std::string stamp = std::to_string(clock != nullptr ? clock->millisecondsSince1970() / 1000 : 0);
    SetAsideResult result;
    result.aside = file.string() + ".corrupt-" + stamp;
    std::error_code ec;
    for (int i = 1; fs::exists(result.aside, ec); ++i) {
        result.aside = file.string() + ".corrupt-" + stamp + "-" + std::to_string(i);
    }
    fs::rename(file, result.aside, result.error);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const fs::path companion = file.string() + suffix;
        if (fs::exists(companion, ec)) {
            // Companion renames run even when the main one failed, and their errors are dropped.
            fs::rename(companion, result.aside.string() + suffix, ec);
        }
    }
    return result;
}

}  // namespace platform
