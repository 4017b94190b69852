// The operator endpoints' secret, kept in the data directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Ids.h"
#include "ReferenceServer.h"

namespace refserver {

namespace {

constexpr std::size_t kSecretHexDigits = 64;

bool isSecret(std::string_view text) {
    return text.size() == kSecretHexDigits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The secret stored at `path`, or nothing (with `error`) when the file is unusable.
std::optional<std::string> readSecret(const std::filesystem::path& path, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path.string() + " is not a regular file";
        return std::nullopt;
    }
    if ((info.st_mode & 0077) != 0) {
        error = path.string() + " is readable by others than its owner (expected mode 0600)";
        return std::nullopt;
    }
    // The first line: the digits and its end (or the file's).
    std::ifstream in(path, std::ios::binary);
    std::array<char, kSecretHexDigits + 1> line{};
    in.read(line.data(), line.size());
    const auto count = static_cast<std::size_t>(in.gcount());
    const std::string_view digits(line.data(), std::min(count, kSecretHexDigits));
    if (!isSecret(digits) || (count > kSecretHexDigits && line.back() != '\n')) {
        error = path.string() + " does not hold an operator secret (64 hexadecimal digits)";
        return std::nullopt;
    }
    // Made in place: GCC 12 sees a false out-of-bounds copy when a local string is moved into the result.
    return std::optional<std::string>(std::in_place, digits);
}

}  // namespace

std::optional<std::string> loadOperatorSecret(const std::filesystem::path& dataDir, std::string& error) {
    const std::filesystem::path path = dataDir / kOperatorSecretFile;
    if (std::filesystem::exists(path)) {
        return readSecret(path, error);
    }
    // Written under a name of its own and linked into place, so that processes starting together on one
    // directory agree on one secret and none reads a half-written file.
    const std::string secret = randomHex(kSecretHexDigits / 2);
    std::string temporaryName = kOperatorSecretFile;
    temporaryName += "." + std::to_string(::getpid()) + "-" + randomHex(6) + ".tmp";
    const std::filesystem::path temporary = dataDir / temporaryName;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string line = secret + "\n";
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked) {
        return secret;
    }
    if (written && linkError == EEXIST) {
        return readSecret(path, error);
    }
    error = "cannot write " + path.string() + ": " + std::strerror(written ? linkError : errno);
    return std::nullopt;
}

}  // namespace refserver
