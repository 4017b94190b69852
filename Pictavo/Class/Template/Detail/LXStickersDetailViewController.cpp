/*
 * Runs the pager result screen. handleDetail collects each "destUrl" string under "processDestMap"
 * and makes one LXResultPicture per address. loadPictures starts their loads, and each finished
 * load bumps a counter and redraws. Scroll gestures set currentIndex. Share and download act on
 * the current page's picture, and when it has not arrived they restart every load and show the
 * network error. viewState sends one entry per picture together with the page indicator.
 */
#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"

#include <algorithm>
#include <cmath>

#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/UrlLoading.h"
#include "Platform/ui/GestureArguments.h"

namespace pictavo {

double LXStickersDetailViewController::pageHeight() const {
    const auto& device = *platform::services().device;
    const auto insets = device.safeAreaInsets();
    // Beside the safe-area insets, the fixed parts sum to 140 points plus 88 points scaled by
    // screen width. For example, at width 375 (scale 1) the page is the layout height minus the
    // insets minus 228.
    return layoutHeight() - (insets.top + 44 + 20 + insets.bottom + 20 + 88 * scale() + 16 + 40);
}

void LXStickersDetailViewController::handleDetail(const nlohmann::json& data) {
    const auto map = data.find("processDestMap");
    // A missing or non-object map means no pictures can be listed, so the error toast shows and
    // nothing is built.
    if (map == data.end() || !map->is_object()) {
        showToast(kLXNetworkErrorText);
        return;
    }
    for (const auto& [key, value] : map->items()) {
        (void)key;
        // Entries without a string "destUrl" are skipped, so the number of pages counts only
        // usable entries, in the map's iteration order.
        if (value.is_object() && value.contains("destUrl") && value["destUrl"].is_string()) {
            imgURLArray.push_back(value["destUrl"].get<std::string>());
        }
    }
    const auto weak = weakSelf<LXStickersDetailViewController>();
    imageViews_.clear();
    for (std::size_t i = 0; i < imgURLArray.size(); ++i) {
        // The callback holds the screen weakly, so a load ending after the screen is gone does
        // nothing. Each ending, failed or not, counts as finished.
        imageViews_.push_back(std::make_unique<LXResultPicture>([weak](bool loaded) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            ++self->loadFinshedImageNum;
            if (!loaded) {
                self->showToast(kLXNetworkErrorText);
            }
            self->setNeedsDisplay();
        }));
    }
    loadPictures();
}

void LXStickersDetailViewController::loadPictures() {
    // The counter restarts because every picture is loaded again.
    loadFinshedImageNum = 0;
    platform::print("result pictures: " + nlohmann::json(imgURLArray).dump());
    for (std::size_t i = 0; i < imgURLArray.size() && i < imageViews_.size(); ++i) {
        // Addresses that do not parse are left unloaded, so their pages keep the placeholder. A
        // missing task ID is passed as an empty cache group.
        if (platform::parseUrl(imgURLArray[i])) {
            imageViews_[i]->load(imgURLArray[i], ID.value_or(""));
        }
    }
    setNeedsDisplay();
}

void LXStickersDetailViewController::pagerScrolled(double offset, double pageWidth) {
    if (!(pageWidth > 0) || !std::isfinite(offset)) {
        return;
    }
    // The offset is rounded to the nearest page. For example, 560 / 375 + 0.5 = 1.99 gives page 1,
    // and 750 / 375 + 0.5 = 2.5 gives page 2.
    const double page = std::floor(offset / pageWidth + 0.5);
    const double last = imgURLArray.empty() ? 0.0 : static_cast<double>(imgURLArray.size() - 1);
    // The page is clamped to the last index, so an overscroll or an empty list never yields an
    // index outside the pages.
    currentIndex = static_cast<int>(std::clamp(page, 0.0, last));
    setNeedsDisplay();
}

const LXResultPicture* LXStickersDetailViewController::currentPicture() const {
    if (currentIndex < 0 || static_cast<std::size_t>(currentIndex) >= imageViews_.size()) {
        return nullptr;
    }
    const auto& picture = imageViews_[static_cast<std::size_t>(currentIndex)];
    // A page whose picture has not arrived (loading or failed) counts as having no current
    // picture.
    return picture->image() ? picture.get() : nullptr;
}

void LXStickersDetailViewController::shareResult() {
    LXLogEventManager::logEventWithLogName("designResult_share_click", nlohmann::json::object());
    if (const auto* picture = currentPicture()) {
        shareImage(*picture->image());
        return;
    }
    // With nothing to share, every load is restarted so a later tap can succeed, and the error
    // shows now.
    loadPictures();
    showToast(kLXNetworkErrorText);
}

void LXStickersDetailViewController::downloadResult() {
    if (const auto* picture = currentPicture()) {
        saveToLibrary(*picture->image());
        return;
    }
    loadPictures();
    showToast(kLXNetworkErrorText);
}

nlohmann::json LXStickersDetailViewController::viewState() const {
    auto state = baseViewState();
    auto pages = nlohmann::json::array();
    for (const auto& picture : imageViews_) {
        pages.push_back(picture->toJson());
    }
    state["pages"] = std::move(pages);
    state["pageHeight"] = pageHeight();
    state["currentIndex"] = currentIndex;
    // The indicator hides for fewer than two pictures.
    state["pageControl"] = {{"hidden", imgURLArray.size() < 2},
                            {"numberOfPages", kIndicatorPages},
                            {"currentPage", currentIndex},
                            {"currentColor", kIndicatorCurrentColor},
                            {"otherColor", kIndicatorOtherColor}};
    return state;
}

void LXStickersDetailViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "scrolled") {
        const auto offset = platform::ui::gestureNumber(args, "offset");
        const auto pageWidth = platform::ui::gestureNumber(args, "pageWidth");
        if (offset && pageWidth) {
            pagerScrolled(*offset, *pageWidth);
        }
    } else {
        LXTemplateDetailViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
