/*
 * Fills a grid cell from a template and serialises it, restarting the cover load only when the
 * avatar address changes.
 */
#include "Pictavo/Class/Design/View/LXDesignCollectionViewCell.h"

namespace pictavo {

void LXDesignCollectionViewCell::configure(const LXSubModel& model) {
    key_ = model.modelID;
    name_ = model.modelName.value_or("");
    const auto avatar = model.modelAvatar.value_or("");
    // The key and name always update. A configured cell with the same cover keeps its picture or
    // running load, while the first configure always starts a load.
    if (configured_ && avatar == picture_.url()) {
        return;
    }
    configured_ = true;
    prepareForReuse();
    picture_.setImageWithURL(avatar);
}

nlohmann::json LXDesignCollectionViewCell::toJson() const {
    auto json = picture_.toJson();
    json["key"] = key_;
    json["name"] = name_;
    return json;
}

}  // namespace pictavo
