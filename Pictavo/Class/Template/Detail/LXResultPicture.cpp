/*
 * Loads one result picture through the shared image loader into this object's own slot. When the
 * image arrives, it is kept and registered with the in-memory image store, so toJson can give the
 * view an address for it. A shared liveness token and the stored URL make callbacks that outlive
 * the object, or belong to an earlier load, return at once.
 */
#include "Pictavo/Class/Template/Detail/LXResultPicture.h"

#include "Pictavo/Class/Design/View/LXDesignPicture.h"
#include "Platform/RunTime.h"

namespace pictavo {

// alive_ lives exactly as long as this object. Load callbacks hold only a weak_ptr to it, so after
// destruction their lock fails before `this` is touched.
LXResultPicture::LXResultPicture(std::function<void(bool)> ended)
    : ended_(std::move(ended)),
      slot_(std::make_shared<platform::ImageSlot>()),
      alive_(std::make_shared<bool>(true)) {}

LXResultPicture::~LXResultPicture() {
    if (loader_) {
        loader_->cancel(*slot_);
    }
}

void LXResultPicture::load(const std::string& url, const std::string& taskId) {
    platform::checkMainQueue("LXResultPicture::load");
    if (loader_) {
        loader_->cancel(*slot_);
    }
    url_ = url;
    // Both are cleared before the new request, so toJson gives an empty picture address and the
    // placeholder shows until this load ends.
    image_.reset();
    shown_.reset();
    loader_ = platform::ImageLoader::shared();
    slot_->setCacheGroup(taskId);
    std::weak_ptr<bool> alive = alive_;
    loader_->load(slot_, url, std::nullopt, [this, alive, url](const platform::ImageLoadResult& result) {
        // A callback for an older URL that ends after a newer load began is dropped here, so only
        // the latest URL can set the picture or call ended_.
        if (!alive.lock() || url_ != url) {
            return;
        }
        if (result.image) {
            image_ = result.image;
            shown_ = platform::MemoryImages::shared().add(*result.image);
        }
        if (ended_) {
            ended_(result.image.has_value());
        }
    });
}

nlohmann::json LXResultPicture::toJson() const {
    return {{"picture", shown_ ? shown_->url() : ""}, {"placeholder", kLXImagePlaceholderName}};
}

}  // namespace pictavo
