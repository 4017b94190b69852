/*
 * Loads one picture through the shared image loader into an ImageSlot and exposes the decoded
 * result as a memory-image address for the view. The mutable state sits in a shared State that the
 * load callback holds only weakly, so a callback arriving after the picture is gone does nothing.
 * cancelImageLoad stops the slot's load and clears the loading flag, but leaves what is shown.
 */
#include "Pictavo/Class/Design/View/LXDesignPicture.h"

#include "Platform/ImageLoader.h"
#include "Platform/MemoryImages.h"

namespace pictavo {

// Owned through shared_ptr so the load callback can reach it through a weak_ptr without keeping it
// alive.
struct LXDesignPicture::State {
    std::string url;
    std::string picture;
    std::shared_ptr<platform::MemoryImages::Handle> shown;  // the decoded picture the view shows
    bool loading = false;
    std::function<void()> onChange;
};

LXDesignPicture::LXDesignPicture(std::function<void()> onChange)
    : state_(std::make_shared<State>()), slot_(std::make_shared<platform::ImageSlot>()) {
    state_->onChange = std::move(onChange);
}

// Cancelling here keeps no load running for a picture that no longer exists.
LXDesignPicture::~LXDesignPicture() {
    cancelImageLoad();
}

void LXDesignPicture::cancelImageLoad() {
    if (loader_) {
        loader_->cancel(*slot_);
        loader_.reset();
    }
    state_->loading = false;
}

void LXDesignPicture::setDecodePixelSize(int width, int height) {
    slot_->setDecodePixelSize(width, height);
}

void LXDesignPicture::setCacheGroup(std::string group) {
    slot_->setCacheGroup(std::move(group));
}

void LXDesignPicture::setImageWithURL(const std::string& url) {
    // The older load is cancelled and the state cleared first, so the placeholder shows until the
    // new address answers.
    cancelImageLoad();
    state_->url = url;
    state_->picture.clear();
    state_->shown.reset();
    state_->loading = true;
    loader_ = platform::ImageLoader::shared();
    std::weak_ptr<State> weak = state_;
    loader_->load(slot_, url, std::nullopt, [weak](const platform::ImageLoadResult& result) {
        auto state = weak.lock();
        // A result for any address other than the latest one belongs to a replaced load and is
        // ignored, even if it still arrives.
        if (!state || state->url != result.url) {
            return;
        }
        // The flag clears on failure as well as success, so isLoading turns false either way.
        state->loading = false;
        if (!result.image) {
            return;  // a failed load keeps the placeholder
        }
        // The loader decoded the picture (its pixels are shared with the loader's memory cache).
        state->shown = platform::MemoryImages::shared().add(*result.image);
        state->picture = state->shown->url();
        if (state->onChange) {
            state->onChange();
        }
    });
}

const std::string& LXDesignPicture::url() const {
    return state_->url;
}

bool LXDesignPicture::isLoading() const {
    return state_->loading;
}

const std::string& LXDesignPicture::picture() const {
    return state_->picture;
}

nlohmann::json LXDesignPicture::toJson() const {
    // The placeholder name is always sent; the view shows it while "picture" is "".
    return {{"picture", state_->picture}, {"placeholder", kLXImagePlaceholderName}};
}

}  // namespace pictavo
