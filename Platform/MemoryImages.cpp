/*
 * Keeps the process-wide table of in-memory pictures under one mutex, gives each picture a
 * numbered key, and hands back a handle whose destruction erases it.
 */
#include "Platform/MemoryImages.h"

namespace platform {

MemoryImages& MemoryImages::shared() {
    static MemoryImages images;
    return images;
}

// Removes from shared(), so a handle only pairs with the shared table.
MemoryImages::Handle::~Handle() {
    MemoryImages::shared().remove(key_);
}

std::shared_ptr<MemoryImages::Handle> MemoryImages::add(Image image) {
    std::string key;
    {
        std::lock_guard lock(mutex_);
        // Keys are decimal counts starting at 1, so no key repeats within a run.
        key = std::to_string(next_++);
        images_.emplace(key, image);
    }
    return std::shared_ptr<Handle>(new Handle(std::move(key), std::move(image)));
}

std::optional<Image> MemoryImages::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(key);
    if (it == images_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::size_t MemoryImages::count() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

void MemoryImages::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    images_.erase(key);
}

}  // namespace platform
