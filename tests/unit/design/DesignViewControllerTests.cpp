/*
 * Drives the home catalogue screen against the scripted backend from the support header: each test
 * scripts the home answer, shows the screen, runs the main queue and then checks the controller's
 * arrays, its view state and the events it logged. Touches stay blocked for a first moment after
 * the screen appears, so every test that taps first advances the main queue by
 * kFirstLoadTouchBlock. Gestures reach the screen only as the window dispatches them by screen id.
 * Malformed and failed answers are judged by the "homePageInfo_error" events, counted from those
 * already logged before each case.
 */
#include "tests/unit/design/DesignTestSupport.h"

#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Managers/LXDisplayManager.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

// Five banners, of which only the first and fourth have both a text tag id and a cover: the second
// lacks a tag, the third a cover, and the fifth has a numeric title and a tag id no tag carries.
// Tags 1, 2 and 3 hold 3, 2 and 0 templates, so tag 1 fills the grid with three templates and tag
// 3 gives an empty grid.
json catalogue() {
    return envelope({{"carousel",
                      {{{"tagId", "2"}, {"cover", "https://img.example/b1.jpg"}, {"title", "Hugs"}},
                       {{"cover", "https://img.example/no-tag.jpg"}},
                       {{"tagId", "1"}},
                       {{"tagId", "1"}, {"cover", "https://img.example/b2.jpg"}, {"description", "x"}},
                       {{"tagId", "404"}, {"cover", "https://img.example/b3.jpg"}, {"title", 7}}}},
                     {"tags", {tagJson("1", 3), tagJson("2", 2), tagJson("3", 0)}}});
}

TEST_F(DesignTest, LoadsTheCatalogueAndShowsTheFirstTag) {
    backend.answerHome(catalogue());
    showDesign();

    // One GET with the common parameters and the list length.
    const auto queries = backend.homeQueries();
    ASSERT_EQ(queries.size(), 1u);
    // Gives "<absent>" for a missing key, so a failed comparison shows which field was not sent
    // rather than an empty value.
    const auto value = [&](const char* key) {
        const auto it = queries[0].find(key);
        return it == queries[0].end() ? std::string("<absent>") : it->second;
    };
    // The same 198 is what pageSize reports below, so the requested length and the controller's
    // page size agree.
    EXPECT_EQ(value("length"), "198");
    // The display language, for the catalogue's titles.
    EXPECT_EQ(value("lang"), LXDisplayManager::shareInsance().displayLanguage().abb);
    // Without this, an empty display language would make the equality above pass trivially.
    EXPECT_FALSE(value("lang").empty());
    EXPECT_EQ(value("product"), "pictavo");
    EXPECT_EQ(value("client"), "mobile");
    EXPECT_EQ(design->pageSize(), 198);

    // Banners without a cover or a tag id are left out (as is one whose title is not text); the
    // others keep their order.
    ASSERT_EQ(design->bannarArray().size(), 2u);
    EXPECT_EQ(design->bannarArray()[0].cover, "https://img.example/b1.jpg");
    EXPECT_EQ(design->bannarArray()[1].cover, "https://img.example/b2.jpg");
    // The carousel gets one page per kept banner.
    EXPECT_EQ(design->headerView().numberOfPages(), 2u);

    ASSERT_EQ(design->tagArray().size(), 3u);
    // Tag 1 is selected on load, so dataArray holds its three templates, the last being "1-2".
    EXPECT_EQ(design->tagSelectIndex(), 0u);
    ASSERT_TRUE(design->currentTagModel().has_value());
    EXPECT_EQ(design->currentTagModel()->tagID, "1");
    ASSERT_EQ(design->dataArray().size(), 3u);
    EXPECT_EQ(design->dataArray()[2].modelID, "1-2");
    // A successful load hides the no-network view, removes the loading indicator and logs no
    // error.
    EXPECT_TRUE(design->noNetworkViewHidden());
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_TRUE(events("homePageInfo_error").empty());

    // What the view is given.
    const auto state = design->viewState();
    ASSERT_EQ(state["items"].size(), 3u);
    EXPECT_EQ(state["items"][0]["name"], "Template 1-0");
    EXPECT_EQ(state["items"][0]["placeholder"], "ic_base_image_placeholder");
    ASSERT_EQ(state["tagBar"]["cells"].size(), 3u);
    EXPECT_EQ(state["tagBar"]["cells"][0],
              (json{{"key", "1"}, {"title", "Tag 1"}, {"selected", true}, {"borderWidth", 1.5}}));
    EXPECT_EQ(state["tagBar"]["cells"][1]["selected"], false);
    EXPECT_EQ(state["tagBar"]["cells"][1]["borderWidth"], 0.0);
    EXPECT_EQ(state["carousel"]["pages"][0]["title"], "Hugs");
    // A banner without a title gives an empty string rather than a missing field.
    EXPECT_EQ(state["carousel"]["pages"][1]["title"], "");
    EXPECT_EQ(state["carousel"]["buttonTitle"], "Try Now");
    EXPECT_EQ(state["noNetwork"]["hidden"], true);
    const auto& layout = state["layout"];
    EXPECT_EQ(layout["itemWidth"], 173.0);  // floor((390 - 44) / 2)
    // The height keeps a 331:441 ratio to the width: 173 / 331 * 441 ≈ 230.5, hence the double
    // comparison.
    EXPECT_DOUBLE_EQ(layout["itemHeight"].get<double>(), 173.0 / 331 * 441);
    EXPECT_EQ(layout["headerHeight"], 470.0);
    EXPECT_EQ(layout["tagViewY"], 111.0);  // status bar 47 + 64
    EXPECT_EQ(layout["blurBandHeight"], 158.0);
    // 470 - 47 - 16 - 111 = 296.
    EXPECT_EQ(layout["blurBandThreshold"], 470.0 - 47 - 16 - 111);
    // 470 - 4 - 47 = 419.
    EXPECT_EQ(layout["tagBarContentY"], 470.0 - 4 - 47);
}

// Builds the screen by hand because showDesign waits for a home answer, which the held request
// would never give.
TEST_F(DesignTest, LoadingIndicatorCoversTheRequest) {
    backend.holdHome();
    design = std::make_shared<LXDesignViewController>();
    nav = LXBaseNavigationController::withRoot(design, true);
    window->setRootScreen(nav);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(backend.homeQueries().size(), 1u);
    EXPECT_TRUE(window->loading().has_value());
    // Exactly the one request sent on showing was held, and releasing it answers it.
    EXPECT_EQ(backend.releaseHome(), 1u);
    finishAnswers(1);
    EXPECT_FALSE(window->loading().has_value());
}

// Every level of the answer with the wrong type: logged or defaulted, never a crash.
TEST_F(DesignTest, AnswersOfTheWrongShape) {
    // Only the keys listed in event are compared; the counts are those left on the screen after
    // the answer.
    struct Case {
        std::string name;
        std::string body;
        std::optional<json> event;  // the "homePageInfo_error" parameters, if one is logged
        std::size_t tags;
        std::size_t banners;
        std::size_t templates;
    };
    const json missingKey = {{"type", "missingKey"}};
    // Bodies failing before the code check (a list, a text code, no code, a fractional code) log
    // nothing; a non-zero integer code logs code_not0 with the value; a zero code whose data or
    // tags are missing or not a list of objects logs missingKey. A carousel that is not a list of
    // objects yields no banners, banners with a wrong-typed tag id or cover are dropped, and a tag
    // with wrong-typed fields is kept with no templates.
    const std::vector<Case> cases = {
        {"list", "[1,2]", std::nullopt, 0, 0, 0},
        {"text code", R"({"code":"0","data":{"tags":[]}})", std::nullopt, 0, 0, 0},
        {"no code", R"({"data":{"tags":[{"tagId":"1"}]}})", std::nullopt, 0, 0, 0},
        {"fractional code", R"({"code":0.5,"data":{}})", std::nullopt, 0, 0, 0},
        {"code 17", R"({"code":17,"data":{}})", json{{"type", "code_not0"}, {"value", 17}}, 0, 0, 0},
        {"no data", R"({"code":0})", missingKey, 0, 0, 0},
        {"data list", R"({"code":0,"data":[]})", missingKey, 0, 0, 0},
        {"no tags", R"({"code":0,"data":{"carousel":[{"tagId":"1","cover":"c"}]}})", missingKey, 0, 1, 0},
        {"tags text", R"({"code":0,"data":{"tags":"all"}})", missingKey, 0, 0, 0},
        {"tags mixed", R"({"code":0,"data":{"tags":[{"tagId":"1"},3]}})", missingKey, 0, 0, 0},
        {"empty tags", R"({"code":0,"data":{"tags":[]}})", std::nullopt, 0, 0, 0},
        {"carousel object",
         R"({"code":0,"data":{"carousel":{"tagId":"1"},"tags":[{"tagId":"1","imgModels":[{}]}]}})",
         std::nullopt, 1, 0, 1},
        {"carousel mixed",
         R"({"code":0,"data":{"carousel":[{"tagId":"1","cover":"c"},null],"tags":[{"imgModels":[{}]}]}})",
         std::nullopt, 1, 0, 1},
        {"banner fields of other types",
         R"({"code":0,"data":{"carousel":[{"tagId":1,"cover":"c"},{"tagId":"1","cover":["c"]},{"tagId":"1","cover":"c","description":null}],"tags":[{"imgModels":[{}]}]}})",
         std::nullopt, 1, 1, 1},
        {"tag fields of other types",
         R"({"code":0,"data":{"tags":[{"tagId":5,"tagName":null,"imgModels":"x"},{"imgModels":[1,"a",{},null]}]}})",
         std::nullopt, 2, 0, 0},
    };
    // All cases share one window and backend, each showing a new screen, so only the events a case
    // adds are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = events("homePageInfo_error").size();
        backend.answerHome(CatalogueBackend::Answer{200, c.body});
        showDesign();
        auto logged = events("homePageInfo_error");
        // Drops the events logged by earlier cases.
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(before));
        if (c.event) {
            ASSERT_EQ(logged.size(), 1u);
            for (const auto& [key, value] : c.event->items()) {
                EXPECT_EQ(logged[0][key], value) << key;
            }
        } else {
            EXPECT_TRUE(logged.empty());
        }
        EXPECT_EQ(design->tagArray().size(), c.tags);
        EXPECT_EQ(design->bannarArray().size(), c.banners);
        EXPECT_EQ(design->dataArray().size(), c.templates);
        // The no-network view shows exactly when the first tag leaves the grid empty.
        EXPECT_EQ(design->noNetworkViewHidden(), c.templates > 0);
        EXPECT_FALSE(window->loading().has_value());
    }
}

TEST_F(DesignTest, TemplatesReadWithDefaults) {
    // Four templates: an empty object, one with every field right, one with an id, name and rank
    // of the wrong types, and one with a numeric category and a boolean avatar.
    backend.answerHome(envelope(
        {{"tags",
          {{{"tagId", "t"},
            {"tagName", "T"},
            {"imgModels",
             {json::object(),
              {{"modelId", "a"}, {"category", "AI_HUG"}, {"modelRank", 3}, {"params", {{"k", 1}}}},
              {{"modelId", 7}, {"category", "AI_PAINT"}, {"modelName", 3}, {"modelRank", "1"}},
              {{"category", 2}, {"modelAvatar", false}, {"modelAvatarHd", "https://x/hd.jpg"}}}}}}}}));
    showDesign();
    const auto& models = design->dataArray();
    ASSERT_EQ(models.size(), 4u);
    // A missing id reads as an empty string rather than no value.
    EXPECT_EQ(models[0].modelID, "");
    EXPECT_EQ(models[0].category, LXServerTemplateActionType::UN_KNOWN);  // no category
    EXPECT_FALSE(models[0].modelName.has_value());
    EXPECT_EQ(models[1].category, LXServerTemplateActionType::AI_HUG);
    EXPECT_EQ(models[1].modelRank, 3);
    EXPECT_EQ(models[1].params, (json{{"k", 1}}));
    EXPECT_EQ(models[2].modelID, "");
    EXPECT_EQ(models[2].category, LXServerTemplateActionType::UN_KNOWN);  // not in the table
    EXPECT_FALSE(models[2].modelName.has_value());
    // A rank given as text "1" is not read as a number.
    EXPECT_FALSE(models[2].modelRank.has_value());
    EXPECT_EQ(models[3].category, LXServerTemplateActionType::UN_KNOWN);
    // A non-text avatar is left unset while the HD cover is still read.
    EXPECT_FALSE(models[3].modelAvatar.has_value());
    EXPECT_EQ(models[3].modelAvatarHD, "https://x/hd.jpg");
    // A template without a name shows an empty line; without a cover, the placeholder.
    const auto state = design->viewState();
    EXPECT_EQ(state["items"][0]["name"], "");
    EXPECT_EQ(state["items"][3]["picture"], "");
}

// A 500 status counts as failure even though its body has code 0.
TEST_F(DesignTest, FailureIsLoggedAndShowsTheNoNetworkViewWithoutATip) {
    backend.answerHome(CatalogueBackend::Answer{500, R"({"code":0})"});
    showDesign();
    const auto logged = events("homePageInfo_error");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["type"], "failure");
    // The logged event carries the platform's bad-server-response error code and a non-empty error
    // text.
    EXPECT_EQ(logged[0]["error_code"], platform::url_error::kBadServerResponse);
    EXPECT_TRUE(logged[0]["value"].is_string());
    EXPECT_FALSE(logged[0]["value"].get<std::string>().empty());
    EXPECT_FALSE(design->noNetworkViewHidden());
    // Failure shows the no-network view but no tip on the window.
    EXPECT_TRUE(window->tips().empty());
    EXPECT_FALSE(window->loading().has_value());
    EXPECT_TRUE(platform::Console::shared().contains("home request failed"));
    const auto state = design->viewState();
    EXPECT_EQ(state["noNetwork"]["hidden"], false);
    EXPECT_EQ(state["noNetwork"]["title"], "No Internet Connection");
    EXPECT_EQ(state["noNetwork"]["retryTitle"], "Retry");
    EXPECT_EQ(state["noNetwork"]["image"], "ic_no_inter");
}

TEST_F(DesignTest, AFailureWhileTemplatesAreShownKeepsThem) {
    backend.answerHome(catalogue());
    showDesign();
    ASSERT_EQ(design->dataArray().size(), 3u);
    backend.answerHome(CatalogueBackend::Answer{404, "{}"});
    // Calling loadHomeData directly sends a second request, so finishAnswers(2) counts the first
    // load and this one.
    design->loadHomeData();
    finishAnswers(2);
    // The 404 logs one error, yet the earlier tags and templates stay and the no-network view
    // stays hidden.
    EXPECT_EQ(events("homePageInfo_error").size(), 1u);
    EXPECT_EQ(design->dataArray().size(), 3u);
    EXPECT_EQ(design->tagArray().size(), 3u);
    EXPECT_TRUE(design->noNetworkViewHidden());
    EXPECT_EQ(design->viewState()["items"].size(), 3u);
}

TEST_F(DesignTest, RetryAfterAnEmptyFirstTagAppendsTheCatalogueAgain) {
    backend.answerHome(envelope({{"carousel",
                                  {{{"tagId", "2"}, {"cover", "https://img.example/b1.jpg"}},
                                   {{"tagId", "1"}, {"cover", "https://img.example/b2.jpg"}}}},
                                 {"tags", {tagJson("1", 0), tagJson("2", 4)}}}));
    // The first tag has no templates, so the no-network view shows though the request succeeded.
    showDesign();
    // The request succeeded but the first tag is empty.
    EXPECT_FALSE(design->noNetworkViewHidden());
    EXPECT_EQ(design->headerView().numberOfPages(), 2u);
    EXPECT_EQ(design->headerView().rebuildCount(), 1);

    // Retry would be ignored while touches are still blocked.
    platform.mainQueue->advance(LXDesignViewController::kFirstLoadTouchBlock);
    gesture("retry");
    EXPECT_TRUE(design->noNetworkViewHidden());  // hidden while the request runs
    finishAnswers(2);
    EXPECT_EQ(backend.homeQueries().size(), 2u);
    // The retry's answer is appended to what was there: 2 tags and 2 banners become 4 of each.
    EXPECT_EQ(design->tagArray().size(), 4u);
    EXPECT_EQ(design->bannarArray().size(), 4u);
    // The selection stays at index 0, still the empty tag, so the grid is empty and the no-network
    // view shows again.
    EXPECT_EQ(design->tagSelectIndex(), 0u);
    EXPECT_TRUE(design->dataArray().empty());
    EXPECT_FALSE(design->noNetworkViewHidden());
    // The carousel keeps its pages: its first banner did not change.
    EXPECT_EQ(design->headerView().numberOfPages(), 2u);
    // The carousel was not rebuilt.
    EXPECT_EQ(design->headerView().rebuildCount(), 1);
}

// With templates shown the no-network view is hidden, so the retry gesture sends nothing and the
// tags stay at three.
TEST_F(DesignTest, RetryIsOnlyReachableWhileTheNoNetworkViewShows) {
    backend.answerHome(catalogue());
    showDesign();
    platform.mainQueue->advance(LXDesignViewController::kFirstLoadTouchBlock);
    gesture("retry");
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(backend.homeQueries().size(), 1u);
    EXPECT_EQ(design->tagArray().size(), 3u);
}

TEST_F(DesignTest, TouchesAreIgnoredForTheFirstMomentThenTagTapsSelectAndLog) {
    backend.answerHome(catalogue());
    showDesign();
    EXPECT_FALSE(design->touchesEnabled());
    EXPECT_EQ(design->viewState()["touchesEnabled"], false);
    // A tap while touches are blocked neither selects nor logs.
    gesture("selectTag", {{"index", 1}});
    EXPECT_EQ(design->tagSelectIndex(), 0u);
    EXPECT_TRUE(events("home_selectRoom_click").empty());

    // Touches come back exactly 800 ms of queue time after showing: at 799 ms still blocked, one
    // more unblocks them.
    platform.mainQueue->advance(std::chrono::milliseconds(799));
    EXPECT_FALSE(design->touchesEnabled());
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(design->touchesEnabled());
    EXPECT_EQ(design->viewState()["touchesEnabled"], true);

    // Tag 2 is selected with its two templates, and both the tag view and the tag bar cells
    // follow.
    gesture("selectTag", {{"index", 1}});
    EXPECT_EQ(design->tagSelectIndex(), 1u);
    EXPECT_EQ(design->currentTagModel()->tagID, "2");
    ASSERT_EQ(design->dataArray().size(), 2u);
    EXPECT_EQ(design->dataArray()[0].modelID, "2-0");
    EXPECT_EQ(design->tagView().selectedTag()->tagID, "2");
    EXPECT_EQ(design->viewState()["tagBar"]["cells"][1]["selected"], true);
    EXPECT_EQ(design->viewState()["tagBar"]["cells"][0]["selected"], false);
    EXPECT_EQ(design->viewState()["items"].size(), 2u);

    // The selected tag again: logged again, same templates, the grid reloads.
    const auto reloads = design->gridReloadCount();
    gesture("selectTag", {{"index", 1}});
    EXPECT_EQ(design->gridReloadCount(), reloads + 1);
    EXPECT_EQ(design->dataArray().size(), 2u);
    const auto logged = events("home_selectRoom_click");
    ASSERT_EQ(logged.size(), 2u);
    // The logged value is the tag's name.
    EXPECT_EQ(logged[0]["value"], "Tag 2");
    EXPECT_EQ(logged[1]["value"], "Tag 2");

    // An empty tag shows an empty grid, not the no-network view (that answers loading only).
    gesture("selectTag", {{"index", 2}});
    EXPECT_TRUE(design->dataArray().empty());
    EXPECT_TRUE(design->noNetworkViewHidden());

    // Taps out of range or without an index change nothing.
    for (const json& args : {json{{"index", 3}}, json{{"index", -1}}, json{{"index", 0.5}}, json::object()}) {
        gesture("selectTag", args);
    }
    EXPECT_EQ(design->tagSelectIndex(), 2u);
    // Three clicks were logged: two taps on tag 2 and one on tag 3; the rejected taps logged none.
    EXPECT_EQ(events("home_selectRoom_click").size(), 3u);
}

TEST_F(DesignTest, TryNowSelectsTheBannersTagAndScrollsToIt) {
    backend.answerHome(catalogue());
    showDesign();
    platform.mainQueue->advance(LXDesignViewController::kFirstLoadTouchBlock);
    EXPECT_TRUE(design->viewState()["scrollRequest"].is_null());

    // Page 0 is the banner of tag "2".
    gesture("tryNow", {{"index", 0}});
    EXPECT_EQ(design->tagSelectIndex(), 1u);
    EXPECT_EQ(design->currentTagModel()->tagID, "2");
    EXPECT_EQ(design->tagView().selectedTag()->tagID, "2");
    // 390 wide, status bar 47, hidden navigation bar 44: 390 - 35 - 91.
    EXPECT_EQ(design->requestedContentOffsetY(), 264.0);
    const auto request = design->viewState()["scrollRequest"];
    EXPECT_EQ(request["offsetY"], 264.0);
    EXPECT_EQ(request["animated"], true);
    const auto serial = request["serial"];
    // Try Now does not log a tag click.
    EXPECT_TRUE(events("home_selectRoom_click").empty());

    // The same banner again asks for a new scroll (the user may have scrolled away).
    gesture("tryNow", {{"index", 0}});
    EXPECT_NE(design->viewState()["scrollRequest"]["serial"], serial);
}

TEST_F(DesignTest, TryNowOfABannerWithAnUnknownTagDoesNothing) {
    backend.answerHome(envelope({{"carousel", {{{"tagId", "404"}, {"cover", "https://img.example/b.jpg"}}}},
                                 {"tags", {tagJson("1", 2), tagJson("2", 2)}}}));
    showDesign();
    platform.mainQueue->advance(LXDesignViewController::kFirstLoadTouchBlock);
    const auto reloads = design->gridReloadCount();
    // Page 0's tag "404" matches no tag, and there is no page 1, so neither tap selects, reloads
    // or asks for a scroll.
    gesture("tryNow", {{"index", 0}});
    gesture("tryNow", {{"index", 1}});  // no such page
    EXPECT_EQ(design->tagSelectIndex(), 0u);
    EXPECT_EQ(design->gridReloadCount(), reloads);
    EXPECT_FALSE(design->requestedContentOffsetY().has_value());
}

TEST_F(DesignTest, TemplateTapPushesTheGuideWithThatTemplate) {
    backend.answerHome(catalogue());
    showDesign();
    platform.mainQueue->advance(LXDesignViewController::kFirstLoadTouchBlock);
    gesture("selectTag", {{"index", 1}});
    // Tag 2 has two templates, so index 5 pushes nothing.
    gesture("selectTemplate", {{"index", 5}});  // out of range
    EXPECT_EQ(nav->screens().size(), 1u);

    // Index 1 of tag 2 is template "2-1" made by tagJson.
    gesture("selectTemplate", {{"index", 1}});
    ASSERT_EQ(nav->screens().size(), 2u);
    auto guide = std::dynamic_pointer_cast<LXTemplateGuideViewController>(nav->topScreen());
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(guide->model.has_value());
    EXPECT_EQ(guide->model->modelID, "2-1");
    EXPECT_EQ(guide->model->modelName, "Template 2-1");
    EXPECT_EQ(guide->model->category, LXServerTemplateActionType::AI_STICKER);
    // The guide asks to hide the bottom bar when pushed.
    EXPECT_TRUE(guide->hidesBottomBarWhenPushed);
    EXPECT_EQ(window->visibleScreen(), guide);
}

// The screen is never put on the window, yet its home request is sent and held; dropping the only
// owners destroys the controller before the answer arrives.
TEST_F(DesignTest, ALateAnswerFindsTheScreenGoneAndDoesNothing) {
    backend.answerHome(catalogue());
    backend.holdHome();
    design = std::make_shared<LXDesignViewController>();
    nav = LXBaseNavigationController::withRoot(design, true);
    platform.mainQueue->runUntilIdle();
    ASSERT_EQ(backend.homeQueries().size(), 1u);
    std::weak_ptr<LXDesignViewController> weak = design;
    nav.reset();
    design.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(backend.releaseHome(), 1u);
    platform.mainQueue->runUntilIdle();
    // The late answer leaves no session task in flight and logs no error.
    EXPECT_EQ(LXSessionManager::shareInstance().tasksInFlight(), 0u);
    EXPECT_TRUE(events("homePageInfo_error").empty());
}

}  // namespace
}  // namespace pictavo::testing
