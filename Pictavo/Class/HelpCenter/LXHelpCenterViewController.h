#pragma once

// The help center: the product's questions with foldable answers (several may be open at once) and a
// last row that opens the ticket form.

#include <vector>

#include "Pictavo/Class/Base/LXBaseViewController.h"
#include "Pictavo/Class/HelpCenter/LXHelpCenterModel.h"

namespace pictavo {

class LXHelpCenterViewController : public LXBaseViewController {
  public:
    LXHelpCenterViewController();

    std::string viewName() const override { return "LXHelpCenterView"; }
    // {"title", "rows": [LXHelpCenterCell rows]}
    nlohmann::json viewState() const override;
    std::vector<platform::ui::KeyedList> keyedLists() const override { return {{"/rows", "key"}}; }
    // "select" {"row"}
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    // A type-1 row pushes the ticket form; any other row flips its answer.
    void didSelectRow(std::size_t row);

    std::vector<LXHelpCenterModel> models;
};

}  // namespace pictavo
