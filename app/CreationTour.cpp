/*
 * Drives a scripted tour of the running application through its Qt Quick window and saves a
 * picture of each screen it passes. The constructor builds the whole tour up front as an ordered
 * list of steps, each with a readiness test, an optional action, a deadline and a picture flag. A
 * 100 ms timer calls tick, which waits until the current step is ready and the window has settled,
 * then takes the picture, runs the action and moves on. Actions find controls by object name and
 * send them synthetic mouse, wheel or key events. Any failure stops the timer, saves a picture of
 * the failing screen and exits the event loop with status 1.
 */
#include "app/CreationTour.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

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
// tick measures this against the bridge's last snapshot time; with no bridge the window always
// counts as quiet.
constexpr auto kQuiet = std::chrono::milliseconds(400);

// Null when the delegate or its window is missing, so every caller checks the result.
std::shared_ptr<platform::ui::Window> appWindow() {
    auto delegate = pictavo::AppDelegate::shareInstance();
    return delegate ? delegate->window() : nullptr;
}

// Null when there is no window or it shows no screen.
std::shared_ptr<Screen> visible() {
    auto window = appWindow();
    return window ? window->visibleScreen() : nullptr;
}

// Null unless the visible screen is of type T, which lets a readiness test simply compare it with
// nullptr.
template <class T>
std::shared_ptr<T> visibleAs() {
    return std::dynamic_pointer_cast<T>(visible());
}

// Maps a kind name such as "AI_HUG" to the catalogue's action type used in findTemplate and in the
// photo slot choice.
LXServerTemplateActionType kindNamed(const std::string& name) {
    return pictavo::LXServerTemplateActionTypeFromName(name);
}

// Where the first template of `kind` is in the catalogue: (tag, index).
std::optional<std::pair<std::size_t, std::size_t>> findTemplate(const pictavo::LXDesignViewController& home,
                                                                LXServerTemplateActionType kind) {
    // Tags are scanned in order and, within a tag, models in order, so the first match wins: if
    // tag 0 has none and the third model of tag 2 matches, the result is (2, 2), later clicked as
    // tagCell-2 and templateCell-2.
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

// Matches the whole text exactly against the tips the window shows right now; false when there is
// no window.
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
    // The state is searched as JSON text; the empty picture pattern has no spaces, so it relies on
    // dump() being called without indentation. At least one in-memory image must be present, and
    // no picture may be empty.
    const auto state = screen.viewState().dump();
    return state.find("image://memory/") != std::string::npos &&
           state.find(R"("picture":"")") == std::string::npos;
}

}  // namespace

// Steps run in the order they are pushed here and in addKind, addBoard and addMoreTab; the timer
// is only started by start.
CreationTour::CreationTour(platform::qt::QtWindowHost& host, fs::path outDir)
    : host_(host), outDir_(std::move(outDir)) {
    // tick polls every 100 ms, so readiness, settling and deadlines are all checked at that
    // granularity.
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });

    // The first-run guide: the three pages, the rating dialog, and the second Continue.
    steps_.push_back(
        {"onboarding 1",
         [this] {
             // A home screen here means earlier data exists; fail stops the timer, and returning
             // false keeps this step from ever acting.
             if (visibleAs<pictavo::LXDesignViewController>()) {
                 fail("the tour starts from a fresh installation: give --data-dir an empty folder");
                 return false;
             }
             return visibleAs<pictavo::LXGuideOneViewController>() != nullptr;
         },
         [this] { click("guideContinue"); }});
    steps_.push_back({"onboarding 2",
                      [] { return visibleAs<pictavo::LXGuideTwoViewController>() != nullptr; },
                      [this] { click("guideContinue"); }});
    steps_.push_back({"onboarding 3",
                      [] {
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          // Page three before the quick-rate dialog has been shown; the later
                          // steps handle the dialog and the second Continue.
                          return rating && !rating->hasShowQuickRate();
                      },
                      [this] { click("guideContinue"); }});
    steps_.push_back({"onboarding rating dialog",
                      [] {
                          // The platform decides whether its dialog shows.
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          auto window = appWindow();
                          // Ready either when a dialog is up or when the rating page has stopped
                          // loading without one, so the tour goes on whether or not the platform
                          // shows its dialog.
                          return rating && window && (!window->alerts().empty() || !rating->isLoading());
                      },
                      [this] {
                          // The dialog's buttons are named alert-<id>-action-<n>; with no dialog
                          // this step does nothing.
                          if (auto window = appWindow(); window && !window->alerts().empty()) {
                              // Five stars.
                              click(QStringLiteral("alert-%1-action-0").arg(window->alerts().front().id));
                          }
                      }});
    steps_.push_back({"onboarding 3 after rating",
                      [] {
                          auto rating = visibleAs<pictavo::LXGuideRatingViewController>();
                          auto window = appWindow();
                          // Only after the dialog has gone and loading has ended is Continue
                          // pressed again.
                          return rating && !rating->isLoading() && window && window->alerts().empty();
                      },
                      [this] { click("guideContinue"); }});
    steps_.push_back({"home",
                      [] {
                          auto home = visibleAs<pictavo::LXDesignViewController>();
                          // The catalogue counts as loaded once it has at least one tag; this step
                          // has 30 seconds.
                          return home && !home->tagArray().empty();
                      },
                      [this] {
                          // As the window opens on a 1366x768 laptop screen.
                          laptopSize_ = laptopWindowSize();
                          // The next step waits until the window actually has this size before
                          // taking the laptop picture.
                          host_.quickWindow()->resize(laptopSize_);
                      },
                      std::chrono::seconds(30)});
    steps_.push_back({"home on a laptop screen",
                      [this] { return host_.quickWindow()->size() == laptopSize_; },
                      [this] { saveLaptopPicture(); }});
    // Each kind adds its own steps and saves one result; tick later needs exactly four saved and
    // the Board expects four finished tasks.
    for (const char* kind : {"AI_STICKER", "AI_HUG", "AI_BABY", "AI_BABY_BATCH"}) {
        addKind(kind);
    }
    addBoard();
    addMoreTab();
}

// Opens the Board, checks its four tasks, opens and closes one, deletes another and asks the
// server whether the deleted task is gone.
void CreationTour::addBoard() {
    using pictavo::LXBoardViewController;
    const auto board = [] { return visibleAs<LXBoardViewController>(); };
    // The four tasks, their covers shown.
    const auto boardReady = [board] {
        auto b = board();
        // Requires at least four finished tasks with loading and refresh both over, and every tile
        // in the view state having a non-empty picture.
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
    // Starts from the home screen and clicks the second tab.
    steps_.push_back({"Board tab", [] { return visibleAs<pictavo::LXDesignViewController>() != nullptr; },
                      [this] { click("tab-1"); }, std::chrono::seconds(30), false});
    steps_.push_back({"Board refresh",
                      [this, board] { return board() && findControl("boardCollection") != nullptr; },
                      // The Board has followed every submission; a refresh (F5) shows the last one
                      // finished.
                      [this] { pressKey(Qt::Key_F5); }, std::chrono::seconds(30), false});
    steps_.push_back({"Board with the four tasks", boardReady, [this, board] {
                          auto b = board();
                          // boardReady accepts four or more; here any count other than four fails.
                          if (b->completeArray().size() != 4) {
                              fail("the Board lists " + std::to_string(b->completeArray().size()) +
                                   " finished tasks, not 4");
                              return;
                          }
                          // Opens the first tile's result screen.
                          click("boardTile-0");
                      }});
    steps_.push_back({"Board result",
                      [] {
                          auto result = visibleAs<pictavo::LXTemplateDetailViewController>();
                          return result && resultPicturesLoaded(*result);
                      },
                      [this] {
                          // A result reached from the Board must not offer Recreate; the deadline
                          // is long because the result's pictures must all arrive.
                          if (visibleAs<pictavo::LXTemplateDetailViewController>()->isShowRecreate) {
                              fail("a result opened from the Board offers Recreate");
                              return;
                          }
                          // popBtn leaves the result, and the next step waits for the Board to be
                          // ready again.
                          click("popBtn");
                      },
                      std::chrono::seconds(120)});
    // A long press on the second tile puts the Board into edit mode.
    steps_.push_back({"Board again", boardReady, [this] { pressAndHold("boardTile-1"); },
                      std::chrono::seconds(30), false});
    steps_.push_back({"Board edit mode", [board] { return board() && board()->isCellEditing(); },
                      [this, board] {
                          // The task's process id is kept before deleting it, so the server's list
                          // can be checked for it afterwards; this relies on tile 1 matching
                          // completeArray()[1].
                          deletedTask_ = board()->completeArray()[1].processID;
                          // tileDelete is searched for only inside the second tile; findControl
                          // never returns the tile itself.
                          click("tileDelete", findControl("boardTile-1"));
                      }});
    steps_.push_back({"Board delete dialog",
                      [] { return visibleAs<pictavo::LXBoardDeleteAlertController>() != nullptr; },
                      [this] { click("deleteButton"); }});
    steps_.push_back(
        {"Board after the deletion",
         [board] {
             auto b = board();
             // Three tasks left and no loading indicator means the deletion has been applied on
             // screen.
             return b && b->completeArray().size() == 3 && !appWindow()->loading();
         },
         [this] {
             // Ask the server itself whether it still lists the task.
             auto& session = pictavo::LXSessionManager::shareInstance();
             const auto url =
                 pictavo::LXServerConfiger::shareInstance().getServerUrl(pictavo::LXApiName::BoardList);
             // Up to 100 tasks are requested so that the deleted one would appear if the server
             // still held it.
             session.GET(
                 url, session.mergedParameters({{"length", 100}}),
                 [this](const pictavo::LXSessionTask&, const std::optional<nlohmann::json>& answer) {
                     // Set to 1 first, so an answer without a data array counts as still listed;
                     // it drops to 0 only when no listed processId equals deletedTask_.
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
                     // A failed request also counts as still listed, which fails the next step.
                     deletedStillListed_ = 1;
                 });
         }});
    // Ready once either callback has stored 0 or 1; 0 means the task is gone and sets
    // boardChecked_, which tick needs for exit status 0.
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
    steps_.push_back(
        {"more tab", [] { return true; }, [this] { click("tab-2"); }, std::chrono::seconds(30), false});
    steps_.push_back({"more", [] { return visibleAs<LXSettingViewController>() != nullptr; },
                      [this] {
                          click("settingRow-5"); /* Help Center */
                      }});
    steps_.push_back({"help center",
                      [] { return visibleAs<pictavo::LXHelpCenterViewController>() != nullptr; },
                      [this] {
                          // The first answer is opened only if folded, so the next step's test
                          // holds either way.
                          if (visibleAs<pictavo::LXHelpCenterViewController>()->models.at(0).isFold) {
                              click("helpRow-0");
                          }
                      }});
    steps_.push_back({"help center with an answer open",
                      [] {
                          auto help = visibleAs<pictavo::LXHelpCenterViewController>();
                          return help && !help->models.at(0).isFold;
                      },
                      [this] {
                          auto help = visibleAs<pictavo::LXHelpCenterViewController>();
                          // The last help row is clicked, and the next step expects the ticket
                          // form to appear.
                          click(QStringLiteral("helpRow-%1").arg(help->models.size() - 1));
                      }});
    steps_.push_back({"ticket form", [] { return visibleAs<pictavo::LXSubmitTicketController>() != nullptr; },
                      [this] { click("moreBackButton"); }});
    steps_.push_back({"back to the help center",
                      [] { return visibleAs<pictavo::LXHelpCenterViewController>() != nullptr; },
                      [this] { pressKey(Qt::Key_Escape); }, std::chrono::seconds(30), false});
    steps_.push_back({"about row", [] { return visibleAs<LXSettingViewController>() != nullptr; },
                      [this] {
                          click("settingRow-4"); /* About Us */
                      },
                      std::chrono::seconds(30), false});
    steps_.push_back({"about", [] { return visibleAs<pictavo::LXAboutUsViewController>() != nullptr; },
                      [this] { click("moreBackButton"); }});
    steps_.push_back({"legal pages row", [] { return visibleAs<LXSettingViewController>() != nullptr; },
                      [this] {
                          click("settingRow-3"); /* Terms and Privacy */
                      },
                      std::chrono::seconds(30), false});
    steps_.push_back({"legal pages",
                      [] {
                          auto legal = visibleAs<pictavo::LXTermsPrivacyViewController>();
                          // The legal pages count only once their page has loaded, within 70
                          // seconds.
                          return legal && legal->pageLoaded();
                      },
                      [this] { click("legalClose"); }, std::chrono::seconds(70)});
}

// Adds the steps that make one creation of the given kind: pick its template, fill each photo
// slot, generate, wait for the result and save it.
void CreationTour::addKind(const std::string& kindName) {
    const auto kind = kindNamed(kindName);
    // Step names carry the kind, so the tour's output lines and picture file names tell the four
    // runs apart.
    const std::string prefix = kindName + " ";

    steps_.push_back({prefix + "catalogue template",
                      [] { return visibleAs<pictavo::LXDesignViewController>() != nullptr; },
                      [this, kind, kindName] {
                          auto home = visibleAs<pictavo::LXDesignViewController>();
                          // Fails when the catalogue has no template of this kind; otherwise the
                          // tag cell is clicked and the template cell's name is kept for the next
                          // step.
                          const auto where = findTemplate(*home, kind);
                          if (!where) {
                              fail("the catalogue has no template of kind " + kindName);
                              return;
                          }
                          click(QStringLiteral("tagCell-%1").arg(where->first));
                          templateCell_ = QStringLiteral("templateCell-%1").arg(where->second);
                      }});
    // The tag scrolls the catalogue to its templates; the wheel brings the template into view.
    steps_.push_back({prefix + "catalogue template in view",
                      [this] {
                          // scrollIntoView sends at most one wheel notch per call, so this test is
                          // true only once the cell lies wholly inside the window.
                          return visibleAs<pictavo::LXDesignViewController>() != nullptr &&
                                 scrollIntoView(templateCell_, "designGrid");
                      },
                      [this] { click(templateCell_); }, std::chrono::seconds(30), false});
    steps_.push_back({prefix + "guide",
                      [] { return visibleAs<pictavo::LXTemplateGuideViewController>() != nullptr; },
                      [this] { click("templateContinue"); }});

    // Each photo slot by its name, and the photo of the Pictures folder it gets.
    const std::vector<std::pair<std::string, int>> photoSlots =
        kind == LXServerTemplateActionType::AI_STICKER
            ? std::vector<std::pair<std::string, int>>{{"addView", 0}}
        : kind == LXServerTemplateActionType::AI_HUG
            ? std::vector<std::pair<std::string, int>>{{"firstAddView", 0}, {"secondAddView", 1}}
            : std::vector<std::pair<std::string, int>>{{"fatherAddView", 0}, {"motherAddView", 1}};
    // Each slot adds three steps: tap the slot, choose the second row of the source sheet, pick
    // the photo.
    for (const auto& slot : photoSlots) {
        const std::string slotName = slot.first;
        const int picture = slot.second;
        const auto action = QString::fromStdString(slotName);
        steps_.push_back({prefix + "photo slot " + slotName,
                          [] {
                              auto creation = visibleAs<pictavo::LXTemplateBaseViewController>();
                              // No photo still loading, so a slot is tapped only after the
                              // previous photo has been placed.
                              return creation && creation->pendingPhotos() == 0;
                          },
                          [this, action] { click(action); }, std::chrono::seconds(30), false});
        steps_.push_back({prefix + "media source sheet",
                          [] { return visibleAs<pictavo::LXTemplateSelectImageController>() != nullptr; },
                          [this] { click("sheetRow-1"); }});
        steps_.push_back({prefix + "photo library",
                          [] { return visibleAs<pictavo::LXImagePickerController>() != nullptr; },
                          [this, picture] {
                              auto picker = visibleAs<pictavo::LXImagePickerController>();
                              const auto count =
                                  picker->viewState().value("items", nlohmann::json::array()).size();
                              // Second slots use picture index 1, so fewer than two photos would
                              // leave nothing to click.
                              if (count < 2) {
                                  fail("the Pictures folder " + pictavo::LXPicturesDirectory().string() +
                                       " needs at least two photos");
                                  return;
                              }
                              click(QStringLiteral("pickerPhoto-%1").arg(picture));
                          }});
    }
    steps_.push_back({prefix + "creation screen with photos",
                      [] {
                          auto creation = visibleAs<pictavo::LXTemplateBaseViewController>();
                          // No other screen may be presented over the creation screen before the
                          // final button is pressed.
                          return creation && creation->pendingPhotos() == 0 && !creation->presentedScreen();
                      },
                      [this, kind] {
                          // The baby kinds start generation with generateBtn, the others with
                          // templateContinue.
                          const bool baby = kind == LXServerTemplateActionType::AI_BABY ||
                                            kind == LXServerTemplateActionType::AI_BABY_BATCH;
                          click(baby ? "generateBtn" : "templateContinue");
                      }});
    // No action: tick takes this step's picture, if any, and moves on as soon as the progress
    // screen shows.
    steps_.push_back({prefix + "progress",
                      [] { return visibleAs<pictavo::LXTemplateProcessViewController>() != nullptr; },
                      {},
                      std::chrono::seconds(150)});
    steps_.push_back({prefix + "result",
                      [] {
                          auto result = visibleAs<pictavo::LXTemplateDetailViewController>();
                          return result && resultPicturesLoaded(*result);
                      },
                      [this] { click("downloadBtn"); }, std::chrono::seconds(300)});
    steps_.push_back(
        {prefix + "saved",
         [] { return tipShown("Save Successful") || tipShown("Save Failed") || tipShown("No authorized"); },
         [this, kindName] {
             if (!tipShown("Save Successful")) {
                 fail(kindName + ": the picture was not saved");
                 return;
             }
             // saved_ counts successful saves; tick gives exit status 0 only when it reaches four.
             ++saved_;
             click("popBtn");
         },
         std::chrono::seconds(30)});
}

void CreationTour::start() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; an existing folder
    // is not an error.
    fs::create_directories(outDir_, ec);
    if (ec) {
        fail("cannot create " + outDir_.string() + ": " + ec.message());
        return;
    }
    std::printf("tour: pictures of every screen go to %s\n", outDir_.c_str());
    std::fflush(stdout);
    // The starting window size, which saveLaptopPicture restores after its picture.
    phoneSize_ = host_.quickWindow()->size();
    stepStarted_ = Clock::now();
    timer_.start();
}

void CreationTour::tick() {
    // All steps done: the summary is printed and the exit status is 0 only with four saves and a
    // checked Board.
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
    // Leaving readiness resets readySince_, so the settle time counts only an unbroken ready
    // spell. The deadline runs from the step's start and is checked only while the step is not
    // ready.
    if (!step.ready()) {
        readySince_ = {};
        if (now - stepStarted_ > step.deadline) {
            fail("timed out waiting for the screen");
        }
        return;
    }
    // A default time point stands for "not ready yet"; the first ready tick records when readiness
    // began.
    if (readySince_ == Clock::time_point{}) {
        readySince_ = now;
    }
    const auto* bridge = host_.bridge();
    const bool quiet = !bridge || now - bridge->lastSnapshotTime() >= kQuiet;
    // A screen is pictured, and a control clicked, once the window sits still: a click during a
    // transition would be dropped, as a person's would.
    if ((step.picture || step.act) && (now - readySince_ < kSettle || !quiet)) {
        return;
    }
    std::printf("tour: step %zu: %s\n", current_ + 1, step.name.c_str());
    std::fflush(stdout);
    if (step.picture) {
        savePicture(step.name);
    }
    // The action may call fail, which stops the timer; the index and timer checks keep a failed
    // step from being counted as passed.
    const auto index = current_;
    if (step.act) {
        step.act();
    }
    if (!timer_.isActive() || current_ != index) {
        return;  // failed
    }
    ++current_;
    // Each step's deadline counts from the moment the previous one finished.
    stepStarted_ = Clock::now();
    readySince_ = {};
}

// Returns the first visible item named `name`, searching under `under` or the whole content; an
// invisible item hides its whole subtree, since its children are never queued.
QQuickItem* CreationTour::findControl(const QString& name, QQuickItem* under) const {
    auto* window = host_.quickWindow();
    if (!window) {
        return nullptr;
    }
    // Breadth first, so that of two items with one name the outer one is found.
    std::vector<QQuickItem*> queue{under ? under : window->contentItem()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto* item = queue[i];
        if (!item->isVisible()) {
            continue;
        }
        // `under` itself never matches, so a search inside a tile finds only the tile's children.
        if (item->objectName() == name && item != under) {
            return item;
        }
        const auto children = item->childItems();
        queue.insert(queue.end(), children.begin(), children.end());
    }
    return nullptr;
}

// Scene coordinates, which are the window coordinates the synthetic events use.
QPointF CreationTour::centreOf(const QQuickItem& item) const {
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

bool CreationTour::insideWindow(const QQuickItem& item) const {
    const auto* window = host_.quickWindow();
    const auto rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    // Half a pixel is allowed at the right and bottom for fractional geometry: a bottom edge at
    // 768.3 in a 768-pixel-high window still counts as inside.
    return window && rect.top() >= 0 && rect.left() >= 0 && rect.bottom() <= window->height() + 0.5 &&
           rect.right() <= window->width() + 0.5;
}

void CreationTour::sendMouse(QEvent::Type type, QPointF at, Qt::MouseButton button) {
    auto* window = host_.quickWindow();
    // The release carries no held buttons, while press and move carry `button`, as a real mouse
    // would report.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Fails the tour when the control is missing or not wholly inside the window; otherwise move,
// press and release are delivered synchronously at its centre.
void CreationTour::click(const QString& name, QQuickItem* under) {
    auto* control = findControl(name, under);
    if (!control || !insideWindow(*control)) {
        fail("no control \"" + name.toStdString() + "\" " +
             (control ? "inside the window" : "on the screen"));
        return;
    }
    const auto at = centreOf(*control);
    sendMouse(QEvent::MouseMove, at, Qt::NoButton);
    sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

void CreationTour::pressAndHold(const QString& name, QQuickItem* under) {
    auto* control = findControl(name, under);
    if (!control || !insideWindow(*control)) {
        fail("no control \"" + name.toStdString() + "\" to hold");
        return;
    }
    const auto at = centreOf(*control);
    sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The release comes 200 ms after the platform's press-and-hold interval: with an interval of
    // 800 ms, 1000 ms after the press. It is sent from a single-shot timer, so the step returns
    // before the release arrives.
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200;
    QTimer::singleShot(hold, this, [this, at] { sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton); });
}

void CreationTour::pressKey(int key, Qt::KeyboardModifiers modifiers) {
    auto* window = host_.quickWindow();
    // Press and release are both sent synchronously to the window, with the same modifiers.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window, &release);
}

// True only when the target is already wholly inside the window; otherwise it sends one wheel
// notch over the scroller's centre and returns false, so the ready test polls again on the next
// tick.
bool CreationTour::scrollIntoView(const QString& target, const QString& scroller) {
    auto* item = findControl(target);
    if (item && insideWindow(*item)) {
        return true;
    }
    auto* area = findControl(scroller);
    if (!area) {
        return false;
    }
    auto* window = host_.quickWindow();
    const auto at = centreOf(*area);
    // Down while the target lies below the window (or is not there yet), up while it lies above.
    const bool down = !item || item->mapToScene(QPointF(0, 0)).y() > 0;
    // A wheel delta of 120 is one notch; a negative vertical value scrolls the content down.
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    return false;
}

namespace {
// A 1366x768 screen with a 28-pixel panel at the top.
const QRect kLaptopScreen(0, 0, 1366, 768);
// The area below the panel, 1366 by 740, into which the window is placed.
const QRect kLaptopFreeArea(0, 28, 1366, 740);
}  // namespace

// The size of the geometry platform::qt::fittedWindowGeometry gives for the current window size
// within the laptop free area.
QSize CreationTour::laptopWindowSize() const {
    return platform::qt::fittedWindowGeometry(host_.quickWindow()->size(), kLaptopFreeArea).size();
}

void CreationTour::saveLaptopPicture() {
    auto* window = host_.quickWindow();
    // Placed from phoneSize_, the size the window returns to, within the laptop free area.
    const auto placed = platform::qt::fittedWindowGeometry(phoneSize_, kLaptopFreeArea);
    // Grabbed before the resize back, so the picture shows the window at laptop size.
    const auto grabbed = window->grabWindow();
    window->resize(phoneSize_);
    QImage picture(kLaptopScreen.size(), QImage::Format_RGB32);
    picture.fill(QColor("#2B2F3A"));
    QPainter painter(&picture);
    // The 28-pixel panel strip across the top of the picture.
    painter.fillRect(QRect(0, 0, kLaptopScreen.width(), kLaptopFreeArea.top()), QColor("#101217"));
    // The window's title bar above it.
    painter.fillRect(QRect(placed.x() - 1, placed.y() - 31, placed.width() + 2, 31), QColor("#3C4150"));
    painter.drawImage(placed.topLeft(), grabbed);
    painter.end();
    char prefix[16];
    // The counter is shared with savePicture, so every picture gets the next two-digit number,
    // such as "07-".
    std::snprintf(prefix, sizeof prefix, "%02d-", ++pictures_);
    const auto path = outDir_ / (std::string(prefix) + "the-window-on-a-1366x768-screen.png");
    if (!picture.save(QString::fromStdString(path.string()), "PNG")) {
        std::fprintf(stderr, "tour: could not save %s\n", path.c_str());
    }
}

// Each character that is not a letter or digit becomes '-': "AI_HUG photo slot firstAddView" is
// saved as, for example, "12-AI-HUG-photo-slot-firstAddView.png". Nothing is saved without a
// window.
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
    // The timer is stopped first; tick and the action checks in tick use its inactivity to tell
    // that the step failed.
    timer_.stop();
    // current_ can be past the last step, so the index is clamped to name a real step.
    const auto& step = steps_[std::min(current_, steps_.size() - 1)];
    savePicture("failed " + step.name);
    std::fprintf(stderr, "tour: failed at step %zu (%s): %s\n", current_ + 1, step.name.c_str(),
                 reason.c_str());
    std::fflush(stderr);
    // exit only ends the event loop once control returns to it; the tour does nothing more because
    // the timer is stopped.
    QCoreApplication::exit(1);
}
