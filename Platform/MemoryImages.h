#pragma once

// Pictures held in memory that the views show without a file: a screen registers a picture and
// publishes the address of its handle ("image://memory/<key>"); the front end's image provider
// reads the picture by key. Dropping the handle forgets the picture. Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Image.h"

namespace platform {

class MemoryImages {
  public:
    // Forgets its picture when destroyed.
    class Handle {
      public:
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        const std::string& key() const { return key_; }
        // The address a view shows: "image://memory/<key>".
        std::string url() const { return std::string(kScheme) + key_; }
        const Image& image() const { return image_; }

      private:
        friend class MemoryImages;
        Handle(std::string key, Image image) : key_(std::move(key)), image_(std::move(image)) {}
        std::string key_;
        Image image_;
    };

    static constexpr const char* kScheme = "image://memory/";

    static MemoryImages& shared();

    std::shared_ptr<Handle> add(Image image);
    std::optional<Image> find(const std::string& key) const;
    std::size_t count() const;

  private:
    void remove(const std::string& key);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Image> images_;
    std::uint64_t next_ = 1;
};

}  // namespace platform
