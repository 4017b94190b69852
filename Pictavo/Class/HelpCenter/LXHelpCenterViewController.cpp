/*
 * Keeps the help rows in models and renders them through LXHelpCenterCell, using each row's index
 * as its list key. A "select" gesture with a usable row index reaches didSelectRow, which either
 * pushes the ticket form or flips that row's fold and redraws.
 */
#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"

#include "Pictavo/Class/HelpCenter/LXHelpCenterCell.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

LXHelpCenterViewController::LXHelpCenterViewController() : models(LXHelpCenterModel::defaultModels()) {
    title = LXLocalizedString("Help Center");
    hidesBottomBarWhenPushed = true;
}

nlohmann::json LXHelpCenterViewController::viewState() const {
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < models.size(); ++i) {
        rows.push_back(LXHelpCenterCell::rowState(models[i], i));
    }
    return {{"title", title}, {"rows", std::move(rows)}};
}

void LXHelpCenterViewController::didSelectRow(std::size_t row) {
    // Out-of-range rows are ignored, and so is every row when models is empty.
    if (row >= models.size()) {
        return;
    }
    // The contact row only pushes the form; its fold state never changes.
    if (models[row].type == 1) {
        if (auto nav = navigationController()) {
            nav->push(std::make_shared<LXSubmitTicketController>());
        }
        return;
    }
    models[row].isFold = !models[row].isFold;
    setNeedsDisplay();
}

void LXHelpCenterViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "select") {
        // A select without a usable row index is swallowed here rather than passed to the base
        // handler.
        if (const auto row = platform::ui::gestureIndex(args, "row")) {
            didSelectRow(*row);
        }
        return;
    }
    LXBaseViewController::handleGesture(action, args);
}

}  // namespace pictavo
