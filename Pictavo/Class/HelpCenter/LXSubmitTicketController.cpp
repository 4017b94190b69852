/*
 * Holds the ticket form's three texts, which "edit" gestures fill in, and renders them with
 * localized labels and placeholders. On "submit", the controller checks that no field is empty,
 * logs all three as a single "more_ticket_submit" value and schedules a pop to the navigation root
 * after kPopDelay.
 */
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Platform/Services.h"
#include "Platform/ui/NavigationStack.h"

namespace pictavo {

LXSubmitTicketController::LXSubmitTicketController() {
    title = LXLocalizedString("Submit a Ticket");
    hidesBottomBarWhenPushed = true;
}

nlohmann::json LXSubmitTicketController::viewState() const {
    // Each field echoes its current text, so the view shows what the controller holds.
    auto field = [](const char* key, const char* label, const char* placeholder, const std::string& text) {
        return nlohmann::json{{"key", key},
                              {"label", LXLocalizedString(label)},
                              {"placeholder", LXLocalizedString(placeholder)},
                              {"text", text}};
    };
    return {{"title", title},
            {"fields",
             {field("name", "Full Name", "Please enter your Full Name.", name),
              field("email", "Email", "Please enter your Email.", email),
              field("message", "Message", "Please enter your Message.", message)}},
            {"submit", LXLocalizedString("Submit")}};
}

bool LXSubmitTicketController::submit() {
    // Whitespace counts as content, so only a truly empty field blocks submission; nothing is
    // redrawn or reported in that case.
    if (name.empty() || email.empty() || message.empty()) {
        return false;
    }
    LXLogEventManager::logEventWithLogName("more_ticket_submit",
                                           {{"value", name + "#" + email + "#" + message}});
    std::weak_ptr<platform::ui::NavigationStack> weak = navigationController();
    // Only a weak reference to the stack is held, so the pop is skipped if the stack is gone after
    // 2 seconds; true is returned before the pop happens.
    platform::services().mainQueue->asyncAfter(kPopDelay, [weak] {
        if (auto nav = weak.lock()) {
            nav->popToRoot();
        }
    });
    return true;
}

void LXSubmitTicketController::handleGesture(const std::string& action, const nlohmann::json& args) {
    // A malformed edit (args not an object, or a missing or non-string field or text) falls
    // through to the base handler.
    if (action == "edit" && args.is_object() && args.contains("field") && args["field"].is_string() &&
        args.contains("text") && args["text"].is_string()) {
        const auto field = args["field"].get<std::string>();
        auto text = args["text"].get<std::string>();
        if (field == "name") {
            name = std::move(text);
        } else if (field == "email") {
            email = std::move(text);
        } else if (field == "message") {
            message = std::move(text);
        } else {
            // An unknown field name is dropped without a redraw.
            return;
        }
        setNeedsDisplay();
    } else if (action == "submit") {
        submit();
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

}  // namespace pictavo
