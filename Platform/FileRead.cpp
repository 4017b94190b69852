/*
 * Reads a whole file only after checking, on the already opened descriptor, that it is a regular
 * file within the size limit; each failure returns a RegularFileRead with its reason, and
 * FileDescriptor closes the descriptor.
 */
#include "Platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Owns one descriptor and closes it when destroyed, so each early return releases it; copying is
// deleted so it is closed once.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A zero error leaves error empty, as for notRegularFile and tooLarge, which carry no errno.
RegularFileRead failed(RegularFileRead::Failure failure, int error = 0) {
    RegularFileRead result;
    result.failure = failure;
    if (error != 0) {
        result.error = std::error_code(error, std::generic_category());
    }
    return result;
}

}  // namespace

RegularFileRead readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return failed(RegularFileRead::Failure::unreadable, errno);
    }
    struct stat info {};
    // The type and size come from fstat on the open descriptor, so the object checked is the one
    // read even if the path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) {
        return failed(RegularFileRead::Failure::unreadable, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(RegularFileRead::Failure::notRegularFile);
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return failed(RegularFileRead::Failure::tooLarge);
    }
    RegularFileRead result;
    // st_size only sizes the reservation; reading goes on until read returns 0.
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(RegularFileRead::Failure::unreadable, errno);
        }
        if (count == 0) {
            break;
        }
        // The file may grow while it is read.
        if (result.bytes.size() + static_cast<std::size_t>(count) > maxBytes) {
            return failed(RegularFileRead::Failure::tooLarge);
        }
        result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return result;
}

}  // namespace platform
