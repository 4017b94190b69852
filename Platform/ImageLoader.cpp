#include "Platform/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/Storage.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

UrlError loaderError(int code, std::string description) {
    return UrlError{code, std::move(description), image_loader_error::kDomain};
}

// A text's 64-bit FNV-1a hash in hexadecimal.
std::string hashName(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// What the names of a group's files (and the keys of its memory entries) begin with.
std::string groupPrefix(const std::string& group) {
    return "g" + hashName(group) + "-";
}

// The file name of an address in the disk cache: the hash of its address, after the hash of its
// group when it has one, so that a group's files are found by their name alone.
std::string cacheFileName(const std::string& url, const std::string& group) {
    return group.empty() ? hashName(url) : groupPrefix(group) + hashName(url);
}

// Decodes bytes and their pixels, so that showing the picture on the main queue decodes nothing.
// With a decode size, the picture is drawn upright at the smallest size covering it (a JPEG through
// its reduced DCT scales, so the full-size pixels never exist).
std::optional<Image> decodeForDisplay(std::shared_ptr<const std::string> bytes, int width, int height) {
    auto image = Image::decode(std::move(bytes));
    if (!image) {
        return std::nullopt;
    }
    if (width > 0 && height > 0) {
        const Size upright = image->size();
        const double factor = std::min(1.0, std::max(static_cast<double>(width) / upright.width,
                                                     static_cast<double>(height) / upright.height));
        if (factor < 1.0) {
            // Whole pixels, not one more for a rounding error of the factor.
            const auto cover = [factor](double side) {
                return std::max(1.0, std::ceil(side * factor - 1e-6));
            };
            const Size target{cover(upright.width), cover(upright.height)};
            return drawImage(*image, target, 1.0);
        }
    }
    if (!image->bitmap()) {
        return std::nullopt;
    }
    return image;
}

// The memory cache's key of a load: the address, and the decode size when there is one.
std::string memoryKey(const std::string& url, int width, int height) {
    if (width <= 0 || height <= 0) {
        return url;
    }
    return url + "#" + std::to_string(width) + "x" + std::to_string(height);
}

std::mutex sharedMutex;
std::shared_ptr<ImageLoader> sharedLoader;

}  // namespace

// The downloaded bytes on disk, used on the loader's queue only. A file's modification time is when
// it was last used (written or read), by the clock service, so both the least recently used file
// and a file's age are read from the folder itself, across launches. The folder is 0700 and the
// files 0600: they are the user's pictures.
struct ImageLoader::DiskCache {
    fs::path directory;
    std::uint64_t capacity = 0;
    std::chrono::seconds maxAge{0};
    std::shared_ptr<Clock> clock;
    bool prepared = false;
    std::uint64_t bytes = 0;  // of the files, as last counted plus what was written since

    std::int64_t now() const {
        const auto wall = clock ? clock->now() : std::chrono::system_clock::now();
        return std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
    }
    void touch(const fs::path& file) const {
        const timespec times[2] = {{static_cast<time_t>(now()), 0}, {static_cast<time_t>(now()), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    bool expired(const struct stat& info) const { return now() - info.st_mtim.tv_sec > maxAge.count(); }

    // The folder, made private whatever it was before; the first time, files over age are removed
    // and the others counted.
    void prepare() {
        std::error_code ec;
        fs::create_directories(directory, ec);
        ::chmod(directory.c_str(), 0700);
        if (!prepared) {
            prepared = true;
            trim(capacity);
        }
    }

    std::optional<std::string> read(const fs::path& file) {
        prepare();
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            return std::nullopt;
        }
        if (expired(info)) {
            remove(file, static_cast<std::uint64_t>(info.st_size));
            return std::nullopt;
        }
        auto bytes = readFile(file);
        if (bytes) {
            touch(file);
        }
        return bytes;
    }

    void write(const fs::path& file, const std::string& data) {
        prepare();
        struct stat info {};
        const bool existed = ::stat(file.c_str(), &info) == 0;
        if (!writeFileAtomically(file, data, 0600)) {
            return;
        }
        touch(file);
        bytes = bytes -
                std::min<std::uint64_t>(bytes, existed ? static_cast<std::uint64_t>(info.st_size) : 0) +
                data.size();
        if (bytes > capacity) {
            trim(capacity - capacity / 10);  // some room, so that the next writes do not trim again
        }
    }

    void remove(const fs::path& file, std::uint64_t size) {
        std::error_code ec;
        if (fs::remove(file, ec)) {
            bytes -= std::min(bytes, size);
        }
    }

    // Removes the files over age, then the least recently used until at most `target` bytes remain.
    void trim(std::uint64_t target) {
        struct File {
            fs::path path;
            std::int64_t used;
            std::uint64_t size;
        };
        std::vector<File> files;
        std::uint64_t total = 0;
        std::error_code ec;
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
            std::error_code removed;
            if (expired(info)) {
                fs::remove(it->path(), removed);
                continue;
            }
            files.push_back({it->path(), info.st_mtim.tv_sec, static_cast<std::uint64_t>(info.st_size)});
            total += static_cast<std::uint64_t>(info.st_size);
        }
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.used < b.used; });
        for (const auto& file : files) {
            if (total <= target) {
                break;
            }
            std::error_code removed;
            if (fs::remove(file.path, removed)) {
                total -= file.size;
            }
        }
        bytes = total;
    }

    void removeGroup(const std::string& group) {
        const std::string prefix = groupPrefix(group);
        std::error_code ec;
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().rfind(prefix, 0) == 0) {
                struct stat info {};
                const auto size = ::lstat(it->path().c_str(), &info) == 0 ? info.st_size : 0;
                remove(it->path(), static_cast<std::uint64_t>(size));
            }
        }
    }
};

// ---- ImageSlot ----

ImageSlot::ImageSlot() {
    static std::atomic<std::uint64_t> next{1};
    token_ = next++;
}

void ImageSlot::setDecodePixelSize(int width, int height) {
    decodeWidth_ = std::max(0, width);
    decodeHeight_ = std::max(0, height);
}

void ImageSlot::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    if (onChange) {
        onChange();
    }
}

// ---- ImageMemoryCache ----

std::size_t ImageMemoryCache::costOf(const Image& image) {
    return static_cast<std::size_t>(image.pixelWidth()) * static_cast<std::size_t>(image.pixelHeight()) *
           (image.hasAlpha() ? 4 : 3);
}

std::optional<Image> ImageMemoryCache::find(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) {
        return std::nullopt;
    }
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->image;
}

void ImageMemoryCache::insert(const std::string& key, Image image, std::string group) {
    if (const auto it = index_.find(key); it != index_.end()) {
        total_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    const std::size_t cost = costOf(image);
    if (cost > capacity_) {
        return;
    }
    entries_.push_front(Entry{key, std::move(image), cost, std::move(group)});
    index_[key] = entries_.begin();
    total_ += cost;
    evictOverCapacity();
}

void ImageMemoryCache::removeGroup(const std::string& group) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->group == group) {
            total_ -= it->cost;
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ImageMemoryCache::holdsGroup(const std::string& group) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.group == group; });
}

void ImageMemoryCache::clear() {
    entries_.clear();
    index_.clear();
    total_ = 0;
}

void ImageMemoryCache::evictOverCapacity() {
    while (total_ > capacity_ && !entries_.empty()) {
        total_ -= entries_.back().cost;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

// ---- ImageLoader ----

// One load: what its steps off the main queue need, and how its end finds its slot again.
struct ImageLoader::Request {
    std::uint64_t slotToken = 0;
    std::uint64_t loadId = 0;
    std::weak_ptr<ImageSlot> slot;
    std::string url;
    std::string cacheKey;
    std::string group;
    int decodeWidth = 0;
    int decodeHeight = 0;
    fs::path file;
    Completion completion;
};

std::shared_ptr<ImageLoader> ImageLoader::create(Options options) {
    auto loader = std::shared_ptr<ImageLoader>(new ImageLoader(std::move(options)));
    loader->observeMemoryWarnings();
    return loader;
}

void ImageLoader::observeMemoryWarnings() {
    const auto& center = services().notificationCenter;
    if (!center) {
        return;
    }
    std::weak_ptr<ImageLoader> weak = weak_from_this();
    memoryWarning_ = center->addObserver(notifications::kDidReceiveMemoryWarning,
                                         [weak, main = mainQueue_](const Notification&) {
                                             main->async([weak] {
                                                 if (auto self = weak.lock()) {
                                                     self->clearMemory();
                                                 }
                                             });
                                         });
}

std::shared_ptr<ImageLoader> ImageLoader::shared() {
    static std::once_flag registered;
    SharedInstances::registerResetOnce(registered, [] { resetShared(); });
    std::lock_guard lock(sharedMutex);
    if (!sharedLoader) {
        sharedLoader = create();
    }
    return sharedLoader;
}

void ImageLoader::resetShared() {
    std::shared_ptr<ImageLoader> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedLoader);
    }
}

ImageLoader::ImageLoader(Options options)
    : options_(std::move(options)),
      mainQueue_(services().mainQueue),
      urlLoader_(services().urlLoader),
      io_(std::make_shared<SerialQueue>("image-loader")),
      memory_(options_.memoryCapacityBytes) {
    options_.maxConcurrentDownloads = std::max<std::size_t>(1, options_.maxConcurrentDownloads);
    if (options_.diskDirectory.empty()) {
        options_.diskDirectory = services().directories.caches / "images";
    }
    disk_ = std::make_shared<DiskCache>();
    disk_->directory = options_.diskDirectory;
    disk_->capacity = options_.diskCapacityBytes;
    disk_->maxAge = options_.diskMaxAge;
    disk_->clock = services().clock;
    // Files over age go at the first launch that uses the cache, not at the next load.
    io_->async([disk = disk_] { disk->prepare(); });
}

ImageLoader::~ImageLoader() {
    // Dropping the tasks cancels the downloads; what is queued on `io_` finds no loader and stops.
    pending_.clear();
}

fs::path ImageLoader::diskPath(const std::string& url, const std::string& group) const {
    return options_.diskDirectory / cacheFileName(url, group);
}

void ImageLoader::cancel(const ImageSlot& slot) {
    mainQueue_->checkMain("ImageLoader::cancel");
    const auto it = pending_.find(slot.token());
    if (it == pending_.end()) {
        return;
    }
    const auto loadId = it->second.loadId;
    pending_.erase(it);  // dropping the task cancels its download
    downloadEnded(loadId);
}

void ImageLoader::downloadEnded(std::uint64_t loadId) {
    if (downloading_.erase(loadId) == 0) {
        return;
    }
    while (downloading_.size() < options_.maxConcurrentDownloads && !waiting_.empty()) {
        auto next = std::move(waiting_.back());
        waiting_.pop_back();
        const auto it = pending_.find(next->slotToken);
        if (it != pending_.end() && it->second.loadId == next->loadId) {
            beginDownload(next);
        }
    }
}

void ImageLoader::clearMemory() {
    mainQueue_->checkMain("ImageLoader::clearMemory");
    memory_.clear();
}

void ImageLoader::clearDisk(std::function<void()> completion) {
    io_->async([disk = disk_, main = mainQueue_, completion = std::move(completion)] {
        std::error_code ec;
        fs::remove_all(disk->directory, ec);
        disk->bytes = 0;
        if (completion) {
            main->async(completion);
        }
    });
}

void ImageLoader::removeGroup(const std::string& group, std::function<void()> completion) {
    mainQueue_->checkMain("ImageLoader::removeGroup");
    if (group.empty()) {
        return;
    }
    memory_.removeGroup(group);
    std::vector<std::uint64_t> cancelled;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.group == group) {
            cancelled.push_back(it->second.loadId);
            it = pending_.erase(it);  // dropping the task cancels its download
        } else {
            ++it;
        }
    }
    for (const auto loadId : cancelled) {
        downloadEnded(loadId);
    }
    io_->async([disk = disk_, group, main = mainQueue_, completion = std::move(completion)] {
        disk->removeGroup(group);
        if (completion) {
            main->async(completion);
        }
    });
}

void ImageLoader::load(const std::shared_ptr<ImageSlot>& slot, const std::string& url,
                       std::optional<Image> placeholder, Completion completion) {
    mainQueue_->checkMain("ImageLoader::load");
    if (!slot) {
        return;
    }
    cancel(*slot);
    slot->url_ = url;
    if (!parseUrl(url)) {
        slot->setImage(std::move(placeholder));
        if (completion) {
            completion(ImageLoadResult{
                url, std::nullopt, loaderError(image_loader_error::kInvalidUrl, "Invalid address: " + url),
                ImageCacheType::none});
        }
        return;
    }
    // A group's pictures are kept apart from the same address loaded for no group or another one, so
    // that removing the group leaves nothing of it behind.
    const std::string cacheKey = (slot->cacheGroup_.empty() ? "" : groupPrefix(slot->cacheGroup_)) +
                                 memoryKey(url, slot->decodeWidth_, slot->decodeHeight_);
    if (auto cached = memory_.find(cacheKey)) {
        slot->setImage(*cached);
        if (completion) {
            completion(ImageLoadResult{url, std::move(cached), std::nullopt, ImageCacheType::memory});
        }
        return;
    }
    slot->setImage(std::move(placeholder));

    auto request = std::make_shared<Request>();
    request->slotToken = slot->token();
    request->loadId = ++nextLoadId_;
    request->slot = slot;
    request->url = url;
    request->cacheKey = cacheKey;
    request->decodeWidth = slot->decodeWidth_;
    request->decodeHeight = slot->decodeHeight_;
    request->group = slot->cacheGroup_;
    request->file = diskPath(url, request->group);
    request->completion = std::move(completion);
    pending_[request->slotToken] = Pending{request->loadId, nullptr, request->group};

    // The disk first (off the main queue), then the network.
    std::weak_ptr<ImageLoader> weakSelf = weak_from_this();
    io_->async([weakSelf, request, disk = disk_, main = mainQueue_] {
        if (const auto bytes = disk->read(request->file)) {
            if (auto image = decodeForDisplay(std::make_shared<const std::string>(*bytes),
                                              request->decodeWidth, request->decodeHeight)) {
                main->async([weakSelf, request, image = std::move(image)] {
                    if (auto self = weakSelf.lock()) {
                        self->finish(request, image, std::nullopt, ImageCacheType::disk);
                    }
                });
                return;
            }
            std::error_code ec;
            fs::remove(request->file, ec);  // unreadable: fetch it again
        }
        main->async([weakSelf, request] {
            if (auto self = weakSelf.lock()) {
                self->startDownload(request);
            }
        });
    });
}

void ImageLoader::startDownload(const std::shared_ptr<Request>& request) {
    const auto it = pending_.find(request->slotToken);
    if (it == pending_.end() || it->second.loadId != request->loadId) {
        return;  // cancelled meanwhile
    }
    if (downloading_.size() >= options_.maxConcurrentDownloads) {
        // Cancelled waiting loads are dropped here, so the queue never outgrows the slots on screen.
        std::erase_if(waiting_, [this](const std::shared_ptr<Request>& waiting) {
            const auto found = pending_.find(waiting->slotToken);
            return found == pending_.end() || found->second.loadId != waiting->loadId;
        });
        waiting_.push_back(request);
        return;
    }
    beginDownload(request);
}

void ImageLoader::beginDownload(const std::shared_ptr<Request>& request) {
    const auto it = pending_.find(request->slotToken);
    downloading_.insert(request->loadId);
    UrlRequest urlRequest;
    urlRequest.url = request->url;
    urlRequest.timeout = options_.timeout;
    urlRequest.headers.set("Accept", "image/*,*/*;q=0.8");
    std::weak_ptr<ImageLoader> weakSelf = weak_from_this();
    // The result arrives on `io_`, where it is decoded and stored before the main queue sees it.
    it->second.task = urlLoader_->load(
        std::move(urlRequest), io_, [weakSelf, request, disk = disk_, main = mainQueue_](UrlResult result) {
            std::optional<Image> image;
            std::optional<UrlError> error;
            if (!result.succeeded()) {
                error = result.error.value_or(
                    UrlError{url_error::kBadServerResponse, "No response", url_error::kDomain});
            } else if (const int status = result.response->statusCode; status < 200 || status > 299) {
                error = loaderError(image_loader_error::kBadStatusCode,
                                    "Image request failed with status " + std::to_string(status));
            } else {
                auto bytes = std::make_shared<const std::string>(std::move(result.body));
                image = decodeForDisplay(bytes, request->decodeWidth, request->decodeHeight);
                if (!image) {
                    error =
                        loaderError(image_loader_error::kBadImageData, "The downloaded data is not an image");
                } else {
                    disk->write(request->file, *bytes);
                }
            }
            main->async([weakSelf, request, image = std::move(image), error = std::move(error)] {
                if (auto self = weakSelf.lock()) {
                    self->downloadEnded(request->loadId);
                    self->finish(request, image, error, ImageCacheType::none);
                }
            });
        });
}

void ImageLoader::finish(const std::shared_ptr<Request>& request, std::optional<Image> image,
                         std::optional<UrlError> error, ImageCacheType cacheType) {
    const auto it = pending_.find(request->slotToken);
    if (it == pending_.end() || it->second.loadId != request->loadId) {
        return;  // cancelled, or the slot moved on to a newer load
    }
    pending_.erase(it);
    if (image) {
        // Two slots that loaded one address at once share the pixels of whichever arrived first.
        if (auto cached = memory_.find(request->cacheKey)) {
            image = std::move(cached);
        } else {
            memory_.insert(request->cacheKey, *image, request->group);
        }
    }
    const auto slot = request->slot.lock();
    if (!slot) {
        return;
    }
    if (image) {
        slot->setImage(*image);
    }
    if (request->completion) {
        request->completion(ImageLoadResult{request->url, std::move(image), std::move(error), cacheType});
    }
}

}  // namespace platform
