/*
 * Drives the design home screen. viewDidLoad blocks touches briefly and requests the tag
 * catalogue. The answer fills the banner and tag lists and selects the first tag, whose templates
 * are copied into dataArray_ and shown in reused grid cells. Gestures arrive as named actions and
 * go to the tag bar, carousel, grid or retry button. viewState gathers layout, carousel, tag bar,
 * cells, any pending scroll and the no-network panel into one JSON, rebuilt after each
 * setNeedsDisplay.
 */
#include "Pictavo/Class/Design/LXDesignViewController.h"

#include <cmath>

#include "Pictavo/Class/Base/LXBaseNavigationController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXApiEnvelope.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLogEventManager.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/Console.h"
#include "Platform/Services.h"
#include "Platform/ui/GestureArguments.h"
#include "Platform/ui/Window.h"

namespace pictavo {

using nlohmann::json;

namespace {

// The log name for every failure of the home request: transport error, non-zero server code or
// missing key.
constexpr const char* kErrorEvent = "homePageInfo_error";
constexpr const char* kNoNetworkImage = "ic_no_inter";

// Elements of `value` when it is a list whose every element is a dictionary.
const json* listOfDictionaries(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return nullptr;
    }
    // A single non-dictionary element rejects the whole list, so a partly malformed carousel or
    // tag list is dropped rather than read in part.
    for (const auto& element : *it) {
        if (!element.is_object()) {
            return nullptr;
        }
    }
    return &*it;
}

std::optional<std::size_t> indexArgument(const json& args) {
    return platform::ui::gestureIndex(args, "index");
}

}  // namespace

LXDesignViewController::LXDesignViewController() : headerView_([this] { setNeedsDisplay(); }) {
    showsBackButton = false;
    // The bar and the carousel are parts of this screen and never outlive it.
    tagView_.onSelect = [this](std::size_t index) { selectTag(index); };
    tagView_.onReload = [this] { setNeedsDisplay(); };
    headerView_.onTryNow = [this](const LXBannarModel& banner) { bannerTapped(banner); };
}

LXDesignViewController::~LXDesignViewController() = default;

void LXDesignViewController::viewDidLoad() {
    LXBaseViewController::viewDidLoad();
    // The first load ignores touches for a moment.
    setTouchesEnabled(false);
    // The weak reference makes the delayed unblock do nothing if the screen is gone before it
    // fires.
    const auto weak = weakSelf<LXDesignViewController>();
    platform::services().mainQueue->asyncAfter(kFirstLoadTouchBlock, [weak] {
        if (auto self = weak.lock()) {
            self->setTouchesEnabled(true);
        }
    });
    loadHomeData();
}

void LXDesignViewController::loadHomeData() {
    showLoading();
    auto& session = LXSessionManager::shareInstance();
    const auto url = LXServerConfiger::shareInstance().getServerUrl(LXApiName::HomeTagList);
    // The catalogue's titles come in the display language, where the server has them.
    const auto parameters =
        session.mergedParameters({{"length", std::to_string(pageSize_)},
                                  {"lang", LXDisplayManager::shareInsance().displayLanguage().abb}});
    // Both handlers hold only a weak reference, so an answer that arrives after the screen is gone
    // is dropped.
    const auto weak = weakSelf<LXDesignViewController>();
    session.GET(
        url, parameters,
        [weak](const LXSessionTask&, const std::optional<json>& answer) {
            if (auto self = weak.lock()) {
                self->handleHomeAnswer(answer);
            }
        },
        [weak](const LXSessionTask&, const LXSessionError& error) {
            if (auto self = weak.lock()) {
                self->handleHomeFailure(error);
            }
        });
}

// LXReadEnvelope sorts the answer into four outcomes. Apart from success, these outcomes at most
// log an event. Every outcome ends in finishLoading, so either the grid or the no-network panel is
// shown.
void LXDesignViewController::handleHomeAnswer(const std::optional<json>& answer) {
    hideLoading();
    const auto envelope = LXReadEnvelope(answer, LXEnvelopeData::object);
    switch (envelope.result) {
        case LXEnvelopeResult::noData:
            break;  // not an answer of this server: ignored
        case LXEnvelopeResult::serverFailure:
            LXLogEventManager::logEventWithLogName(kErrorEvent, LXCodeNot0EventParameters(envelope.code));
            break;
        case LXEnvelopeResult::missingData:
            LXLogEventManager::logEventWithLogName(kErrorEvent, LXMissingKeyEventParameters());
            break;
        case LXEnvelopeResult::ok: {
            if (const auto* carousel = listOfDictionaries(envelope.data, "carousel")) {
                for (const auto& element : *carousel) {
                    // Banners whose decode yields nothing are skipped, while tags are kept as
                    // fromJson returns them.
                    if (auto banner = LXBannarModel::fromJson(element)) {
                        bannarArray_.push_back(std::move(*banner));
                    }
                }
            }
            if (const auto* tags = listOfDictionaries(envelope.data, "tags")) {
                for (const auto& element : *tags) {
                    tagArray_.push_back(LXTagModel::fromJson(element));
                }
                // Selecting the first tag fills dataArray_. If the list is empty, only the grid is
                // reloaded.
                selectTag(0);
            } else {
                LXLogEventManager::logEventWithLogName(kErrorEvent, LXMissingKeyEventParameters());
            }
            break;
        }
    }
    finishLoading();
}

void LXDesignViewController::handleHomeFailure(const LXSessionError& error) {
    hideLoading();
    platform::print("home request failed: " + std::to_string(error.code) + " " + error.description);
    LXLogEventManager::logEventWithLogName(kErrorEvent, LXFailureEventParameters(error));
    finishLoading();
}

// Counts every finished request, whatever its outcome. Any outcome that leaves dataArray_ empty, a
// successful answer included, shows the no-network panel.
void LXDesignViewController::finishLoading() {
    ++homeRequestsFinished_;
    if (!dataArray_.empty()) {
        reloadGrid();
        noNetworkHidden_ = true;
    } else {
        noNetworkHidden_ = false;
    }
    setNeedsDisplay();
}

// An out-of-range index leaves the selection, templates and tag bar unchanged but still reloads
// the grid.
void LXDesignViewController::selectTag(std::size_t index) {
    if (index < tagArray_.size()) {
        tagSelectIndex_ = index;
        currentTagModel_ = tagArray_[index];
        dataArray_ = currentTagModel_->imgModels;
        tagView_.setTags(tagArray_, currentTagModel_);
    }
    reloadGrid();
}

void LXDesignViewController::bannerTapped(const LXBannarModel& banner) {
    for (std::size_t i = 0; i < tagArray_.size(); ++i) {
        if (tagArray_[i].tagID == banner.tagID) {
            selectTag(i);
            // The target is the screen width minus 35 minus the status and navigation bars. With a
            // 390-point screen, a 47-point status bar and a 44-point navigation bar, that is 390 -
            // 35 - 91 = 264.
            scrollRequest_ = screenWidth() - 35 - (statusBarHeight() + kNavigationBarHeight);
            // The serial lets the view tell a new request from one it has already performed, even
            // when the offset is the same.
            ++scrollSerial_;
            setNeedsDisplay();
            return;
        }
    }
}

// Returns the pushed guide, or null when the index is out of range or there is no navigation
// controller. An LXBaseNavigationController gets its own push method; any other controller gets
// the generic push.
std::shared_ptr<LXBaseViewController> LXDesignViewController::templateTapped(std::size_t index) {
    if (index >= dataArray_.size()) {
        return nullptr;
    }
    auto nav = navigationController();
    if (!nav) {
        return nullptr;
    }
    auto guide = std::make_shared<LXTemplateGuideViewController>(dataArray_[index]);
    if (auto base = std::dynamic_pointer_cast<LXBaseNavigationController>(nav)) {
        base->pushViewController(guide);
    } else {
        nav->push(guide);
    }
    return guide;
}

void LXDesignViewController::retryTapped() {
    noNetworkHidden_ = true;
    setNeedsDisplay();
    loadHomeData();
}

void LXDesignViewController::reloadGrid() {
    // Cells are reused in place: cell i shows template i, extra cells go.
    if (cells_.size() > dataArray_.size()) {
        cells_.resize(dataArray_.size());
    }
    while (cells_.size() < dataArray_.size()) {
        cells_.push_back(std::make_unique<LXDesignCollectionViewCell>([this] { setNeedsDisplay(); }));
    }
    for (std::size_t i = 0; i < dataArray_.size(); ++i) {
        cells_[i]->configure(dataArray_[i]);
    }
    headerView_.setBannarArray(bannarArray_);
    ++gridReloadCount_;
    setNeedsDisplay();
}

void LXDesignViewController::setTouchesEnabled(bool enabled) {
    touchesEnabled_ = enabled;
    setNeedsDisplay();
}

// Only the four tap actions are blocked while touches are disabled. Carousel scrolling and actions
// handed to the base class still go through.
void LXDesignViewController::handleGesture(const std::string& action, const json& args) {
    const bool isTap =
        action == "selectTag" || action == "tryNow" || action == "selectTemplate" || action == "retry";
    if (isTap && !touchesEnabled_) {
        return;
    }
    if (action == "selectTag") {
        if (const auto index = indexArgument(args)) {
            tagView_.didSelectItem(*index);
        }
    } else if (action == "tryNow") {
        if (const auto index = indexArgument(args)) {
            headerView_.tryNowTapped(*index);
        }
    } else if (action == "selectTemplate") {
        if (const auto index = indexArgument(args)) {
            templateTapped(*index);
        }
    } else if (action == "retry") {
        // Retry acts only while the no-network panel is showing, so a tap on a hidden panel cannot
        // start another request.
        if (!noNetworkHidden_) {
            retryTapped();
        }
    } else if (action == "carouselScrolled") {
        // The page is compared before and after the scroll so the screen redraws only when the
        // current page changed. A missing offset or page width leaves the carousel untouched.
        const auto before = headerView_.currentPage();
        const auto offsetX = platform::ui::gestureNumber(args, "offsetX");
        const auto pageWidth = platform::ui::gestureNumber(args, "pageWidth");
        if (offsetX && pageWidth) {
            headerView_.didScroll(*offsetX, *pageWidth);
        }
        if (headerView_.currentPage() != before) {
            setNeedsDisplay();
        }
    } else {
        LXBaseViewController::handleGesture(action, args);
    }
}

// Prefers the window's width, then the device's screen width, then 0 when neither exists.
// statusBarHeight uses the same order for the top safe-area inset.
double LXDesignViewController::screenWidth() const {
    if (auto w = window()) {
        return w->size().width;
    }
    const auto& device = platform::services().device;
    return device ? device->screenSize().width : 0;
}

double LXDesignViewController::statusBarHeight() const {
    if (auto w = window()) {
        return w->safeAreaInsets().top;
    }
    const auto& device = platform::services().device;
    return device ? device->safeAreaInsets().top : 0;
}

double LXDesignViewController::tagViewY() const {
    return statusBarHeight() + 64;
}

json LXDesignViewController::layout() const {
    const double width = screenWidth();
    // Two columns share what is left after 44 points of insets and gap, rounded down. A 390-point
    // screen gives floor(346 / 2) = 173 per item and a height of 173 / 331 * 441 ≈ 230.5.
    const double itemWidth = std::floor((width - 44) / 2);
    const double headerHeight = width + LXDesignCollectionHeaderView::kBandHeight;
    const double tagTop = tagViewY();
    return {
        {"screenWidth", width},
        {"statusBarHeight", statusBarHeight()},
        {"itemWidth", itemWidth},
        {"itemHeight", itemWidth / 331 * 441},
        {"itemSpacing", kItemSpacing},
        {"sectionInset", kSectionInset},
        {"bottomInset", kBottomInset},
        {"cornerRadius", LXDesignCollectionViewCell::kCornerRadius},
        {"nameFontSize", LXDesignCollectionViewCell::kNameFontSize},
        {"carouselHeight", width},
        {"headerHeight", headerHeight},
        {"tagViewY", tagTop},
        {"tagBarHeight", LXDesignTagView::kHeight},
        // The tag bar's top in content coordinates; it never rises above tagViewY on screen.
        {"tagBarContentY", headerHeight - kTagBarGap - LXDesignTagView::kHeight},
        {"blurBandHeight", tagTop + LXDesignTagView::kHeight},
        // The blur band shows once the grid's vertical offset passes this.
        {"blurBandThreshold", headerHeight - LXDesignTagView::kHeight - 16 - tagTop},
        {"noNetworkWidth", width - 2 * kNoNetworkInset},
    };
}

std::vector<platform::ui::KeyedList> LXDesignViewController::keyedLists() const {
    // Pairs each list path in viewState with the field that identifies its items. The grid cells,
    // tag bar cells and carousel pages all use "key".
    return {{"/items", "key"}, {"/tagBar/cells", "key"}, {"/carousel/pages", "key"}};
}

json LXDesignViewController::viewState() const {
    auto items = json::array();
    for (const auto& cell : cells_) {
        items.push_back(cell->toJson());
    }
    // Null tells the view there is nothing to scroll to. Once a banner tap sets a request, it
    // stays in every state with the same serial until the next banner tap.
    json scroll = nullptr;
    if (scrollRequest_) {
        scroll = {{"serial", scrollSerial_}, {"offsetY", *scrollRequest_}, {"animated", true}};
    }
    return {
        {"touchesEnabled", touchesEnabled_},
        {"layout", layout()},
        {"carousel", headerView_.toJson()},
        {"tagBar", tagView_.toJson()},
        {"items", std::move(items)},
        {"scrollRequest", std::move(scroll)},
        {"noNetwork",
         {{"hidden", noNetworkHidden_},
          {"title", LXLocalizedString("No Internet Connection")},
          {"message",
           LXLocalizedString(
               "Please check your connection and try again. If the issue persists, please restart the app.")},
          {"retryTitle", LXLocalizedString("Retry")},
          {"image", kNoNetworkImage}}},
    };
}

}  // namespace pictavo
