// Store look-up, remote configuration, attribution answers and web pages.

#include "TestServer.h"

namespace refserver::test {
namespace {

// True when `text` has a digit wherever `shape` has "d" and the same character elsewhere.
bool hasShape(const std::string& text, std::string_view shape) {
    // Unequal sizes fail at once, which also keeps the index below the size of both strings.
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast avoids passing a negative char to isdigit; e.g. "2025-01-02 03:04:05.678"
        // matches "dddd-dd-dd dd:dd:dd.ddd".
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The shared server is changed here, so the end of the test puts the initial answer back.
TEST(Lookup, AnswersResultsWithVersionNotesAndStorePageThenWhatTheOperatorSets) {
    const Api api(shared().port());
    const json initial = api.getJson("/lookup?id=1234567890");
    ASSERT_TRUE(initial["results"].is_array() && !initial["results"].empty());
    for (const char* key : {"version", "releaseNotes", "trackViewUrl"}) {
        EXPECT_TRUE(initial["results"][0][key].is_string()) << key;
    }
    const json answer = {
        {"resultCount", 1},
        {"results",
         {{{"version", "2.3.0"}, {"releaseNotes", "New styles"}, {"trackViewUrl", "https://x/y"}}}}};
    ASSERT_EQ(api.postJson("/admin/lookup", answer)["code"], 0);
    EXPECT_EQ(api.getJson("/lookup?id=1234567890"), answer);
    // A top-level array and a non-array "results" are both refused with 400.
    for (const json& bad : {json::array(), json{{"results", "x"}}}) {
        expectJsonError(adminClient(shared().port()).Post("/admin/lookup", bad.dump(), "application/json"),
                        400, bad.dump());
    }
    // After the refused posts the stored answer is still the last accepted one.
    EXPECT_EQ(api.getJson("/lookup?id=1234567890"), answer);
    // The id must be present and all digits.
    expectJsonError(api.get("/lookup"), 400, "no id");
    expectJsonError(api.get("/lookup?id=12ab"), 400, "id with letters");
    ASSERT_EQ(api.postJson("/admin/lookup", initial)["code"], 0);
}

// Rejected values (a list, text that is not JSON) must leave the last accepted configuration in
// place; the initial one is restored for other tests.
TEST(RemoteConfig, AnswersTheVersionUpdateListThenWhatTheOperatorSets) {
    const Api api(shared().port());
    const json initial = api.getJson("/remote-config");
    ASSERT_TRUE(initial["iOS_version_update_list"]["white"].is_object()) << initial;
    const json values = {{"iOS_version_update_list", {{"white", {{"1.3.0", true}, {"1.4.0", false}}}}},
                         {"other", 5}};
    ASSERT_EQ(api.postJson("/admin/remote-config", values)["code"], 0);
    EXPECT_EQ(api.getJson("/remote-config"), values);
    expectJsonError(adminClient(shared().port()).Post("/admin/remote-config", "[1,2]", "application/json"),
                    400, "a list");
    expectJsonError(adminClient(shared().port()).Post("/admin/remote-config", "{", "application/json"), 400,
                    "not JSON");
    EXPECT_EQ(api.getJson("/remote-config"), values);
    ASSERT_EQ(api.postJson("/admin/remote-config", initial)["code"], 0);
}

// Unset devices get a generated install time, the same on every call, and "not_found" for the deep
// link.
TEST(Attribution, AnswersAnOrganicInstallAndNoDeepLinkUntilTheOperatorSetsThem) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const json conversion = api.getJson("/attribution/conversion?device=" + device);
    ASSERT_TRUE(conversion["install_time"].is_string());
    EXPECT_TRUE(hasShape(conversion["install_time"].get<std::string>(), "dddd-dd-dd dd:dd:dd.ddd"))
        << conversion;
    EXPECT_EQ(api.getJson("/attribution/conversion?device=" + device)["install_time"],
              conversion["install_time"]);
    EXPECT_EQ(api.getJson("/attribution/deeplink?device=" + device), (json{{"status", "not_found"}}));

    const json deeplink = {{"status", "found"},
                           {"deferred", true},
                           {"click_event",
                            {{"deep_link_sub1", "click-1"},
                             {"deep_link_sub2", "visitor-1"},
                             {"deep_link_sub3", "facebook"},
                             {"deep_link_sub5", "summer"}}}};
    const json setConversion = {{"install_time", "2025-01-02 03:04:05.678"}, {"af_status", "Non-organic"}};
    ASSERT_EQ(
        api.postJson("/admin/attribution",
                     {{"device", device}, {"conversion", setConversion}, {"deeplink", deeplink}})["code"],
        0);
    EXPECT_EQ(api.getJson("/attribution/conversion?device=" + device), setConversion);
    EXPECT_EQ(api.getJson("/attribution/deeplink?device=" + device), deeplink);

    // Refused bodies: no device, a non-string device, neither conversion nor deeplink, an unknown
    // status, "found" without click_event, a non-string click value, a non-boolean "deferred", and
    // a conversion that is not an object.
    const std::vector<json> bad = {
        {{"conversion", setConversion}},
        {{"device", 5}, {"conversion", setConversion}},
        {{"device", device}},
        {{"device", device}, {"deeplink", {{"status", "maybe"}}}},
        {{"device", device}, {"deeplink", {{"status", "found"}}}},
        {{"device", device}, {"deeplink", {{"status", "found"}, {"click_event", {{"deep_link_sub1", 7}}}}}},
        {{"device", device}, {"deeplink", {{"status", "not_found"}, {"deferred", "yes"}}}},
        {{"device", device}, {"conversion", "2025"}},
    };
    for (const auto& request : bad) {
        expectJsonError(
            adminClient(shared().port()).Post("/admin/attribution", request.dump(), "application/json"), 400,
            request.dump());
    }
    // None of the refused posts changed what was stored for the device.
    EXPECT_EQ(api.getJson("/attribution/deeplink?device=" + device), deeplink);
    expectJsonError(api.get("/attribution/deeplink"), 400, "no device");
    // An encoded slash makes the device id unacceptable.
    expectJsonError(api.get("/attribution/conversion?device=a%2F..%2Fb"), 400, "odd device");
}

TEST(WebPages, ServesTheLegalLandingAndCampaignPages) {
    const Api api(shared().port());
    for (const std::string path :
         {"/inter-web/Lumora/privacy.html", "/inter-web/Lumora/terms.html",
          "/inter-web/Lumora/download-tt.html", "/inter-web/Lumora/download-fb.html?source=1&external_id=v1",
          "/inter-web/singup/summer-2025?source=1&external_id=v1"}) {
        const auto result = api.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/html", 0), 0u) << path;
        EXPECT_NE(result->body.find("<title>"), std::string::npos) << path;
    }
    // The download page loads the bridge script, which is then fetched and must define
    // window.sendMsg.
    EXPECT_NE(api.get("/inter-web/Lumora/download-fb.html")->body.find("/inter-web/js/jsbridge.js"),
              std::string::npos);
    const auto script = api.get("/inter-web/js/jsbridge.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
    EXPECT_NE(script->body.find("window.sendMsg"), std::string::npos);
    // An unknown page and each path that tries to climb out of the page folders, encoded or not,
    // get 404.
    for (const std::string path :
         {"/inter-web/Lumora/missing.html", "/inter-web/singup/..%2F..%2Fdata%2Fcatalogue.json",
          "/inter-web/singup/a.b", "/inter-web/Lumora/../../CMakeLists.txt"}) {
        const auto result = api.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
}

}  // namespace
}  // namespace refserver::test
