#pragma once

// Reading a file a user picked: only a regular file, only up to a size limit. Opening does not
// block (a FIFO without a writer, a device), and nothing is read from what is refused, so a picked
// /dev/zero or named pipe cannot hang the caller or fill memory. Blocking: call it off the main
// queue.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

struct RegularFileRead {
    enum class Failure {
        none,
        notRegularFile,  // a folder, FIFO, socket or device
        tooLarge,        // over the caller's limit (checked before reading and while reading)
        unreadable,      // cannot be opened or read; `error` says why
    };

    std::string bytes;  // the whole file when `failure` is none
    Failure failure = Failure::none;
    std::error_code error;

    bool ok() const { return failure == Failure::none; }
};

RegularFileRead readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace platform
