/*
 * Confirms a deletion with two actions that both dismiss the dialog; finished_ lets only the first
 * action take effect, whether it comes from a tap, a gesture or Escape. deleteTapped runs
 * deleteCallback after dismissing, and viewState gives the view the localized texts and the
 * backdrop and line-height constants.
 */
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"

#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo {

LXBoardDeleteAlertController::LXBoardDeleteAlertController() {
    // No back button, and the dialog is presented over the current context rather than in place of
    // it.
    showsBackButton = false;
    presentsOverContext = true;
}

void LXBoardDeleteAlertController::deleteTapped() {
    if (finished_) {
        return;  // a second tap before the dialog has gone
    }
    finished_ = true;
    // keep holds this controller alive through deleteCallback, since dismiss may drop the only
    // other reference to it.
    auto keep = shared_from_this();  // the dismissal releases the presenter's reference
    dismiss();
    if (deleteCallback) {
        deleteCallback();
    }
}

void LXBoardDeleteAlertController::cancelTapped() {
    if (finished_) {
        return;
    }
    finished_ = true;
    dismiss();
}

void LXBoardDeleteAlertController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "delete") {
        deleteTapped();
    } else if (action == "cancel") {
        cancelTapped();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

nlohmann::json LXBoardDeleteAlertController::viewState() const {
    return {
        {"backdropOpacity", kBackdropOpacity},
        {"title", LXLocalizedString("Delete Photo?")},
        {"message",
         LXLocalizedString(
             "Once deleted, this photo will be permanently removed and the action cannot be undone.")},
        {"lineHeightMultiple", kLineHeightMultiple},
        {"deleteTitle", LXLocalizedString("Delete")},
        {"cancelTitle", LXLocalizedString("Cancel")},
    };
}

// Escape counts as Cancel and is always reported as handled, even after an earlier action, when
// cancelTapped does nothing.
bool LXBoardDeleteAlertController::handleEscape() {
    cancelTapped();
    return true;
}

}  // namespace pictavo
