/*
 * Provides the base of the result screens. make picks the screen class for a kind. viewDidLoad
 * fetches the task's status, and a successful envelope is passed to the virtual handleDetail of
 * that class. Share, download and recreate arrive as gesture actions, and unknown actions go to
 * the base controller. Saving asks for photo-library access first and reports back through toasts
 * posted to the main queue.
 */
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"

#include "Pictavo/Class/Base/LXTipView.h"
#include "Pictavo/Class/Template/Detail/LXActivityViewController.h"
#include "Pictavo/Class/Template/Detail/LXBabyBatchDetailController.h"
#include "Pictavo/Class/Template/Detail/LXBabyDetailViewController.h"
#include "Pictavo/Class/Template/Detail/LXHugDetailViewController.h"
#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/Window.h"

namespace pictavo {

std::shared_ptr<LXTemplateDetailViewController> LXTemplateDetailViewController::make(
    LXServerTemplateActionType kind) {
    // Both sticker and hug results have pager screens. UN_KNOWN leaves the switch, so make returns
    // nullptr.
    switch (kind) {
        case LXServerTemplateActionType::AI_STICKER:
            return std::make_shared<LXStickersDetailViewController>();
        case LXServerTemplateActionType::AI_HUG:
            return std::make_shared<LXHugDetailViewController>();
        case LXServerTemplateActionType::AI_BABY:
            return std::make_shared<LXBabyDetailViewController>();
        case LXServerTemplateActionType::AI_BABY_BATCH:
            return std::make_shared<LXBabyBatchDetailController>();
        case LXServerTemplateActionType::UN_KNOWN:
            break;
    }
    return nullptr;
}

LXTemplateDetailViewController::LXTemplateDetailViewController() {
    showsBackButton = false;
    hidesBottomBarWhenPushed = true;
}

double LXTemplateDetailViewController::scale() const {
    // Result layouts are sized for a 375-point-wide screen. For example, a 414-point screen gives
    // a scale of 1.104.
    return platform::services().device->screenSize().width / 375.0;
}

void LXTemplateDetailViewController::viewDidLoad() {
    requestResult();
}

void LXTemplateDetailViewController::requestResult() {
    // Without a task ID there is nothing to ask for, so the screen stays without a result and
    // resultAnswers_ stays 0.
    if (!ID) {
        return;
    }
    const auto weak = weakSelf<LXTemplateDetailViewController>();
    LXTemplateProcessViewController::fetchStatus(
        type, *ID, true,
        [weak](const LXSessionTask&, const std::optional<nlohmann::json>& answer) {
            // The screen is held weakly, so an answer arriving after it closed is ignored.
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Every answer is counted, whether or not its envelope is ok.
            ++self->resultAnswers_;
            const auto envelope = LXReadEnvelope(answer);
            if (envelope.result == LXEnvelopeResult::ok) {
                // handleDetail is virtual, so each kind's screen parses its own fields from the
                // envelope's data.
                self->handleDetail(envelope.data);
            } else {
                self->showToast(kLXNetworkErrorText);
            }
            self->setNeedsDisplay();
        },
        [weak](const LXSessionTask&, const LXSessionError&) {
            // A transport failure counts as an answer too, but only shows the toast; nothing is
            // redrawn.
            if (auto self = weak.lock()) {
                ++self->resultAnswers_;
                self->showToast(kLXNetworkErrorText);
            }
        });
}

void LXTemplateDetailViewController::popTapped() {
    if (auto nav = navigationController()) {
        nav->popToRoot();
    }
}

void LXTemplateDetailViewController::recreate() {
    auto nav = navigationController();
    if (!nav) {
        return;
    }
    const auto& screens = nav->screens();
    // Pops back to the third screen counting the top as first. For example, with four screens on
    // the stack it lands on the one at index 1. With two or fewer screens it goes to the root.
    if (screens.size() > 2) {
        nav->popTo(screens[screens.size() - 3]);
    } else {
        nav->popToRoot();
    }
}

void LXTemplateDetailViewController::shareImage(const platform::Image& image) {
    auto sheet = std::make_shared<LXActivityViewController>(image);
    present(std::move(sheet));
}

void LXTemplateDetailViewController::saveToLibrary(const platform::Image& image) {
    auto library = platform::services().photoLibrary;
    const auto main = platform::services().mainQueue;
    // The answers may come on any thread; the toasts are shown on the main queue, on the window this
    // screen is in now: the user may have left the screen by the time the photo is saved.
    std::weak_ptr<platform::ui::Window> shownOn = window();
    auto toast = [shownOn, main](const char* text) {
        // Each toast is posted to the main queue and shown only if the window still exists then.
        main->async([shownOn, text] {
            if (auto target = shownOn.lock()) {
                LXTipView(LXLocalizedString(text), 4).show(*target, 0);
            }
        });
    };
    // Without a photo library service the save ends at once with the "No authorized" toast.
    if (!library) {
        toast("No authorized");
        return;
    }
    library->requestReadWriteAuthorization([library, image, toast](platform::PermissionStatus status) {
        // Any status other than Authorized stops the save before a photo is created.
        if (status != platform::PermissionStatus::Authorized) {
            toast("No authorized");
            return;
        }
        library->createPhoto(
            image, [toast](bool ok, const std::string&) { toast(ok ? "Save Successful" : "Save Failed"); });
    });
}

nlohmann::json LXTemplateDetailViewController::baseViewState() const {
    return {
        {"popBtn", {{"image", "ic_base_pop_btn"}, {"insets", 8}}},
        {"shareBtn", {{"image", "ic_base_nav_share_btn"}, {"insets", 8}}},
        {"downloadBtn", {{"title", LXLocalizedString("Download")}, {"icon", "ic_base_detail_download_btn"}}},
        {"recreateBtn",
         {{"title", LXLocalizedString("Recreate")},
          {"icon", "ic_base_detail_recreat_btn"},
          {"hidden", !isShowRecreate}}},
        {"heading", heading.empty() ? "" : LXLocalizedString(heading)}};
}

nlohmann::json LXTemplateDetailViewController::viewState() const {
    return baseViewState();
}

void LXTemplateDetailViewController::handleGesture(const std::string& action, const nlohmann::json& args) {
    if (action == "pop") {
        popTapped();
    } else if (action == "share") {
        shareResult();
    } else if (action == "download") {
        downloadResult();
    } else if (action == "recreate") {
        // Recreate is acted on only when its button is shown, even if the action arrives while the
        // button is hidden.
        if (isShowRecreate) {
            recreate();
        }
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
