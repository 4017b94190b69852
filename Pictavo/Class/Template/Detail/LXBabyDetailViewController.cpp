/*
 * Shows one result picture. handleDetail takes the address at processDestMap.original.destUrl and
 * loadPicture starts the load. Share and Download use the loaded image; if it has not arrived yet,
 * they show a toast and load again.
 */
#include "Pictavo/Class/Template/Detail/LXBabyDetailViewController.h"

#include "Pictavo/Managers/LXApiEnvelope.h"

namespace pictavo {

LXBabyDetailViewController::LXBabyDetailViewController() {
    babyImageView_ = std::make_unique<LXResultPicture>([this](bool loaded) {
        // The picture belongs to this screen and never outlives it.
        if (!loaded) {
            showToast(kLXNetworkErrorText);
        }
        setNeedsDisplay();
    });
}

void LXBabyDetailViewController::handleDetail(const nlohmann::json& data) {
    const auto map = data.find("processDestMap");
    // A missing or wrongly typed level anywhere on the path shows the toast and leaves imgURL
    // unset.
    if (map == data.end() || !map->is_object() || !map->contains("original") ||
        !(*map)["original"].is_object() || !(*map)["original"].contains("destUrl") ||
        !(*map)["original"]["destUrl"].is_string()) {
        showToast(kLXNetworkErrorText);
        return;
    }
    imgURL = (*map)["original"]["destUrl"].get<std::string>();
    heading = "Here's your future baby!";
    loadPicture();
}

void LXBabyDetailViewController::loadPicture() {
    // Without an address, only the view is refreshed.
    if (imgURL) {
        babyImageView_->load(*imgURL, ID.value_or(""));
    }
    setNeedsDisplay();
}

void LXBabyDetailViewController::shareResult() {
    if (const auto& image = originalImage()) {
        shareImage(*image);
        return;
    }
    // Retrying the load lets a later tap succeed once the picture has arrived.
    showToast(kLXNetworkErrorText);
    loadPicture();
}

void LXBabyDetailViewController::downloadResult() {
    if (const auto& image = originalImage()) {
        saveToLibrary(*image);
        return;
    }
    showToast(kLXNetworkErrorText);
    loadPicture();
}

nlohmann::json LXBabyDetailViewController::viewState() const {
    auto state = baseViewState();
    state["baby"] = babyImageView_->toJson();
    state["hasResult"] = imgURL.has_value();
    return state;
}

}  // namespace pictavo
