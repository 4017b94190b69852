/*
 * Tests that the server configer picks a URL from a bundled JSON resource by entry name and by a
 * mode kept in user defaults. It reads both once per shared instance, and the debug switch screen
 * stores a new mode and ends the process. Each test resets the shared configer before and after,
 * so a fresh instance reads the resource and stored mode again. The fixture writes the resource
 * into the test platform's bundle directory. writeConfig and storeMode only take effect if they
 * run before the first shareInstance() call after a reset.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LumoraBuildPaths.h"
#include "Pictavo/Class/Base/MZServieChangeViewController.h"
#include "Pictavo/Managers/LXApiEndpoints.h"
#include "Pictavo/Managers/LXServerConfiger.h"
#include "Platform/SharedInstance.h"
#include "Platform/testing/TestPlatform.h"
#include "Platform/ui/Window.h"

namespace {

using namespace pictavo;
using nlohmann::json;

// Binary mode with truncation, so each call replaces the whole file byte for byte and a shorter
// text leaves no tail of the previous one.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ServerConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset before install, so no instance built in an earlier test keeps that test's resource
        // or mode.
        platform::SharedInstance<LXServerConfiger>::reset();
        platform.install();
    }
    void TearDown() override { platform::SharedInstance<LXServerConfiger>::reset(); }

    void writeConfig(const json& config) {
        // This is the path the configer loads; the missing-resource test deletes the same path to
        // simulate its absence.
        writeFile(platform.bundleDir / "ServerConfig.json", config.dump());
    }
    void storeMode(const json& value) {
        // The value is stored as given JSON, so tests can store text or out-of-range numbers, not
        // just valid mode integers.
        platform.services.userDefaults->setObject(kMZServerModeArchivalKey, value);
    }

    platform::testing::TestPlatform platform;
};

// Shared resource: complete entries for all three modes, one entry lacking Preview, and entries
// shaped wrongly (plain text, an array, a number among text) that the lookup must refuse.
const json kConfig = {
    {"HomeTagList", {{"Debug", "http://d/tags"}, {"Preview", "http://p/tags"}, {"Release", "http://r/tags"}}},
    {"BoardList", {{"Debug", "http://d/boards"}, {"Release", "http://r/boards"}}},
    {"NotADictionary", "http://r/text"},
    {"NotTextValues", {{"Debug", "http://d/x"}, {"Preview", 2}, {"Release", "http://r/x"}}},
    {"List", json::array({"http://r/list"})},
    {"HugGenerate", {{"Debug", "http://d/hug"}, {"Preview", "http://p/hug"}, {"Release", "http://r/hug"}}},
    {"HugGenerateStatus",
     {{"Debug", "http://d/hugs"}, {"Preview", "http://p/hugs"}, {"Release", "http://r/hugs"}}},
};

TEST_F(ServerConfigTest, StoredModeChoosesTheKey) {
    struct Case {
        std::optional<json> stored;
        MZServerMode mode;
        std::string address;
    };
    // Each case gives what is stored (nullopt means the key is absent), the expected mode and the
    // HomeTagList address. Only 1 and 2, or their numeric text, select Debug and Preview; absent,
    // 0, out-of-range, negative and non-numeric values all fall back to Release.
    const std::vector<Case> cases = {
        {std::nullopt, MZServerMode::Release, "http://r/tags"},
        {json(0), MZServerMode::Release, "http://r/tags"},
        {json(1), MZServerMode::Debug, "http://d/tags"},
        {json(2), MZServerMode::Preview, "http://p/tags"},
        {json(3), MZServerMode::Release, "http://r/tags"},
        {json(7), MZServerMode::Release, "http://r/tags"},
        {json(-1), MZServerMode::Release, "http://r/tags"},
        {json("2"), MZServerMode::Preview, "http://p/tags"},  // numeric text reads as its number
        {json("debug"), MZServerMode::Release, "http://r/tags"},
    };
    writeConfig(kConfig);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "none");
        // The mode is read once per instance, so without this reset every case would see the first
        // case's mode.
        platform::SharedInstance<LXServerConfiger>::reset();
        if (c.stored) {
            storeMode(*c.stored);
        } else {
            // Removing, not storing, makes the "none" case see a truly missing key instead of the
            // previous case's value.
            platform.services.userDefaults->removeObject(kMZServerModeArchivalKey);
        }
        EXPECT_EQ(LXServerConfiger::shareInstance().serverMode(), c.mode);
        // The one-argument lookup uses the mode the instance read at creation.
        EXPECT_EQ(LXServerConfiger::shareInstance().getServerUrl("HomeTagList"), c.address);
    }
}

TEST_F(ServerConfigTest, LookupEdgeCasesGiveEmptyText) {
    writeConfig(kConfig);
    auto& configer = LXServerConfiger::shareInstance();
    // An entry without "Preview" in preview mode, while its other modes resolve.
    EXPECT_EQ(configer.getServerUrl("BoardList", MZServerMode::Preview), "");
    // Only the missing mode fails; the same entry still resolves for Debug.
    EXPECT_EQ(configer.getServerUrl("BoardList", MZServerMode::Debug), "http://d/boards");
    // Values that are not dictionaries of text to text, even for a mode whose own value is text.
    EXPECT_EQ(configer.getServerUrl("NotADictionary", MZServerMode::Release), "");
    EXPECT_EQ(configer.getServerUrl("List", MZServerMode::Release), "");
    // Release has text here, but Preview holds a number, so the whole entry is refused: the shape
    // is checked across all values, not only the requested one.
    EXPECT_EQ(configer.getServerUrl("NotTextValues", MZServerMode::Release), "");
    EXPECT_EQ(configer.getServerUrl("Absent", MZServerMode::Release), "");
    // A mode converted from 0 carries no name and is looked up as release; 4 does not convert.
    ASSERT_TRUE(MZServerModeFromInteger(0).has_value());
    // 0 converts to a mode yet resolves like Release, matching the stored-0 case above.
    EXPECT_EQ(configer.getServerUrl("HomeTagList", *MZServerModeFromInteger(0)), "http://r/tags");
    EXPECT_EQ(MZServerModeFromInteger(2), MZServerMode::Preview);
    EXPECT_FALSE(MZServerModeFromInteger(4).has_value());
    EXPECT_FALSE(MZServerModeFromInteger(-1).has_value());
}

TEST_F(ServerConfigTest, MissingOrUnreadableResourceGivesEmptyAddresses) {
    // Three resource states: no file, text that does not parse, and valid JSON that is an array
    // rather than an object. Each must leave an empty object as the dictionary.
    for (const auto& resource :
         std::vector<std::optional<std::string>>{std::nullopt, "{not json", "[\"HomeTagList\"]"}) {
        SCOPED_TRACE(resource.value_or("no resource"));
        platform::SharedInstance<LXServerConfiger>::reset();
        // Removing first keeps a file written in an earlier round out of the "no resource" round.
        std::filesystem::remove(platform.bundleDir / "ServerConfig.json");
        if (resource) {
            writeFile(platform.bundleDir / "ServerConfig.json", *resource);
        }
        auto& configer = LXServerConfiger::shareInstance();
        EXPECT_TRUE(configer.serverDict().is_object());
        EXPECT_TRUE(configer.serverDict().empty());
        for (auto mode : {MZServerMode::Debug, MZServerMode::Preview, MZServerMode::Release}) {
            EXPECT_EQ(configer.getServerUrl("HomeTagList", mode), "");
        }
    }
}

TEST_F(ServerConfigTest, ValuesAreReadOncePerProcess) {
    writeConfig(kConfig);
    storeMode(2);
    auto& configer = LXServerConfiger::shareInstance();
    EXPECT_EQ(configer.getServerUrl("HomeTagList"), "http://p/tags");
    storeMode(1);
    writeConfig(json::object());
    // Both the stored mode (now 1) and the resource (now empty) changed, yet the same instance
    // still answers the preview address it resolved from its first read.
    EXPECT_EQ(configer.getServerUrl("HomeTagList"), "http://p/tags");
    // The next start reads both again.
    platform::SharedInstance<LXServerConfiger>::reset();
    EXPECT_EQ(LXServerConfiger::shareInstance().getServerUrl("HomeTagList"), "");
    // After the reset, the new instance sees the empty resource and the stored 1, which reads as
    // Debug.
    EXPECT_EQ(LXServerConfiger::shareInstance().serverMode(), MZServerMode::Debug);
}

TEST_F(ServerConfigTest, GenerationKindEndpoints) {
    writeConfig(kConfig);
    // The endpoint helpers map an action kind to its configured api name and resolve it in the
    // current mode, which is Release since nothing is stored.
    EXPECT_EQ(generateEndpointName(LXServerTemplateActionType::AI_HUG), "http://r/hug");
    EXPECT_EQ(statusEndpointName(LXServerTemplateActionType::AI_HUG), "http://r/hugs");
    // UN_KNOWN resolves to its own name rather than to an address.
    EXPECT_EQ(generateEndpointName(LXServerTemplateActionType::UN_KNOWN), "UN_KNOWN");
    EXPECT_EQ(statusEndpointName(LXServerTemplateActionType::UN_KNOWN), "UN_KNOWN");
    // A kind whose names are not configured resolves to "".
    EXPECT_EQ(generateEndpointName(LXServerTemplateActionType::AI_BABY), "");
    EXPECT_EQ(statusApiName(LXServerTemplateActionType::AI_BABY_BATCH), "BabyBatchGenerateStatus");
    EXPECT_EQ(generateApiName(LXServerTemplateActionType::AI_STICKER), "StickerGenerate");
    EXPECT_EQ(LXServerTemplateActionTypeFromName("AI_BABY_BATCH"), LXServerTemplateActionType::AI_BABY_BATCH);
    // Name lookup is case-sensitive: the lowercase name does not match and yields UN_KNOWN.
    EXPECT_EQ(LXServerTemplateActionTypeFromName("ai_hug"), LXServerTemplateActionType::UN_KNOWN);
}

// The shipped resource: every endpoint of the table and every other service, in all three modes,
// the release addresses ending in the table's paths.
TEST(ShippedServerConfig, CoversEveryApiNameInEveryMode) {
    // Points the bundle directory at the source resources, so this test reads the shipped
    // ServerConfig.json rather than one a test wrote.
    platform::testing::TestPlatform platform(std::filesystem::path(LUMORA_SOURCE_DIR) / "Pictavo/Resources");
    platform.install();
    platform::SharedInstance<LXServerConfiger>::reset();
    auto& configer = LXServerConfiger::shareInstance();

    // Every api name of the endpoint table plus ten services outside it; the size check below
    // makes any added or dropped name fail this test until the list is updated.
    std::map<std::string, std::string> expectedPaths;
    for (const auto& endpoint : LXEndpointTable()) {
        expectedPaths[std::string(endpoint.apiName)] = std::string(endpoint.path);
    }
    expectedPaths["StickerGenerateStatus"] = "/interaiimg/api/sticker/status/";
    expectedPaths["BabyGenerateStatus"] = "/interaiimg/api/baby/status/";
    expectedPaths["BabyBatchGenerateStatus"] = "/interaiimg/api/baby/batch-status/";
    expectedPaths["HugGenerateStatus"] = "/interaiimg/api/hug/status/";
    expectedPaths["SdkLog"] = "/sdk-log";
    expectedPaths["ApiMonitor"] = "/monitor/api-monitor";
    expectedPaths["WebPages"] = "/";
    expectedPaths["StoreLookup"] = "/lookup";
    expectedPaths["RemoteConfig"] = "/remote-config";
    expectedPaths["Attribution"] = "/attribution";
    ASSERT_EQ(expectedPaths.size(), 20u);

    // Debug and Release share one host while Preview uses another, so each entry must carry the
    // right host per mode.
    const std::map<MZServerMode, std::string> hosts = {{MZServerMode::Debug, "http://127.0.0.1:18080"},
                                                       {MZServerMode::Preview, "http://localhost:18080"},
                                                       {MZServerMode::Release, "http://127.0.0.1:18080"}};
    for (const auto& [name, path] : expectedPaths) {
        for (const auto& [mode, host] : hosts) {
            EXPECT_EQ(configer.getServerUrl(name, mode), host + path) << name;
        }
    }
    // Equal sizes mean the shipped resource has no entries beyond the expected ones.
    EXPECT_EQ(configer.serverDict().size(), expectedPaths.size());
    // Reset so the instance built from the source resources does not reach later tests.
    platform::SharedInstance<LXServerConfiger>::reset();
}

// ---- the debug server switch ----

class ServerSwitchTest : public ServerConfigTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first, so the platform is installed and the configer reset before
        // the screen is shown.
        ServerConfigTest::SetUp();
        window->setRootScreen(screen);
        window->makeKeyAndVisible();
    }

    std::shared_ptr<platform::ui::Window> window =
        platform::ui::Window::create(platform.mainQueue, {390, 844}, {47, 0, 34, 0});
    std::shared_ptr<MZServieChangeViewController> screen = std::make_shared<MZServieChangeViewController>();
};

TEST_F(ServerSwitchTest, ListsTheModesAndMarksTheCurrentOne) {
    EXPECT_EQ(screen->viewName(), "MZServieChangeView");
    // With nothing stored the mode is Release, so row 2 is marked; Debug is row 0 and Preview row
    // 1, one below their stored integers.
    EXPECT_EQ(screen->viewState(), (json{{"rows", {"Debug", "PreView", "Release"}}, {"selectedRow", 2}}));
    storeMode(2);
    platform::SharedInstance<LXServerConfiger>::reset();
    // After a reset, the next viewState reads the new mode (Preview, row 1), so the view state
    // reflects the shared configer at call time.
    EXPECT_EQ(screen->viewState()["selectedRow"], 1);
}

TEST_F(ServerSwitchTest, PickingAnotherRowStoresItTellsAndEndsTheProcessTwoSecondsLater) {
    // Row 0 is Debug, which differs from the marked Release row, so this triggers a switch.
    window->dispatchGesture(screen->screenId(), "select", {{"row", 0}});

    // The switch updates the live shared instance as well as user defaults, so the mode is Debug
    // right away.
    EXPECT_EQ(LXServerConfiger::shareInstance().serverMode(), MZServerMode::Debug);
    EXPECT_EQ(screen->viewState()["selectedRow"], 0);
    ASSERT_EQ(window->tips().size(), 1u);
    EXPECT_EQ(window->tips()[0].text, "切换成功 正在重启");
    EXPECT_EQ(window->tips()[0].seconds, 2);
    EXPECT_EQ(window->tips()[0].width, 350);

    // Termination is scheduled on the main queue for 2000 ms later: at 1999 ms terminatedWith is
    // still -1, and the final millisecond brings exit code 0.
    platform.mainQueue->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(platform.terminatedWith, -1);
    platform.mainQueue->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(platform.terminatedWith, 0);

    // The choice was written to disk: the next start reads it back.
    platform.restart();
    platform::SharedInstance<LXServerConfiger>::reset();
    // Debug is stored as 1, the same integer the stored-mode cases map to Debug.
    EXPECT_EQ(platform.services.userDefaults->integerForKey(kMZServerModeArchivalKey), 1);
    EXPECT_EQ(LXServerConfiger::shareInstance().serverMode(), MZServerMode::Debug);
}

TEST_F(ServerSwitchTest, PickingTheMarkedRowOrNoRowChangesNothing) {
    for (const json& args :
         {json{{"row", 2}}, json{{"row", 3}}, json{{"row", -1}}, json{{"row", "0"}}, json::object()}) {
        SCOPED_TRACE(args.dump());
        window->dispatchGesture(screen->screenId(), "select", args);
    }
    // Advancing past the two-second delay would let any scheduled termination fire.
    platform.mainQueue->advance(std::chrono::seconds(5));
    EXPECT_TRUE(window->tips().empty());
    EXPECT_EQ(platform.terminatedWith, -1);
    EXPECT_FALSE(platform.services.userDefaults->objectForKey(kMZServerModeArchivalKey).has_value());
    EXPECT_EQ(LXServerConfiger::shareInstance().serverMode(), MZServerMode::Release);
}

}  // namespace
