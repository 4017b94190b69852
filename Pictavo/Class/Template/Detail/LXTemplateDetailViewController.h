#pragma once

// The base of the result screens: asks the creation server for a finished task's result, shows its
// pictures (each kind's screen parses and lays them out), and offers share, download and, when
// reached straight from a generation, recreate.

#include <memory>
#include <optional>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Managers/LXServerTemplateActionType.h"
#include "Platform/Image.h"

namespace pictavo {

class LXTemplateDetailViewController : public LXBaseViewController {
  public:
    // The result screen of a kind; nullptr for UN_KNOWN.
    static std::shared_ptr<LXTemplateDetailViewController> make(LXServerTemplateActionType kind);

    LXTemplateDetailViewController();

    void viewDidLoad() override;
    void handleGesture(const std::string& action, const nlohmann::json& args) override;
    nlohmann::json viewState() const override;

    // Presents the share sheet with `image`.
    void shareImage(const platform::Image& image);
    virtual void shareResult() {}
    virtual void downloadResult() {}
    // Back to the creation screen (third from the top) with its photos, or to the root.
    virtual void recreate();
    // Parses the result fields of the kind from the answer's "data" and loads the pictures.
    virtual void handleDetail(const nlohmann::json& data) { (void)data; }
    // Asks for photo-library access and saves `image`.
    void saveToLibrary(const platform::Image& image);
    // The back button: pops to the root.
    void popTapped();

    std::optional<std::string> ID;
    LXServerTemplateActionType type = LXServerTemplateActionType::UN_KNOWN;
    bool isShowRecreate = false;

    // Screen width / 375: the sizes of the result layouts are given for that width.
    double scale() const;

    // How many result requests have been answered (informative).
    int resultAnswers() const { return resultAnswers_; }

  protected:
    // What every result view shows: the buttons and the heading.
    nlohmann::json baseViewState() const;
    // The heading above the pictures; empty until the result is known.
    std::string heading;

  private:
    void requestResult();
    int resultAnswers_ = 0;
};

}  // namespace pictavo
