// Documents from outside nested deeper than the application ever needs: every place that reads one
// (answers, remote values, cached copies read back, page messages) takes its path for a malformed
// document instead of recursing once per level later (copying, comparing or writing it).

#include <fstream>

#include "Pictavo/Managers/LXSessionManager.h"
#include "Pictavo/Managers/LXVersionManager.h"
#include "Pictavo/Outside/AttributionClient.h"
#include "Platform/Json.h"
#include "Platform/testing/FakeWebView.h"
#include "QVCommon/BaseJSBridgeModule.h"
#include "QVCommon/QVJSBridgeWebView.h"
#include "brindlestat/QVStatsUtils.h"
#include "tests/unit/shell/ShellFlowFixture.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

// Returns `depth` opening brackets followed by as many closing ones, so nested(3) is "[[[]]]":
// empty arrays nested three levels deep. The cast means `depth` must not be negative.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(DeepDocument, NestingUpToTheLimitIsReadAndOneLevelMoreIsMalformed) {
    // Exactly kMaxJsonDepth levels still parse. One level more gives the discarded value that
    // parseJson returns for any malformed input.
    EXPECT_FALSE(platform::parseJson(nested(platform::kMaxJsonDepth)).is_discarded());
    EXPECT_TRUE(platform::parseJson(nested(platform::kMaxJsonDepth + 1)).is_discarded());
    // Objects and arrays count alike, wherever the deep part sits.
    std::string objects;
    // Builds kMaxJsonDepth objects, each holding the next under key "a", with 1 at the bottom.
    // That is exactly the limit, so it still parses.
    for (int i = 0; i < platform::kMaxJsonDepth; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(platform::kMaxJsonDepth, '}');
    EXPECT_FALSE(platform::parseJson(objects).is_discarded());
    // One more enclosing object puts the same text one level past the limit.
    EXPECT_TRUE(platform::parseJson("{\"a\": " + objects + "}").is_discarded());
    // The outer array and object add two levels around kMaxJsonDepth - 1 arrays, one over the
    // limit in total. The deep part is the second element, not the first.
    EXPECT_TRUE(
        platform::parseJson("[1, {\"b\": " + nested(platform::kMaxJsonDepth - 1) + "}]").is_discarded());
    // Truncated input is discarded the same way, which is what the deep cases are measured
    // against.
    EXPECT_TRUE(platform::parseJson("{\"a\": [1, 2").is_discarded());
    // An ordinary document comes back with its values and nulls intact.
    EXPECT_EQ(platform::parseJson(R"({"a": [1, "x"], "b": null})"), json({{"a", {1, "x"}}, {"b", nullptr}}));
}

class DeepDocumentTest : public ShellFlowTest {
  protected:
    // One entry point: what it makes of a document holding `inner` where a value belongs.
    struct EntryPoint {
        const char* name;
        // Reduces whatever the entry point visibly did to a string, so the outcomes for different
        // inputs can be compared with plain equality.
        std::function<std::string(const std::string& inner)> outcome;
    };

    // Joins the names of events starting with "firebase_", each followed by a space. rfind at
    // position 0 tests only the prefix.
    std::string remoteEvents() {
        std::string names;
        for (const auto& name : loggedEventNames()) {
            if (name.rfind("firebase_", 0) == 0) {
                names += name + " ";
            }
        }
        return names;
    }

    // A new process on a fresh installation, whose remote configuration is not cached.
    void freshProcess() {
        // Removing the cached configuration and the resolved attribution key makes every run that
        // calls this start from the same stored state, whatever the previous entry point left
        // behind.
        restartProcess();
        platform.clock->advance(std::chrono::hours(1));
        std::filesystem::remove(RemoteConfigClient::shared().cachePath());
        platform.services.userDefaults->removeObject(kAttributionDeepLinkResolvedKey);
        platform.services.userDefaults->synchronize();
    }
};

TEST_F(DeepDocumentTest, EveryEntryPointTakesTheMalformedPathForADeepDocument) {
    const std::vector<EntryPoint> entryPoints = {
        {"API answer",
         [](const std::string& inner) {
             platform::UrlResult result;
             result.response = platform::UrlResponse{};
             result.response->statusCode = 200;
             result.response->headers.set("Content-Type", "application/json");
             result.body = R"({"code": 0, "data": )" + inner + "}";
             // Either the error code the serializer reports or "answer", so a malformed body and a
             // good one give different strings.
             const auto outcome = LXSessionManager::serializeResponse(result);
             return outcome.error ? "error " + std::to_string(outcome.error->code) : std::string("answer");
         }},
        {"remote configuration answer",
         [this](const std::string& inner) {
             freshProcess();
             loader->answer(kRemoteConfigPath,
                            ScriptedAnswer::text(R"({"iOS_version_update_list": )" + inner + "}"));
             launch();
             // A good and a failed fetch leave different sequences of firebase_ events.
             return remoteEvents();
         }},
        {"remote value given as text",
         [this](const std::string& inner) {
             freshProcess();
             // The value arrives as a JSON string inside the answer, so the client has to parse
             // that text itself to produce configValueJson.
             loader->answer(kRemoteConfigPath, ScriptedAnswer::json({{"deep_value", inner}}));
             launch();
             return RemoteConfigClient::shared().configValueJson("deep_value").dump();
         }},
        {"remote configuration cache read back",
         [this](const std::string& inner) {
             freshProcess();
             std::filesystem::create_directories(RemoteConfigClient::shared().cachePath().parent_path());
             // Writes the cache file directly. The restart below makes the client read it back
             // instead of fetching.
             std::ofstream(RemoteConfigClient::shared().cachePath())
                 << R"({"activeFetchTime": 1, "active": {"deep_value": )" + inner + "}}";
             restartProcess();
             return RemoteConfigClient::shared().configValueJson("deep_value").dump();
         }},
        {"store look-up answer",
         [this](const std::string& inner) {
             freshProcess();
             // The remote list names 9.0.0 so the look-up answer is consulted. Which screen ends
             // up at the root then depends on whether that answer was read.
             setRemoteVersionList({{"white", {{"9.0.0", true}}}});
             loader->answer(kLookupPath,
                            ScriptedAnswer::text(R"({"results": [{"version": "9.0.0", "releaseNotes": "n",)"
                                                 R"( "trackViewUrl": "https://store.example/app", "more": )" +
                                                 inner + "}]}"));
             launch();
             // The root screen's view name is the outcome.
             return std::string(window().rootScreen()->viewName());
         }},
        {"attribution answers",
         [this](const std::string& inner) {
             freshProcess();
             loader->answer("/attribution/conversion",
                            ScriptedAnswer::text(R"({"af_status": "Organic", "more": )" + inner + "}"));
             loader->answer("/attribution/deeplink",
                            ScriptedAnswer::text(R"({"status": "not_found", "more": )" + inner + "}"));
             launch()->applicationDidBecomeActive();  // the attribution service starts
             // Delivers the scripted answers and everything queued after them before the events
             // are read.
             platform.mainQueue->runUntilIdle();
             const auto results = events("AF_defer_deeplink");
             // The type of the last deferred deep-link event, or "none" when none was logged.
             return results.empty() ? std::string("none") : results.back().value("type", "");
         }},
        {"page message",
         [this](const std::string& inner) {
             auto view = std::make_shared<platform::testing::FakeWebView>(1, platform::WebViewKind::hidden);
             auto bridgeView = qvcommon::QVJSBridgeWebView::create(view, "https://pages.example/");
             // Registers the module under "app", the name the message below addresses.
             bridgeView->bridge()->registerModule(std::make_shared<qvcommon::BaseJSBridgeModule>(), "app");
             view->load("https://pages.example/landing.html", std::chrono::seconds(60));
             view->postMessage(
                 qvcommon::QVJSBridgeWebView::kHandlerName,
                 R"({"module": "app", "func": "helloWorld", "handlerId": 1, "args": )" + inner + "}");
             platform.mainQueue->runUntilIdle();
             // Each reply the bridge sends back is one evaluated script, so a message that could
             // not be read shows a different count.
             return std::to_string(view->evaluatedScripts.size()) + " replies";
         }},
        {"user defaults read back",
         [this](const std::string& inner) {
             freshProcess();
             // Writes the preferences file directly, bypassing userDefaults. The restart then
             // reads it back.
             const auto file = platform.services.directories.library / "Preferences/standard.json";
             std::ofstream(file) << R"({"deep_value": )" + inner + "}";
             restartProcess();
             const auto value = platform.services.userDefaults->objectForKey("deep_value");
             return value ? value->dump() : std::string("none");
         }},
        {"keychain read back",
         [this](const std::string& inner) {
             // The file name supplies the "deep" service that keychain.read asks for below.
             std::ofstream(platform.keychainDir / "deep.keychain.json")
                 << R"({"key": "value", "more": )" + inner + "}";
             platform::FileKeychain keychain(platform.keychainDir);
             return keychain.read("deep", "key").value_or("none");
         }},
        {"analytics record read back",
         [](const std::string& inner) {
             // Dumps whatever parseObject made of the record, so a discarded result reads
             // differently from a good one.
             return brindlestat::QVStatsUtils::parseObject(R"({"deep_value": )" + inner + "}").dump();
         }},
    };
    // A document nested far deeper than any real input; the point is that each reader rejects it
    // rather than following it level by level.
    const std::string deep = nested(200000);
    for (const auto& entry : entryPoints) {
        SCOPED_TRACE(entry.name);
        // "[1, " is a truncated array, so the surrounding document is malformed. Its outcome is
        // the reference.
        const auto malformed = entry.outcome("[1, ");
        // Without this guard, an entry point that ignores its input would pass the next check
        // without proving anything.
        EXPECT_NE(entry.outcome("[1]"), malformed) << "the entry point cannot tell a malformed document";
        // The deep document must end exactly as the malformed one does.
        EXPECT_EQ(entry.outcome(deep), malformed);
    }
}

}  // namespace
}  // namespace pictavo::testing
