#pragma once

// One catalogue picture as the home view shows it: while the picture loads, or when its address
// does not load, the placeholder image of the bundle; once loaded, the picture the image loader
// decoded, handed to the view as a picture held in memory ("image://memory/<key>"), so the view
// decodes nothing again. A newer address cancels the load of the older one.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class ImageLoader;
class ImageSlot;
}  // namespace platform

namespace pictavo {

inline constexpr const char* kLXImagePlaceholderName = "ic_base_image_placeholder";

class LXDesignPicture {
  public:
    // `onChange` runs on the main queue when a load brings a picture.
    explicit LXDesignPicture(std::function<void()> onChange = {});
    ~LXDesignPicture();
    LXDesignPicture(const LXDesignPicture&) = delete;
    LXDesignPicture& operator=(const LXDesignPicture&) = delete;

    // Cancels the running load, shows the placeholder and loads `url`. Main queue only.
    void setImageWithURL(const std::string& url);
    // Cancels the running load; what is shown stays.
    void cancelImageLoad();
    // Later loads decode the picture at the smallest size covering `width` x `height` pixels (a
    // tile's size on the screen) instead of its stored size.
    void setDecodePixelSize(int width, int height);
    // Later loads belong to `group` (a task's identifier): removing the group from the image loader
    // takes them out of its caches.
    void setCacheGroup(std::string group);

    // The address of the last load; "" before any.
    const std::string& url() const;
    // True from setImageWithURL until that load ends or is cancelled.
    bool isLoading() const;
    // The view address ("image://memory/...") of the loaded picture; "" while the placeholder shows.
    const std::string& picture() const;

    // {"picture": view address or "", "placeholder": the placeholder image's name}
    nlohmann::json toJson() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::ImageSlot> slot_;
    std::shared_ptr<platform::ImageLoader> loader_;  // the loader of the running load
};

}  // namespace pictavo
