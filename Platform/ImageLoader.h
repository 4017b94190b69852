#pragma once

// Loading pictures from addresses into view slots: a placeholder at once, then the picture, through a
// memory cache (least recently used first out, bounded by decoded bytes, emptied on a memory
// warning) and a disk cache of the downloaded bytes (private to the user, bounded by bytes with the
// least recently used going first, and by age). A newer load into a slot cancels the older one,
// whose completion never runs. At most a few downloads run at once; the others wait, and the newest
// waiting load (the picture the user scrolled to last) starts first. Pictures loaded for one owner
// (a task, by its identifier) leave both caches together when the owner is deleted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Image.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialQueue.h"
#include "Platform/UrlLoading.h"

namespace platform {

// One picture on screen that loads come into: a cell's picture, a banner. Reused cells keep their
// slot and load the next address into it. Main queue only.
class ImageSlot {
  public:
    ImageSlot();
    ImageSlot(const ImageSlot&) = delete;
    ImageSlot& operator=(const ImageSlot&) = delete;

    std::uint64_t token() const { return token_; }
    // What the slot shows: the placeholder while a load runs, then the loaded picture.
    const std::optional<Image>& image() const { return image_; }
    // The address of the last load started in this slot; "" before any.
    const std::string& url() const { return url_; }
    // Shows `image` and runs onChange.
    void setImage(std::optional<Image> image);
    // Pictures loaded into this slot are decoded at the smallest size that covers `width` x `height`
    // pixels with their aspect ratio kept (never above their own size), as a tile that fills its
    // frame needs; 0 x 0 (the default) keeps their full size. Applies to the next load.
    void setDecodePixelSize(int width, int height);
    int decodeWidth() const { return decodeWidth_; }
    int decodeHeight() const { return decodeHeight_; }
    // Pictures loaded into this slot belong to `group` (the task they show, "" for none), so that
    // ImageLoader::removeGroup takes them out of both caches. Applies to the next load.
    void setCacheGroup(std::string group) { cacheGroup_ = std::move(group); }
    const std::string& cacheGroup() const { return cacheGroup_; }

    // Runs whenever the picture shown changes (the owner republishes its view state).
    std::function<void()> onChange;

  private:
    friend class ImageLoader;
    std::uint64_t token_;
    std::optional<Image> image_;
    std::string url_;
    int decodeWidth_ = 0;
    int decodeHeight_ = 0;
    std::string cacheGroup_;
};

namespace image_loader_error {
inline constexpr const char* kDomain = "ImageLoaderErrorDomain";
inline constexpr int kInvalidUrl = 1000;     // empty or not an absolute address
inline constexpr int kBadImageData = 1001;   // the body is not a picture we can decode
inline constexpr int kBadStatusCode = 2001;  // an HTTP status outside 200...299
}  // namespace image_loader_error

enum class ImageCacheType { none, memory, disk };

struct ImageLoadResult {
    std::string url;
    std::optional<Image> image;     // set when the load succeeded
    std::optional<UrlError> error;  // set when it failed
    ImageCacheType cacheType = ImageCacheType::none;
};

// Decoded pictures by key, least recently used dropped first once their pixel bytes pass the
// capacity. Not locked: the loader uses it on the main queue only.
class ImageMemoryCache {
  public:
    explicit ImageMemoryCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The picture under `key`, which becomes the most recently used.
    std::optional<Image> find(const std::string& key);
    // Stores `image` as the most recently used; a picture larger than the whole capacity is not kept.
    void insert(const std::string& key, Image image, std::string group = {});
    // Drops every picture stored for `group`.
    void removeGroup(const std::string& group);
    void clear();
    std::size_t totalBytes() const { return total_; }
    std::size_t count() const { return index_.size(); }
    bool contains(const std::string& key) const { return index_.count(key) != 0; }
    bool holdsGroup(const std::string& group) const;

    // What a picture costs: its decoded pixel bytes.
    static std::size_t costOf(const Image& image);

  private:
    struct Entry {
        std::string key;
        Image image;
        std::size_t cost;
        std::string group;
    };
    void evictOverCapacity();

    std::size_t capacity_;
    std::size_t total_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
  public:
    struct Options {
        // Where downloaded bytes are kept; empty for services().directories.caches / "images".
        std::filesystem::path diskDirectory;
        // Decoded pictures kept in memory, by their pixel bytes: about four screens of Board covers
        // decoded at a 3x screen's tile size (1.2 MB each); a cover scrolled further back is decoded
        // again from the disk cache.
        std::size_t memoryCapacityBytes = 48u << 20;
        // The disk cache's bounds: its files' bytes (least recently used removed first once over) and
        // the age of a file since it was last used (older ones are not used and are removed).
        std::uint64_t diskCapacityBytes = 256u << 20;
        std::chrono::seconds diskMaxAge{30 * 24 * 3600};
        std::chrono::milliseconds timeout{15000};
        // How many downloads run at once; at least 1.
        std::size_t maxConcurrentDownloads = kMaxConcurrentDownloads;
    };

    static constexpr std::size_t kMaxConcurrentDownloads = 6;

    // Uses services().mainQueue, services().urlLoader and services().notificationCenter as installed
    // when it is created.
    static std::shared_ptr<ImageLoader> create(Options options);
    static std::shared_ptr<ImageLoader> create() { return create(Options{}); }
    // The loader of the process, created on first use; SharedInstances::resetAll forgets it.
    static std::shared_ptr<ImageLoader> shared();
    // Forgets the loader of the process.
    static void resetShared();

    ~ImageLoader();

    using Completion = std::function<void(const ImageLoadResult&)>;

    // Loads `url` into `slot` (at the slot's decode size; the memory cache keeps each size apart,
    // the disk cache keeps the downloaded bytes once). Cancels the slot's earlier load; then, from the memory
    // cache, shows the picture and runs `completion` before returning; otherwise shows `placeholder` (nothing
    // when absent) at once and later, on the main queue, shows the picture and runs `completion` with it, or
    // keeps the placeholder and runs `completion` with the error. A load whose slot is gone, that was
    // cancelled, or whose slot started a newer load ends without showing or running anything. Main queue
    // only.
    void load(const std::shared_ptr<ImageSlot>& slot, const std::string& url,
              std::optional<Image> placeholder = std::nullopt, Completion completion = {});
    // Cancels the slot's load, if one runs; the slot keeps what it shows. Main queue only.
    void cancel(const ImageSlot& slot);

    // Empties the memory cache. Main queue only. A memory warning (posted on any queue) does it too.
    void clearMemory();
    // Deletes the disk cache; `completion` then runs on the main queue.
    void clearDisk(std::function<void()> completion = {});
    // Takes every picture of `group` out of the memory cache at once, cancels its loads, and deletes
    // its files from the disk cache (on the loader's queue, before any later load reads the disk);
    // `completion` then runs on the main queue. Main queue only.
    void removeGroup(const std::string& group, std::function<void()> completion = {});

    // Where the bytes of `url` loaded for `group` are kept on disk (the file may not exist).
    std::filesystem::path diskPath(const std::string& url, const std::string& group = {}) const;
    const ImageMemoryCache& memoryCache() const { return memory_; }
    // Downloads running and waiting for their turn. Main queue only.
    std::size_t runningDownloads() const { return downloading_.size(); }
    std::size_t waitingDownloads() const { return waiting_.size(); }

  private:
    struct Pending {
        std::uint64_t loadId = 0;
        UrlTaskHandle task;
        std::string group;
    };
    struct Request;

    explicit ImageLoader(Options options);
    void observeMemoryWarnings();
    // Starts the download now, or queues it when enough run already.
    void startDownload(const std::shared_ptr<Request>& request);
    void beginDownload(const std::shared_ptr<Request>& request);
    // A running download ended (answered or cancelled): the newest waiting one starts.
    void downloadEnded(std::uint64_t loadId);
    void finish(const std::shared_ptr<Request>& request, std::optional<Image> image,
                std::optional<UrlError> error, ImageCacheType cacheType);

    Options options_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<UrlLoader> urlLoader_;
    std::shared_ptr<SerialQueue> io_;  // disk reads and writes, decoding
    ImageMemoryCache memory_;
    std::unordered_map<std::uint64_t, Pending> pending_;  // by slot token
    std::unordered_set<std::uint64_t> downloading_;       // load ids with a download running
    std::vector<std::shared_ptr<Request>> waiting_;       // oldest first; started from the back
    std::uint64_t nextLoadId_ = 0;
    std::unique_ptr<NotificationCenter::Observation> memoryWarning_;
    struct DiskCache;
    std::shared_ptr<DiskCache> disk_;  // used on `io_` only
};

}  // namespace platform
