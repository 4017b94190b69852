#pragma once

// Where an installed program finds its read-only files: the Linux layout that `cmake --install` and the
// Debian packages lay out, the program in <prefix>/bin and its data in <prefix>/share/<name>. A program
// run from the build tree finds no such folder beside it and keeps the build tree's paths
// (LumoraBuildPaths.h). Header-only, so that the reference server uses it without the platform library.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// The folder of the running program's file; empty when the system does not say.
inline std::filesystem::path executableDir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// `<program's folder>/../share/<name>` when it holds `marker` (a file every installation has), which is
// so only for an installed program; nullopt otherwise.
inline std::optional<std::filesystem::path> installedDataDir(
    const std::string& name, const std::string& marker,
    const std::filesystem::path& programDir = executableDir()) {
    if (programDir.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    const auto dir = std::filesystem::weakly_canonical(programDir / ".." / "share" / name, ec);
    if (ec || !std::filesystem::is_regular_file(dir / marker, ec)) {
        return std::nullopt;
    }
    return dir;
}

}  // namespace platform
