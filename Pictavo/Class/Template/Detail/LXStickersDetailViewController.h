#pragma once

// The sticker result: one picture per page of a horizontal pager, with a four-dot page indicator
// when there are two or more pictures. The hug result uses the same screen.

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Template/Detail/LXResultPicture.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"

namespace pictavo {

class LXStickersDetailViewController : public LXTemplateDetailViewController {
  public:
    static constexpr int kIndicatorPages = 4;
    static constexpr const char* kIndicatorCurrentColor = "#FFFFFF";
    static constexpr const char* kIndicatorOtherColor = "#858789";

    std::string viewName() const override { return "LXStickersDetailView"; }
    nlohmann::json viewState() const override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    void handleDetail(const nlohmann::json& data) override;
    void shareResult() override;
    void downloadResult() override;
    // The pager moved: the page shown is the whole part of (offset / page width + 0.5).
    void pagerScrolled(double offset, double pageWidth);
    // (Re)loads every picture into its page.
    void loadPictures();

    std::vector<std::string> imgURLArray;
    int loadFinshedImageNum = 0;
    int currentIndex = 0;

    // The pages' pictures, in the order of imgURLArray.
    const std::vector<std::unique_ptr<LXResultPicture>>& imageViews() const { return imageViews_; }
    // The height of a page: the screen minus the bars and buttons around the pager.
    double pageHeight() const;

  private:
    const LXResultPicture* currentPicture() const;
    std::vector<std::unique_ptr<LXResultPicture>> imageViews_;
};

}  // namespace pictavo
