#include "Platform/posix/FolderPhotoLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

bool writableFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty()) {
        return false;
    }
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string randomName() {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "Lumora_%08x%08x.jpg", random(), random());
    return name;
}

// Creates a file no other file has (O_EXCL) and writes all of `bytes`, then syncs it; "" on success,
// otherwise the reason. A half-written file is removed.
std::string writeNewFile(const fs::path& folder, const std::string& bytes) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path path = folder / randomName();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::strerror(errno);
        }
        // A picture in the user's Pictures folder is the user's own file, readable as any other
        // there: the application's private umask is for its data folder, not for what it exports.
        ::fchmod(fd, 0644);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const std::string reason = std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                return reason;
            }
            written += static_cast<std::size_t>(n);
        }
        const bool synced = ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!synced || !closed) {
            ::unlink(path.c_str());
            return "could not write the file";
        }
        return {};
    }
    return "no free file name";
}

}  // namespace

FolderPhotoLibrary::FolderPhotoLibrary(std::function<fs::path()> folder)
    : folder_(std::move(folder)), queue_(std::make_shared<SerialQueue>("photo-library")) {}

FolderPhotoLibrary::~FolderPhotoLibrary() = default;

void FolderPhotoLibrary::requestReadWriteAuthorization(std::function<void(PermissionStatus)> answer) {
    queue_->async([folder = folder_, answer = std::move(answer)] {
        answer(writableFolder(folder()) ? PermissionStatus::Authorized : PermissionStatus::Denied);
    });
}

void FolderPhotoLibrary::createPhoto(Image image, std::function<void(bool, std::string)> completion) {
    queue_->async([folder = folder_, image = std::move(image), completion = std::move(completion)] {
        const auto dir = folder();
        if (!writableFolder(dir)) {
            completion(false, "the pictures folder cannot be written");
            return;
        }
        // A JPEG that is stored as it came (a downloaded result) is kept byte for byte.
        std::optional<std::string> bytes;
        if (image.sourceFormat() == ImageFormat::jpeg && image.sourceData()) {
            bytes = *image.sourceData();
        } else {
            bytes = encodeJpeg(image, kQuality);
        }
        if (!bytes) {
            completion(false, "the picture could not be encoded");
            return;
        }
        auto error = writeNewFile(dir, *bytes);
        completion(error.empty(), std::move(error));
    });
}

}  // namespace platform::posix
