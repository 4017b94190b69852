/*
 * Declares the single-picture result screen, which owns one LXResultPicture and exposes that
 * picture's address and loaded image.
 */
#pragma once

// The single-baby result: one picture under the heading "Here's your future baby!".

#include <memory>
#include <optional>
#include <string>

#include "Pictavo/Class/Template/Detail/LXResultPicture.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"

namespace pictavo {

class LXBabyDetailViewController : public LXTemplateDetailViewController {
  public:
    LXBabyDetailViewController();

    std::string viewName() const override { return "LXBabyDetailView"; }
    nlohmann::json viewState() const override;

    void handleDetail(const nlohmann::json& data) override;
    void shareResult() override;
    void downloadResult() override;

    // Empty until a response with a usable address arrives; viewState reports whether it is set as
    // "hasResult".
    std::optional<std::string> imgURL;
    // The loaded picture.
    const std::optional<platform::Image>& originalImage() const { return babyImageView_->image(); }
    const LXResultPicture& babyImageView() const { return *babyImageView_; }

  private:
    void loadPicture();
    // Owned by this screen, and its completion callback captures the screen.
    std::unique_ptr<LXResultPicture> babyImageView_;
};

}  // namespace pictavo
