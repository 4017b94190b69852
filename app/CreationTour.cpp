#include "app/CreationTour.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>

#include <cstdio>

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Guide/LXGuideRatingViewController.h"
#include "Pictavo/Class/Guide/LXGuideTwoViewController.h"
#include "Pictavo/Class/HelpCenter/LXHelpCenterViewController.h"
#include "Pictavo/Class/HelpCenter/LXSubmitTicketController.h"
#include "Pictavo/Class/Setting/LXAboutUsViewController.h"
#include "Pictavo/Class/Setting/LXSettingViewController.h"
#include "Pictavo/Class/Setting/LXTermsPrivacyViewController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/qt/ScreenModelBridge.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "Platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pictavo::LXServerTemplateActionType;
using platform::ui::Screen;

// A screen is pictured once it has been ready this long and the screen model has been quiet.
constexpr auto kSettle = std::chrono::milliseconds(800);
constexpr auto kQuiet = std::chrono::milliseconds(400);

std::shared_ptr<platform::ui::Window> appWindow() {
    auto delegate = pictavo::AppDelegate::shareInstance();
    return delegate ? delegate->window() : nullptr;
}

std::shared_ptr<Screen> visible() {
    auto window = appWindow();
    return window ? window->visibleScreen() : nullptr;
}

template <class T>
std::shared_ptr<T> visibleAs() {
    return std::dynamic_pointer_cast<T>(visible());
}

void gesture(const std::shared_ptr<Screen>& screen, const std::string& action,
             const nlohmann::json& args = nlohmann::json::object()) {
    if (auto window = appWindow(); window && screen) {
        window->dispatchGesture(screen->screenId(), action, args);
    }
}

LXServerTemplateActionType kindNamed(const std::string& name) {
    return pictavo::LXServerTemplateActionTypeFromName(name);
}

// Where the first template of `kind` is in the catalogue: (tag, index).
std::optional<std::pair<std::size_t, std::size_t>> findTemplate(const pictavo::LXDesignViewController& home,
                                                                LXServerTemplateActionType kind) {
    for (std::size_t tag = 0; tag < home.tagArray().size(); ++tag) {
        const auto& models = home.tagArray()[tag].imgModels;
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (models[i].category == kind) {
                return std::make_pair(tag, i);
            }
        }
    }
    return std::nullopt;
}

bool tipShown(const std::string& text) {
    auto window = appWindow();
    if (!window) {
        return false;
    }
    for (const auto& tip : window->tips()) {
        if (tip.text == text) {
            return true;
        }
    }
    return false;
}

// Every picture of the result screen has arrived (none shows its placeholder).
bool resultPicturesLoaded(const Screen& screen) {
    const auto state = screen.viewState().dump();
    return state.find("image://memory/") != std::string::npos &&
           state.find(R"("picture":"")") == std::string::npos;
}

}  // namespace

CreationTour::CreationTour(platform::qt::QtWindowHost& host, fs::path outDir)
    : host_(host), outDir_(std::move(outDir)) {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });

    // The first-run guide: the three pages, the rating dialog, and the second Continue.
    steps_.push_back(
        {"onboarding 1",
         [this] {
             if (visibleAs<pictavo::LXDesignViewController>()) {
                 fail("the tour starts from a fresh installation: give --data-dir an empty folder");
                 return false;
             }
             return visibleAs<pictavo::LXGuideOneViewController>() != nullptr;
         },
         [] { gesture(visible(), "continue"); }});
    steps_.push_back({"onboarding 2",
                      [] { return visibleAs<pictavo::LXGuideTwoViewController>() != nullptr; },
                      [] { gesture(visible(), "continue"); }});
    steps_.push_back({"onboarding 3",
                      [] {
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          return rating && !rating->hasShowQuickRate();
                      },
                      [] { gesture(visible(), "continue"); }});
    steps_.push_back({"onboarding rating dialog",
                      [] {
                          // The platform decides whether its dialog shows.
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          auto window = appWindow();
                          return rating && window && (!window->alerts().empty() || !rating->isLoading());
                      },
                      [] {
                          if (auto window = appWindow(); window && !window->alerts().empty()) {
                              window->chooseAlertAction(window->alerts().front().id, 0);  // five stars
                          }
                      }});
    steps_.push_back({"onboarding 3 after rating",
                      [] {
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          auto window = appWindow();
                          return rating && !rating->isLoading() && window && window->alerts().empty();
                      },
                      [] { gesture(visible(), "continue"); }});
    steps_.push_back({"home",
                      [] {
                          auto home = visibleAs<pictavo::LXDesignViewController>();
                          return home && !home->tagArray().empty();
                      },
                      {},
                      std::chrono::seconds(30)});
    for (const char* kind : {"AI_STICKER", "AI_HUG", "AI_BABY", "AI_BABY_BATCH"}) {
        addKind(kind);
    }
    addBoard();
    addMoreTab();
}

void CreationTour::addBoard() {
    using pictavo::LXBoardViewController;
    const auto board = [] { return visibleAs<LXBoardViewController>(); };
    // The four tasks, their covers shown.
    const auto boardReady = [board] {
        auto b = board();
        if (!b || b->isLoading() || b->header().isRefreshing() || b->completeArray().size() < 4) {
            return false;
        }
        const auto tiles = b->viewState()["tiles"];
        for (const auto& tile : tiles) {
            if (tile["picture"] == "") {
                return false;
            }
        }
        return true;
    };
    steps_.push_back(
        {"Board tab", [] { return visibleAs<pictavo::LXDesignViewController>() != nullptr; },
         [board] {
             // The Board has followed every submission; a pull shows the last one finished.
             gesture(pictavo::AppDelegate::shareInstance()->tabBarController(), "select", {{"index", 1}});
             gesture(board(), "refresh");
         },
         std::chrono::seconds(30), false});
    steps_.push_back({"Board with the four tasks", boardReady, [this, board] {
                          auto b = board();
                          if (b->completeArray().size() != 4) {
                              fail("the Board lists " + std::to_string(b->completeArray().size()) +
                                   " finished tasks, not 4");
                              return;
                          }
                          gesture(b, "select", {{"section", 1}, {"row", 0}});
                      }});
    steps_.push_back({"Board result",
                      [] {
                          auto result = visibleAs<pictavo::LXTemplateDetailViewController>();
                          return result && resultPicturesLoaded(*result);
                      },
                      [this] {
                          if (visibleAs<pictavo::LXTemplateDetailViewController>()->isShowRecreate) {
                              fail("a result opened from the Board offers Recreate");
                              return;
                          }
                          gesture(visible(), "pop");
                      },
                      std::chrono::seconds(120)});
    steps_.push_back({"Board again", boardReady,
                      [board] {
                          gesture(board(), "longPress", {{"section", 1}, {"row", 1}});
                      },
                      std::chrono::seconds(30), false});
    steps_.push_back({"Board edit mode", [board] { return board() && board()->isCellEditing(); },
                      [this, board] {
                          deletedTask_ = board()->completeArray()[1].processID;
                          gesture(board(), "delete", {{"section", 1}, {"row", 1}});
                      }});
    steps_.push_back({"Board delete dialog",
                      [] { return visibleAs<pictavo::LXBoardDeleteAlertController>() != nullptr; },
                      [] { gesture(visible(), "delete"); }});
    steps_.push_back(
        {"Board after the deletion",
         [board] {
             auto b = board();
             return b && b->completeArray().size() == 3 && !appWindow()->loading();
         },
         [this] {
             // Ask the server itself whether it still lists the task.
             auto& session = pictavo::LXSessionManager::shareInstance();
             const auto url =
                 pictavo::LXServerConfiger::shareInstance().getServerUrl(pictavo::LXApiName::BoardList);
             session.GET(
                 url, session.mergedParameters({{"length", 100}}),
                 [this](const pictavo::LXSessionTask&, const std::optional<nlohmann::json>& answer) {
                     deletedStillListed_ = 1;
                     if (answer && answer->is_object() && (*answer)["data"].is_array()) {
                         deletedStillListed_ = 0;
                         for (const auto& task : (*answer)["data"]) {
                             if (task.value("processId", "") == deletedTask_) {
                                 deletedStillListed_ = 1;
                             }
                         }
                     }
                 },
                 [this](const pictavo::LXSessionTask&, const pictavo::LXSessionError&) {
                     deletedStillListed_ = 1;
                 });
         }});
    steps_.push_back({"server list without the deleted task", [this] { return deletedStillListed_ >= 0; },
                      [this] {
                          if (deletedStillListed_ != 0) {
                              fail("the server still lists the deleted task " + deletedTask_);
                              return;
                          }
                          boardChecked_ = true;
                      },
                      std::chrono::seconds(30), false});
}

void CreationTour::addMoreTab() {
    using pictavo::LXSettingViewController;
    steps_.push_back({"more",
                      [] {
                          auto window = appWindow();
                          if (!visibleAs<LXSettingViewController>() && window) {
                              gesture(window->rootScreen(), "select", {{"index", 2}});
                          }
                          return visibleAs<LXSettingViewController>() != nullptr;
                      },
                      [] {
                          gesture(visible(), "select", {{"section", 0}, {"row", 1}});
                      }});
    steps_.push_back({"help center with an answer open",
                      [] {
                          auto help = visibleAs<pictavo::LXHelpCenterViewController>();
                          if (help && help->models.at(0).isFold) {
                              gesture(help, "select", {{"row", 0}});
                          }
                          return help && !help->models.at(0).isFold;
                      },
                      [] {
                          auto help = visibleAs<pictavo::LXHelpCenterViewController>();
                          gesture(help, "select", {{"row", help->models.size() - 1}});
                      }});
    steps_.push_back({"ticket form", [] { return visibleAs<pictavo::LXSubmitTicketController>() != nullptr; },
                      [] { gesture(visible(), "back"); }});
    steps_.push_back({"back to the help center",
                      [] { return visibleAs<pictavo::LXHelpCenterViewController>() != nullptr; },
                      [] { gesture(visible(), "back"); }, std::chrono::seconds(30), false});
    steps_.push_back({"about row", [] { return visibleAs<LXSettingViewController>() != nullptr; },
                      [] {
                          gesture(visible(), "select", {{"section", 1}, {"row", 3}});
                      },
                      std::chrono::seconds(30), false});
    steps_.push_back({"about", [] { return visibleAs<pictavo::LXAboutUsViewController>() != nullptr; },
                      [] { gesture(visible(), "back"); }});
    steps_.push_back({"legal pages row", [] { return visibleAs<LXSettingViewController>() != nullptr; },
                      [] {
                          gesture(visible(), "select", {{"section", 1}, {"row", 2}});
                      },
                      std::chrono::seconds(30), false});
    steps_.push_back({"legal pages",
                      [] {
                          auto legal = visibleAs<pictavo::LXTermsPrivacyViewController>();
                          return legal && legal->pageLoaded();
                      },
                      [] { gesture(visible(), "close"); }, std::chrono::seconds(70)});
}

void CreationTour::addKind(const std::string& kindName) {
    const auto kind = kindNamed(kindName);
    const std::string prefix = kindName + " ";

    steps_.push_back({prefix + "catalogue template",
                      [] { return visibleAs<pictavo::LXDesignViewController>() != nullptr; },
                      [this, kind, kindName] {
                          auto home = visibleAs<pictavo::LXDesignViewController>();
                          const auto where = findTemplate(*home, kind);
                          if (!where) {
                              fail("the catalogue has no template of kind " + kindName);
                              return;
                          }
                          gesture(home, "selectTag", {{"index", where->first}});
                          gesture(home, "selectTemplate", {{"index", where->second}});
                      }});
    steps_.push_back({prefix + "guide",
                      [] { return visibleAs<pictavo::LXTemplateGuideViewController>() != nullptr; },
                      [] { gesture(visible(), "continue"); }});

    const std::vector<std::pair<std::string, int>> slotActions =
        kind == LXServerTemplateActionType::AI_STICKER
            ? std::vector<std::pair<std::string, int>>{{"addPhoto", 0}}
        : kind == LXServerTemplateActionType::AI_HUG
            ? std::vector<std::pair<std::string, int>>{{"addFirst", 0}, {"addSecond", 1}}
            : std::vector<std::pair<std::string, int>>{{"addFather", 0}, {"addMother", 1}};
    for (const auto& slotAction : slotActions) {
        const std::string action = slotAction.first;
        const int picture = slotAction.second;
        steps_.push_back({prefix + "photo slot " + action,
                          [] {
                              auto creation = visibleAs<pictavo::LXTemplateBaseViewController>();
                              return creation && creation->pendingPhotos() == 0;
                          },
                          [action] { gesture(visible(), action); }, std::chrono::seconds(30), false});
        steps_.push_back({prefix + "media source sheet",
                          [] { return visibleAs<pictavo::LXTemplateSelectImageController>() != nullptr; },
                          [] {
                              gesture(visible(), "select", {{"row", 1}});
                          }});
        steps_.push_back({prefix + "photo library",
                          [] { return visibleAs<pictavo::LXImagePickerController>() != nullptr; },
                          [this, picture] {
                              auto picker = visibleAs<pictavo::LXImagePickerController>();
                              const auto count =
                                  picker->viewState().value("items", nlohmann::json::array()).size();
                              if (count < 2) {
                                  fail("the Pictures folder " + pictavo::LXPicturesDirectory().string() +
                                       " needs at least two photos");
                                  return;
                              }
                              gesture(picker, "pick", {{"index", picture}});
                          }});
    }
    steps_.push_back({prefix + "creation screen with photos",
                      [] {
                          auto creation = visibleAs<pictavo::LXTemplateBaseViewController>();
                          return creation && creation->pendingPhotos() == 0 && !creation->presentedScreen();
                      },
                      [] { gesture(visible(), "continue"); }});
    steps_.push_back({prefix + "progress",
                      [] { return visibleAs<pictavo::LXTemplateProcessViewController>() != nullptr; },
                      {},
                      std::chrono::seconds(150)});
    steps_.push_back({prefix + "result",
                      [] {
                          auto result = visibleAs<pictavo::LXTemplateDetailViewController>();
                          return result && resultPicturesLoaded(*result);
                      },
                      [] { gesture(visible(), "download"); }, std::chrono::seconds(300)});
    steps_.push_back(
        {prefix + "saved",
         [] { return tipShown("Save Successful") || tipShown("Save Failed") || tipShown("No authorized"); },
         [this, kindName] {
             if (!tipShown("Save Successful")) {
                 fail(kindName + ": the picture was not saved");
                 return;
             }
             ++saved_;
             gesture(visible(), "pop");
         },
         std::chrono::seconds(30)});
}

void CreationTour::start() {
    std::error_code ec;
    fs::create_directories(outDir_, ec);
    if (ec) {
        fail("cannot create " + outDir_.string() + ": " + ec.message());
        return;
    }
    std::printf("tour: pictures of every screen go to %s\n", outDir_.c_str());
    std::fflush(stdout);
    stepStarted_ = Clock::now();
    timer_.start();
}

void CreationTour::tick() {
    if (current_ >= steps_.size()) {
        timer_.stop();
        std::printf(
            "tour: all four kinds ended with their pictures saved (%d saved, %d screen pictures); "
            "the Board listed them, opened one and deleted one\n",
            saved_, pictures_);
        std::fflush(stdout);
        QCoreApplication::exit(saved_ == 4 && boardChecked_ ? 0 : 1);
        return;
    }
    auto& step = steps_[current_];
    const auto now = Clock::now();
    if (!step.ready()) {
        readySince_ = {};
        if (now - stepStarted_ > step.deadline) {
            fail("timed out waiting for the screen");
        }
        return;
    }
    if (readySince_ == Clock::time_point{}) {
        readySince_ = now;
    }
    const auto* bridge = host_.bridge();
    const bool quiet = !bridge || now - bridge->lastSnapshotTime() >= kQuiet;
    if (step.picture && (now - readySince_ < kSettle || !quiet)) {
        return;
    }
    std::printf("tour: step %zu: %s\n", current_ + 1, step.name.c_str());
    std::fflush(stdout);
    if (step.picture) {
        savePicture(step.name);
    }
    const auto index = current_;
    if (step.act) {
        step.act();
    }
    if (!timer_.isActive() || current_ != index) {
        return;  // failed
    }
    ++current_;
    stepStarted_ = Clock::now();
    readySince_ = {};
}

void CreationTour::savePicture(const std::string& name) {
    auto* window = host_.quickWindow();
    if (!window) {
        return;
    }
    std::string file = name;
    for (auto& c : file) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '-';
        }
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", ++pictures_);
    const auto path = outDir_ / (prefix + file + ".png");
    if (!window->grabWindow().save(QString::fromStdString(path.string()), "PNG")) {
        std::fprintf(stderr, "tour: could not save %s\n", path.c_str());
    }
}

void CreationTour::fail(const std::string& reason) {
    timer_.stop();
    const auto& step = steps_[std::min(current_, steps_.size() - 1)];
    savePicture("failed " + step.name);
    std::fprintf(stderr, "tour: failed at step %zu (%s): %s\n", current_ + 1, step.name.c_str(),
                 reason.c_str());
    std::fflush(stderr);
    QCoreApplication::exit(1);
}
