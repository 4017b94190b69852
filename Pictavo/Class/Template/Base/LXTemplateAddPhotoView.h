#pragma once

// One photo slot of a creation screen: a title and a hint icon until a photo is shown, then the
// photo (filling the slot, clipped) with a delete button on it.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pictavo {

class LXTemplateAddPhotoView {
  public:
    using Action = std::function<void()>;

    // `title` is English (shown localised); `iconVariant` 0 shows "ic_base_add_photo_0", 1 shows
    // "ic_base_add_photo_1".
    void configure(std::string title, int iconVariant, Action add, Action remove);

    // Shows a photo: un-hides the image and shows the picture stored at `imagePath` (a JPEG in the
    // caches; empty when the picture has no file of its own).
    void showPhoto(std::filesystem::path imagePath);

    // The user's taps.
    void tapped() const;
    void deleteTapped() const;

    std::string title() const;  // localised
    std::string tipIcon() const;
    bool imageHidden() const { return imageHidden_; }
    const std::filesystem::path& imagePath() const { return imagePath_; }

    nlohmann::json viewState() const;

    Action addCallback;
    Action deleteCallback;

  private:
    std::string title_ = "Father's";
    int iconVariant_ = 0;
    bool imageHidden_ = true;
    std::filesystem::path imagePath_;
};

}  // namespace pictavo
