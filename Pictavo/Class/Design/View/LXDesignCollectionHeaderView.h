#pragma once

// The banner carousel at the top of the home grid: one page per banner (cover picture, gradient,
// "Try Now" button and title), paged by hand, with a page indicator.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pictavo/Class/Design/Model/LXBannarModel.h"
#include "Pictavo/Class/Design/View/LXDesignPicture.h"

namespace pictavo {

class LXDesignCollectionHeaderView {
  public:
    // The header's height below the one-screen-wide carousel.
    static constexpr double kBandHeight = 80;
    static constexpr double kButtonWidth = 140;
    static constexpr double kButtonHeight = 35;
    static constexpr double kButtonBottom = 30;  // button centred this far above the page's bottom
    static constexpr double kTitleAboveButton = 16;
    static constexpr double kTitleInset = 16;

    // `onChange` runs when a page's picture arrives.
    explicit LXDesignCollectionHeaderView(std::function<void()> onChange = {});

    // Hands the carousel its banners. Nothing happens when both the held and the new list are
    // non-empty and their first banners have the same cover; otherwise the pages are rebuilt, one
    // per banner, in order. True when the pages were rebuilt.
    bool setBannarArray(const std::vector<LXBannarModel>& banners);

    // The strip scrolled to `offsetX` with pages `pageWidth` wide: the indicator shows the page
    // int(offsetX / pageWidth + 0.5).
    void didScroll(double offsetX, double pageWidth);

    // "Try Now" on page `index`; out-of-range taps do nothing.
    void tryNowTapped(std::size_t index);

    const std::vector<LXBannarModel>& bannarArray() const { return banners_; }
    std::size_t numberOfPages() const { return pages_.size(); }
    std::size_t currentPage() const { return currentPage_; }
    const LXDesignPicture& pagePicture(std::size_t index) const { return *pages_.at(index).picture; }
    // How many times the pages were rebuilt.
    int rebuildCount() const { return rebuildCount_; }

    // {"pages": [{"title", "picture", "placeholder"}], "numberOfPages", "currentPage", ...}
    nlohmann::json toJson() const;

    // The home screen handles the tapped banner.
    std::function<void(const LXBannarModel&)> onTryNow;

  private:
    struct Page {
        LXBannarModel banner;
        std::unique_ptr<LXDesignPicture> picture;
    };

    std::function<void()> onChange_;
    std::vector<LXBannarModel> banners_;
    std::vector<Page> pages_;
    std::size_t currentPage_ = 0;
    int rebuildCount_ = 0;
};

}  // namespace pictavo
