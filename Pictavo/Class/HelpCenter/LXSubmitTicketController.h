#pragma once

// The ticket form: full name, e-mail and message. Submit records the ticket as the event
// "more_ticket_submit" (value "name#email#message", exactly as typed) when no field is empty, then
// returns to the settings tab after 2 seconds. Nothing else is sent.

#include <chrono>
#include <string>

#include "Pictavo/Class/Base/LXBaseViewController.h"

namespace pictavo {

class LXSubmitTicketController : public LXBaseViewController {
  public:
    static constexpr auto kPopDelay = std::chrono::seconds(2);

    LXSubmitTicketController();

    std::string viewName() const override { return "LXSubmitTicketView"; }
    // {"title", "fields": [{"key", "label", "placeholder", "text"}], "submit"}
    nlohmann::json viewState() const override;
    // "edit" {"field": "name"|"email"|"message", "text"}, "submit"
    void handleGesture(const std::string& action, const nlohmann::json& args) override;

    // Returns whether the ticket was submitted.
    bool submit();

    std::string name;
    std::string email;
    std::string message;
};

}  // namespace pictavo
