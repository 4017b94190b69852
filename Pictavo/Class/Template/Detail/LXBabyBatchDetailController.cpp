/*
 * Shows the five-picture baby-batch result. handleDetail pulls the picture addresses out of the
 * server response, and once there are more than four, loadPictures starts the five LXResultPicture
 * loads. Each load's completion adds to the count, shows a toast on failure and, for the first
 * picture, prepares a circle-cut copy for the view. Share and Download both go through
 * withCollage, which draws one collage on the background queue and hands it to every request
 * waiting when it lands.
 */
#include "Pictavo/Class/Template/Detail/LXBabyBatchDetailController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Pictavo/Class/Template/Detail/LXBatchCollage.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

LXBabyBatchDetailController::LXBabyBatchDetailController() {
    for (std::size_t i = 0; i < kPictures; ++i) {
        // The pictures belong to this screen and never outlive it.
        imageViews_.push_back(std::make_unique<LXResultPicture>([this, i](bool loaded) {
            ++loadFinshedImageNum;
            if (!loaded) {
                showToast(kLXNetworkErrorText);
            } else if (i == 0) {
                // The view cannot clip to a circle: it is given the picture already cut to one.
                const double pixels = 132 * scale() * platform::services().device->screenScale();
                if (auto round =
                        circularPicture(*imageViews_[0]->image(), static_cast<int>(std::lround(pixels)))) {
                    circle_ = platform::MemoryImages::shared().add(std::move(*round));
                }
            }
            setNeedsDisplay();
        }));
    }
}

void LXBabyBatchDetailController::handleDetail(const nlohmann::json& data) {
    const auto list = data.find("babyGenerationList");
    // The list needs at least five entries, all objects; a single non-object entry rejects the
    // whole response.
    const bool usable = list != data.end() && list->is_array() && list->size() > 4 &&
                        std::all_of(list->begin(), list->end(), [](const auto& e) { return e.is_object(); });
    if (!usable) {
        showToast(kLXNetworkErrorText);
        return;
    }
    for (const auto& entry : *list) {
        const auto map = entry.find("processDestMap");
        if (map == entry.end() || !map->is_object()) {
            // Entries without the nested original address are skipped, so five entries can still
            // yield fewer than five addresses, which the check below catches.
            continue;
        }
        const auto original = map->find("original");
        if (original == map->end() || !original->is_object()) {
            continue;
        }
        const auto url = original->find("destUrl");
        if (url != original->end() && url->is_string()) {
            imgURLArray.push_back(url->get<std::string>());
        }
    }
    // Addresses beyond the fifth are kept but never loaded.
    if (imgURLArray.size() > 4) {
        heading = "Your baby at different ages!";
        loadPictures();
    } else {
        showToast(kLXNetworkErrorText);
    }
}

void LXBabyBatchDetailController::loadPictures() {
    // Reset so the count starts over for this round of loads.
    loadFinshedImageNum = 0;
    // With fewer than five addresses, the screen shows the toast and leaves the navigation stack.
    if (imgURLArray.size() <= 4) {
        showToast(kLXNetworkErrorText);
        if (auto nav = navigationController()) {
            nav->pop();
        }
        return;
    }
    platform::print("result pictures: " + nlohmann::json(imgURLArray).dump());
    for (std::size_t i = 0; i < kPictures; ++i) {
        // The first five addresses, in order, go to the circle and then to the four cells.
        imageViews_[i]->load(imgURLArray[i], ID.value_or(""));
    }
    setNeedsDisplay();
}

void LXBabyBatchDetailController::withCollage(std::function<void(const platform::Image&)> use) {
    showLoading();
    collageWaiters_.push_back(std::move(use));
    // A second request made while drawing only joins `collageWaiters_`; the one collage serves
    // them all.
    if (drawingCollage_) {
        return;  // handed the collage being drawn
    }
    std::vector<platform::Image> shown;
    for (const auto& picture : imageViews_) {
        if (picture->image()) {
            shown.push_back(*picture->image());
        }
    }
    // The collage needs all five pictures; if any is missing, collageDrawn(nullopt) shows the
    // toast and reloads.
    if (shown.size() <= 4) {
        collageDrawn(std::nullopt);
        return;
    }
    // Drawn off the main queue (tens to hundreds of milliseconds): the window keeps answering with the
    // loading indicator up. The pictures are shared, read-only copies.
    drawingCollage_ = true;
    auto& services = platform::services();
    // Weak references, so leaving the screen while drawing does not keep it alive; the window's
    // loading indicator is still hidden in that case.
    std::weak_ptr<Screen> weak = weak_from_this();
    std::weak_ptr<platform::ui::Window> weakWindow = window();
    services.backgroundQueue->async([shown = std::move(shown), scale = services.device->screenScale(), weak,
                                     weakWindow, main = services.mainQueue]() mutable {
        auto collage = composeBatchCollage(shown, scale);
        // Releases the picture copies on the background queue once the collage is drawn.
        shown.clear();
        main->async([weak, weakWindow, collage = std::move(collage)]() mutable {
            auto self = std::static_pointer_cast<LXBabyBatchDetailController>(weak.lock());
            if (!self) {
                if (auto w = weakWindow.lock()) {
                    w->hideLoading();
                }
                return;
            }
            self->drawingCollage_ = false;
            self->collageDrawn(std::move(collage));
        });
    });
}

void LXBabyBatchDetailController::collageDrawn(std::optional<platform::Image> collage) {
    // The waiter list is emptied before any waiter runs, so a waiter that asks for a collage again
    // starts a fresh one.
    auto waiters = std::exchange(collageWaiters_, {});
    hideLoading();
    if (collage) {
        for (const auto& use : waiters) {
            use(*collage);
        }
        return;
    }
    showToast(kLXNetworkErrorText);
    // When drawing fails, the waiters are dropped without being called and the pictures are loaded
    // again.
    loadPictures();
}

void LXBabyBatchDetailController::shareResult() {
    LXLogEventManager::logEventWithLogName("designResult_share_click", nlohmann::json::object());
    // The event is logged on each tap, even if the collage then fails.
    withCollage([this](const platform::Image& collage) { shareImage(collage); });
}

void LXBabyBatchDetailController::downloadResult() {
    withCollage([this](const platform::Image& collage) { saveToLibrary(collage); });
}

nlohmann::json LXBabyBatchDetailController::viewState() const {
    auto state = baseViewState();
    const double s = scale();
    const double width = platform::services().device->screenSize().width;
    state["hasResult"] = imgURLArray.size() > 4;
    // Two cells to a row inside 16-point margins: with a 390-point width and scale 1, (390 - 32 -
    // 4) / 2 = 177.
    state["cellSide"] = (width - 32 - 4 * s) / 2;
    state["cellSpacing"] = 4 * s;
    state["circleDiameter"] = 132 * s;
    state["circleBorder"] = 6 * s;
    state["circle"] = imageViews_[0]->toJson();
    // The circle shows the cut copy only while the first picture is loaded and a cut exists.
    state["circle"]["picture"] = imageViews_[0]->image() && circle_ ? circle_->url() : "";
    auto cells = nlohmann::json::array();
    for (std::size_t i = 1; i < kPictures; ++i) {
        cells.push_back(imageViews_[i]->toJson());
    }
    state["cells"] = std::move(cells);
    return state;
}

}  // namespace pictavo
