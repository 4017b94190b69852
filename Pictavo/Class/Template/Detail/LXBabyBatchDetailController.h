#pragma once

// The baby-batch result: five pictures of the same baby at different ages, a two-by-two grid with a
// circle over its centre, shared and saved as one collage.

#include <memory>
#include <string>
#include <vector>

#include "Pictavo/Class/Template/Detail/LXResultPicture.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"

namespace pictavo {

class LXBabyBatchDetailController : public LXTemplateDetailViewController {
  public:
    static constexpr std::size_t kPictures = 5;

    LXBabyBatchDetailController();

    std::string viewName() const override { return "LXBabyBatchDetailView"; }
    nlohmann::json viewState() const override;

    void handleDetail(const nlohmann::json& data) override;
    void shareResult() override;
    void downloadResult() override;
    // (Re)loads the first five addresses into the five pictures.
    void loadPictures();

    std::vector<std::string> imgURLArray;
    int loadFinshedImageNum = 0;
    // The centre circle first, then the four grid cells.
    const std::vector<std::unique_ptr<LXResultPicture>>& imageViews() const { return imageViews_; }

    // Whether a collage is being drawn (Share or Download waits for it).
    bool isDrawingCollage() const { return drawingCollage_; }

  private:
    // Shows the loading indicator and draws the collage from the pictures shown on the background
    // queue; back on the main queue it hides the indicator and hands the collage to `use`, or shows
    // the toast and loads again when fewer than five are shown or drawing fails. A Share or Download
    // asked for while a collage is being drawn waits for that one.
    void withCollage(std::function<void(const platform::Image&)> use);
    void collageDrawn(std::optional<platform::Image> collage);
    std::vector<std::unique_ptr<LXResultPicture>> imageViews_;
    // The first picture cut to the circle the view shows it in.
    std::shared_ptr<platform::MemoryImages::Handle> circle_;
    bool drawingCollage_ = false;
    std::vector<std::function<void(const platform::Image&)>> collageWaiters_;
};

}  // namespace pictavo
