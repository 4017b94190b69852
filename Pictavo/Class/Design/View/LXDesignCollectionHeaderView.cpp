/*
 * Keeps the carousel's banners and pages, one LXDesignPicture per banner loading its cover. It
 * tracks the page indicator from the strip's scroll offset, forwards "Try Now" taps to onTryNow,
 * and serialises the pages and metrics for the view. The other calls act on the pages that
 * setBannarArray built.
 */
#include "Pictavo/Class/Design/View/LXDesignCollectionHeaderView.h"

#include <cmath>

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXDesignCollectionHeaderView::LXDesignCollectionHeaderView(std::function<void()> onChange)
    : onChange_(std::move(onChange)) {}

bool LXDesignCollectionHeaderView::setBannarArray(const std::vector<LXBannarModel>& banners) {
    // Comparing only the first covers lets a repeated catalogue answer keep the running loads. A
    // list whose first banner matches but whose later banners differ is not taken over.
    if (!banners_.empty() && !banners.empty() && banners_.front().cover == banners.front().cover) {
        return false;
    }
    banners_ = banners;
    pages_.clear();
    // Resetting to page 0 keeps currentPage_ within the new page count.
    currentPage_ = 0;
    for (const auto& banner : banners_) {
        // Every picture gets the same onChange, so any page's cover arriving notifies the owner.
        Page page{banner, std::make_unique<LXDesignPicture>(onChange_)};
        page.picture->setImageWithURL(banner.cover);
        pages_.push_back(std::move(page));
    }
    ++rebuildCount_;
    return true;
}

void LXDesignCollectionHeaderView::didScroll(double offsetX, double pageWidth) {
    // The !(x > 0) form also rejects a NaN width, and a zero, negative or NaN width leaves the
    // indicator unchanged.
    if (!(pageWidth > 0) || !std::isfinite(offsetX)) {
        return;
    }
    // Adding 0.5 rounds to the nearest page. With pageWidth 375, offsetX 200 gives 1.03, which is
    // page 1, and offsetX 150 gives 0.9, which is page 0.
    const double position = offsetX / pageWidth + 0.5;
    // Overscroll before the first page makes the position negative. Converting a negative double
    // to size_t is undefined, so it clamps to 0 first.
    if (position < 0) {
        currentPage_ = 0;
        return;
    }
    currentPage_ = static_cast<std::size_t>(position);
    // Overscroll past the last page clamps to it; with no pages the computed value is kept.
    if (!pages_.empty() && currentPage_ >= pages_.size()) {
        currentPage_ = pages_.size() - 1;
    }
}

void LXDesignCollectionHeaderView::tryNowTapped(std::size_t index) {
    if (index < pages_.size() && onTryNow) {
        onTryNow(pages_[index].banner);
    }
}

nlohmann::json LXDesignCollectionHeaderView::toJson() const {
    auto pages = nlohmann::json::array();
    for (const auto& page : pages_) {
        auto json = page.picture->toJson();
        json["key"] = page.banner.cover;
        json["title"] = page.banner.title.value_or("");
        pages.push_back(std::move(json));
    }
    return {{"pages", std::move(pages)},
            {"numberOfPages", pages_.size()},
            {"currentPage", currentPage_},
            {"buttonTitle", LXLocalizedString("Try Now")},
            {"bandHeight", kBandHeight},
            {"buttonWidth", kButtonWidth},
            {"buttonHeight", kButtonHeight},
            {"buttonBottom", kButtonBottom},
            {"titleAboveButton", kTitleAboveButton},
            {"titleInset", kTitleInset}};
}

}  // namespace pictavo
