#include "Pictavo/Class/Design/View/LXDesignPicture.h"

#include <filesystem>
#include <system_error>

#include "Platform/ImageLoader.h"

namespace pictavo {

struct LXDesignPicture::State {
    std::string url;
    std::string picture;
    std::function<void()> onChange;
};

LXDesignPicture::LXDesignPicture(std::function<void()> onChange)
    : state_(std::make_shared<State>()), slot_(std::make_shared<platform::ImageSlot>()) {
    state_->onChange = std::move(onChange);
}

LXDesignPicture::~LXDesignPicture() {
    cancelImageLoad();
}

void LXDesignPicture::cancelImageLoad() {
    if (loader_) {
        loader_->cancel(*slot_);
        loader_.reset();
    }
}

void LXDesignPicture::setImageWithURL(const std::string& url) {
    cancelImageLoad();
    state_->url = url;
    state_->picture.clear();
    loader_ = platform::ImageLoader::shared();
    std::weak_ptr<State> weak = state_;
    std::weak_ptr<platform::ImageLoader> weakLoader = loader_;
    loader_->load(slot_, url, std::nullopt, [weak, weakLoader](const platform::ImageLoadResult& result) {
        auto state = weak.lock();
        auto loader = weakLoader.lock();
        if (!state || !loader || state->url != result.url || !result.image) {
            return;  // a failed load keeps the placeholder
        }
        // The loader writes the downloaded bytes to its disk cache before it reports the picture.
        const auto file = loader->diskPath(result.url);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            return;
        }
        state->picture = "file://" + file.string();
        if (state->onChange) {
            state->onChange();
        }
    });
}

const std::string& LXDesignPicture::url() const {
    return state_->url;
}

const std::string& LXDesignPicture::picture() const {
    return state_->picture;
}

nlohmann::json LXDesignPicture::toJson() const {
    return {{"picture", state_->picture}, {"placeholder", kLXImagePlaceholderName}};
}

}  // namespace pictavo
