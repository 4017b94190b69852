#include "Platform/ImageLoader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "Platform/Services.h"
#include "Platform/Storage.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

UrlError loaderError(int code, std::string description) {
    return UrlError{code, std::move(description), image_loader_error::kDomain};
}

// The file name of an address in the disk cache: its 64-bit FNV-1a hash in hexadecimal.
std::string cacheFileName(const std::string& url) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : url) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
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

void ImageMemoryCache::insert(const std::string& key, Image image) {
    if (const auto it = index_.find(key); it != index_.end()) {
        total_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    const std::size_t cost = costOf(image);
    if (cost > capacity_) {
        return;
    }
    entries_.push_front(Entry{key, std::move(image), cost});
    index_[key] = entries_.begin();
    total_ += cost;
    evictOverCapacity();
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
}

ImageLoader::~ImageLoader() {
    // Dropping the tasks cancels the downloads; what is queued on `io_` finds no loader and stops.
    pending_.clear();
}

fs::path ImageLoader::diskPath(const std::string& url) const {
    return options_.diskDirectory / cacheFileName(url);
}

void ImageLoader::cancel(const ImageSlot& slot) {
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
    memory_.clear();
}

void ImageLoader::clearDisk(std::function<void()> completion) {
    io_->async([directory = options_.diskDirectory, main = mainQueue_, completion = std::move(completion)] {
        std::error_code ec;
        fs::remove_all(directory, ec);
        if (completion) {
            main->async(completion);
        }
    });
}

void ImageLoader::load(const std::shared_ptr<ImageSlot>& slot, const std::string& url,
                       std::optional<Image> placeholder, Completion completion) {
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
    const std::string cacheKey = memoryKey(url, slot->decodeWidth_, slot->decodeHeight_);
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
    request->file = diskPath(url);
    request->completion = std::move(completion);
    pending_[request->slotToken] = Pending{request->loadId, nullptr};

    // The disk first (off the main queue), then the network.
    std::weak_ptr<ImageLoader> weakSelf = weak_from_this();
    io_->async([weakSelf, request, main = mainQueue_] {
        if (const auto bytes = readFile(request->file)) {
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
        std::move(urlRequest), io_, [weakSelf, request, main = mainQueue_](UrlResult result) {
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
                    writeFileAtomically(request->file, *bytes);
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
            memory_.insert(request->cacheKey, *image);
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
