// The creation server's answers as the application reads them. Every answer first goes through the
// API client's answer rules (status, content type, JSON body with the nesting limit); what they let
// through reaches the screen or model that reads that endpoint:
//   0 token (the file picker's token request, over the scripted network)
//   1 upload (the file address of an upload answer)
//   2 generation, one kind per case (the process identifier the creation screens read)
//   3 status (the creation tracker following a task of each kind, over the scripted network)
//   4 the Board list (the Board on a window: its list answer, its covers and running tasks)
//   5 the Board's deletion answer
//   6 the home catalogue (the home screen's answer handling)
// Input: one byte for the endpoint, one for the answer's content type, then the answer's body.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Pictavo/Class/Template/Base/LXFilePicker.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Pictavo/Class/Template/Process/LXCreationTracker.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/ui/Window.h"
#include "support/FuzzSupport.h"

namespace {

using pictavo::LXServerTemplateActionType;

constexpr const char* kContentTypes[] = {"application/json", "text/html; charset=utf-8", "text/plain",
                                         "image/jpeg", "application/octet-stream"};

// The answer as the API client hands it to its success handler; nothing when the rules refuse it.
std::optional<std::optional<nlohmann::json>> clientAnswer(const std::string& contentType,
                                                          const std::string& body) {
    platform::UrlResult result;
    result.response = platform::UrlResponse{};
    result.response->statusCode = 200;
    result.response->headers.set("Content-Type", contentType);
    result.body = body;
    auto outcome = pictavo::LXSessionManager::serializeResponse(result);
    if (outcome.error) {
        return std::nullopt;
    }
    return outcome.responseObject;
}

// A phone-sized window showing `screen` as the root of a navigation stack.
std::shared_ptr<platform::ui::Window> showOnWindow(lumora_fuzz::FuzzPlatform& fuzz,
                                                   std::shared_ptr<platform::ui::Screen> screen) {
    auto window = platform::ui::Window::create(fuzz.platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    window->setRootScreen(pictavo::LXBaseNavigationController::withRoot(std::move(screen), true));
    window->makeKeyAndVisible();
    return window;
}

// Runs the main queue until the API client has no request in flight (answers come from the script's
// own thread), then lets what they started settle.
void finishRequests(lumora_fuzz::FuzzPlatform& fuzz) {
    fuzz.platform.mainQueue->runUntil(
        [] { return pictavo::LXSessionManager::shareInstance().tasksInFlight() == 0; },
        std::chrono::seconds(5));
    fuzz.drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int endpoint = data[0] % 7;
    const std::string contentType = kContentTypes[data[1] % std::size(kContentTypes)];
    const std::string body = lumora_fuzz::text(data + 2, size - 2);

    lumora_fuzz::FuzzPlatform fuzz;
    fuzz.answerEverything(200, body, contentType);

    switch (endpoint) {
        case 0: {
            bool done = false;
            pictavo::LXFilePicker::requestToken([&done](std::optional<std::string>) { done = true; });
            fuzz.platform.mainQueue->runUntil([&done] { return done; }, std::chrono::seconds(5));
            break;
        }
        case 1: {
            platform::UrlResult result;
            result.response = platform::UrlResponse{};
            result.response->statusCode = 200;
            result.response->headers.set("Content-Type", contentType);
            result.body = body;
            (void)pictavo::LXFilePicker::fileAddress(result);
            break;
        }
        case 2:
            if (const auto answer = clientAnswer(contentType, body)) {
                (void)pictavo::LXProcessIdentifier(*answer, "processId", true);
                (void)pictavo::LXProcessIdentifier(*answer, "batchProcessId", true);
                (void)pictavo::LXProcessIdentifier(*answer, "processId", false);
            }
            break;
        case 3: {
            auto& tracker = pictavo::LXCreationTracker::shareInstance();
            int n = 0;
            for (const auto kind :
                 {LXServerTemplateActionType::AI_STICKER, LXServerTemplateActionType::AI_BABY,
                  LXServerTemplateActionType::AI_BABY_BATCH, LXServerTemplateActionType::AI_HUG}) {
                tracker.follow({"task-" + std::to_string(n++), kind, "Fuzz"});
            }
            fuzz.platform.mainQueue->advance(pictavo::LXCreationTracker::kPollInterval);
            finishRequests(fuzz);
            break;
        }
        case 4:
        case 5: {
            auto board = std::make_shared<pictavo::LXBoardViewController>();
            const auto window = showOnWindow(fuzz, board);
            finishRequests(fuzz);  // the first page, answered with the input
            if (const auto answer = clientAnswer(contentType, body)) {
                if (endpoint == 4) {
                    board->handleListAnswer(*answer);
                } else {
                    board->handleDeleteAnswer("task-1", *answer);
                }
            }
            finishRequests(fuzz);
            break;
        }
        case 6: {
            auto design = std::make_shared<pictavo::LXDesignViewController>();
            const auto window = showOnWindow(fuzz, design);
            finishRequests(fuzz);  // the home request, answered with the input
            if (const auto answer = clientAnswer(contentType, body)) {
                design->handleHomeAnswer(*answer);
            }
            finishRequests(fuzz);
            break;
        }
    }
    return 0;
}
