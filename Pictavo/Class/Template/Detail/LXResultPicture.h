#pragma once

// One picture of a result screen: the placeholder while it loads or when its load fails, then the
// loaded picture, held in memory and shown by the view without a file. A newer load replaces the
// older one, whose end is ignored.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Image.h"
#include "Platform/ImageLoader.h"
#include "Platform/MemoryImages.h"

namespace pictavo {

class LXResultPicture {
  public:
    // `ended` runs on the main queue when a load ends: true when the picture arrived, false on error.
    explicit LXResultPicture(std::function<void(bool loaded)> ended);
    ~LXResultPicture();
    LXResultPicture(const LXResultPicture&) = delete;
    LXResultPicture& operator=(const LXResultPicture&) = delete;

    // Loads `url` (the placeholder shows meanwhile) as a picture of the task `taskId`, which leaves
    // the image loader's caches with the task. Main queue only.
    void load(const std::string& url, const std::string& taskId);
    const std::string& url() const { return url_; }
    // The loaded picture; nullopt while loading or after a failure.
    const std::optional<platform::Image>& image() const { return image_; }
    // {"picture": in-memory address or "", "placeholder": the placeholder image's name}
    nlohmann::json toJson() const;

  private:
    std::function<void(bool)> ended_;
    std::shared_ptr<platform::ImageSlot> slot_;
    std::shared_ptr<platform::ImageLoader> loader_;
    std::shared_ptr<bool> alive_;
    std::string url_;
    std::optional<platform::Image> image_;
    std::shared_ptr<platform::MemoryImages::Handle> shown_;
};

}  // namespace pictavo
