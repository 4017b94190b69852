// Home catalogue, upload token, photo upload and stored files.

#include <fstream>

#include "LumoraBuildPaths.h"
#include "TestServer.h"

namespace refserver::test {
namespace {

// Tests the home catalogue endpoint (shape, per-tag length cap, title language, replacement by the
// operator), the upload token, the JPEG upload and the serving of stored files. kKinds is the
// exact set of template categories the seed catalogue must cover. expectServedJpeg checks that a
// URL lies under the base's /files/ and serves a readable JPEG. The replacement test posts the
// seed catalogue again at its end, so later requests see the default content.
const std::set<std::string> kKinds = {"AI_STICKER", "AI_BABY", "AI_BABY_BATCH", "AI_HUG"};

// Reads the seed file from its build path; json::parse throws if the file is missing or not JSON.
json seedCatalogue() {
    std::ifstream in(REFSERVER_DEFAULT_SEED_FILE);
    return json::parse(in);
}

// A failed ASSERT here returns from this helper only; the calling test goes on with its next URL.
void expectServedJpeg(const Api& api, const std::string& base, const json& url) {
    ASSERT_TRUE(url.is_string()) << url;
    const std::string text = url.get<std::string>();
    ASSERT_EQ(text.rfind(base + "/files/", 0), 0u) << text;
    const auto result = api.get(text.substr(base.size()));
    ASSERT_TRUE(result && result->status == 200) << text;
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_TRUE(jpegSize(result->body)) << text;
}

TEST(Catalogue, AnswersBannersAndTagsWhoseTemplatesCoverEveryKindWithServedCovers) {
    const Api api(shared().port());
    // The extra imei and client parameters are accepted with the length.
    const json answer = api.getJson("/interaiimg/api/homepage/img/tags?length=198&imei=x&client=mobile");
    ASSERT_EQ(answer["code"], 0);
    const json& data = answer["data"];
    ASSERT_TRUE(data["carousel"].is_array() && !data["carousel"].empty());
    for (const auto& banner : data["carousel"]) {
        EXPECT_TRUE(banner["tagId"].is_string());
        expectServedJpeg(api, shared().base(), banner["cover"]);
    }
    std::set<std::string> kinds;
    ASSERT_TRUE(data["tags"].is_array() && !data["tags"].empty());
    for (const auto& tag : data["tags"]) {
        EXPECT_TRUE(tag["tagId"].is_string() && tag["tagName"].is_string());
        for (const auto& model : tag["imgModels"]) {
            kinds.insert(model["category"].get<std::string>());
            EXPECT_TRUE(model["modelId"].is_string() && model["modelName"].is_string());
            EXPECT_TRUE(model["params"].is_object()) << model;
            expectServedJpeg(api, shared().base(), model["modelAvatar"]);
            expectServedJpeg(api, shared().base(), model["modelAvatarHd"]);
        }
    }
    // Equality means every kind appears in some template and no other kind does.
    EXPECT_EQ(kinds, kKinds);
}

TEST(Catalogue, LengthCapsTheTemplatesOfEachTagAndMustBeAnInteger) {
    const Api api(shared().port());
    const json answer = api.getJson("/interaiimg/api/homepage/img/tags?length=1");
    for (const auto& tag : answer["data"]["tags"]) {
        EXPECT_LE(tag["imgModels"].size(), 1u);
    }
    // Zero, text, trailing letters, a negative and 99999 are each answered 400, so the length has
    // an upper bound below 99999.
    for (const std::string bad : {"0", "abc", "12x", "-3", "99999"}) {
        expectJsonError(api.get("/interaiimg/api/homepage/img/tags?length=" + bad), 400, "length " + bad);
    }
}

TEST(Catalogue, TitlesComeInTheAskedLanguageWhereTheCatalogueHasThem) {
    const Api api(shared().port());
    const std::string path = "/interaiimg/api/homepage/img/tags?length=198";
    // Collects banner titles, tag names and template names in that order, so front() is the first
    // banner's title; the translations must not be sent along.
    const auto titles = [](const json& data) {
        std::vector<std::string> texts;
        for (const auto& banner : data["carousel"]) {
            texts.push_back(banner["title"]);
            EXPECT_FALSE(banner.contains("translations"));
        }
        for (const auto& tag : data["tags"]) {
            texts.push_back(tag["tagName"]);
            for (const auto& model : tag["imgModels"]) {
                texts.push_back(model["modelName"]);
                EXPECT_FALSE(model.contains("translations"));
            }
        }
        return texts;
    };
    const auto english = titles(api.getJson(path)["data"]);
    ASSERT_EQ(english.front(), "Turn your selfie into a sticker pack");
    EXPECT_EQ(titles(api.getJson(path + "&lang=en")["data"]), english);
    // A language the catalogue does not have keeps the written titles.
    EXPECT_EQ(titles(api.getJson(path + "&lang=vi")["data"]), english);

    const auto french = titles(api.getJson(path + "&lang=fr")["data"]);
    EXPECT_EQ(french.front(), "Transformez votre selfie en autocollants");
    EXPECT_NE(std::find(french.begin(), french.end(), "Autocollants pop art"), french.end());
    EXPECT_EQ(titles(api.getJson(path + "&lang=zh-CN")["data"]).front(), "把你的自拍变成贴纸包");

    // Without `lang`, the Accept-Language header decides, by its weights and its primary languages.
    struct Case {
        std::string header;
        std::string firstTitle;
    };
    // "de-AT" falls back to its primary language de; fr at 0.9 beats ja at 0.8 with vi not in the
    // catalogue; q=0 rules French out and "*" keeps English; a weight that is not a number on es
    // leaves ja chosen.
    for (const auto& c :
         std::vector<Case>{{"de-AT, en;q=0.5", "Mach aus deinem Selfie ein Sticker-Set"},
                           {"vi, ja;q=0.8, fr;q=0.9", "Transformez votre selfie en autocollants"},
                           {"fr;q=0, *", "Turn your selfie into a sticker pack"},
                           {"es;q=abc, ja", "自撮りをステッカーパックに"}}) {
        const auto result = client(shared().port()).Get(path, {{"Accept-Language", c.header}});
        ASSERT_TRUE(result && result->status == 200) << c.header;
        EXPECT_EQ(titles(json::parse(result->body)["data"]).front(), c.firstTitle) << c.header;
    }
    // The query wins over the header.
    const auto result = client(shared().port()).Get(path + "&lang=ja", {{"Accept-Language", "fr"}});
    ASSERT_TRUE(result && result->status == 200);
    EXPECT_EQ(titles(json::parse(result->body)["data"]).front(), "自撮りをステッカーパックに");
}

TEST(Catalogue, OperatorReplacesItAndAnUnusableDocumentChangesNothing) {
    const Api api(shared().port());
    // One tag with one template: the "generated:" cover is then served as a stored JPEG, while the
    // https avatar is sent back unchanged.
    json replacement = {
        {"carousel", {{{"tagId", "t1"}, {"cover", "generated:test-banner"}, {"title", "Hi"}}}},
        {"tags",
         {{{"tagId", "t1"},
           {"tagName", "Only"},
           {"imgModels",
            {{{"modelId", "m1"},
              {"category", "AI_HUG"},
              {"modelAvatar", "https://example.invalid/a.jpg"},
              {"params", {{"modelId", "m1"}}}}}}}}}};
    ASSERT_EQ(api.postJson("/admin/catalogue", replacement)["code"], 0);
    json served = api.getJson("/interaiimg/api/homepage/img/tags")["data"];
    ASSERT_EQ(served["tags"].size(), 1u);
    EXPECT_EQ(served["tags"][0]["imgModels"][0]["modelAvatar"], "https://example.invalid/a.jpg");
    expectServedJpeg(api, shared().base(), served["carousel"][0]["cover"]);

    // Each document fails differently: not an object, tags not a list, a cover that is a number, a
    // generated name with "..", a template that is a number; each must get 400.
    const std::vector<std::pair<std::string, json>> unusable = {
        {"not an object", json::array()},
        {"tags not a list", {{"tags", "x"}}},
        {"cover not a text", {{"tags", json::array()}, {"carousel", {{{"tagId", "a"}, {"cover", 5}}}}}},
        {"unsafe seed", {{"tags", {{{"imgModels", {{{"modelAvatar", "generated:../../etc"}}}}}}}}},
        {"template not an object", {{"tags", {{{"imgModels", {7}}}}}}},
    };
    for (const auto& [what, document] : unusable) {
        const auto result =
            adminClient(shared().port()).Post("/admin/catalogue", document.dump(), "application/json");
        expectJsonError(result, 400, what);
    }
    // After all the refusals the served data equals the accepted replacement.
    EXPECT_EQ(api.getJson("/interaiimg/api/homepage/img/tags")["data"], served);

    // Puts the seed catalogue back.
    ASSERT_EQ(api.postJson("/admin/catalogue", seedCatalogue())["code"], 0);
}

TEST(UploadToken, IsIssuedPerDeviceForJpegOnly) {
    const Api api(shared().port());
    // A second token for the same device must differ from this one. A missing imei, a png hint, a
    // missing hint and an imei holding an encoded slash are each 400.
    const json answer = api.getJson("/interaiimg/api/filepicker/token?imei=dev-a&mimeHint=image/jpeg");
    ASSERT_EQ(answer["code"], 0);
    EXPECT_FALSE(answer["data"]["token"].get<std::string>().empty());
    EXPECT_NE(api.token("dev-a"), answer["data"]["token"].get<std::string>());
    expectJsonError(api.get("/interaiimg/api/filepicker/token?mimeHint=image/jpeg"), 400, "no imei");
    expectJsonError(api.get("/interaiimg/api/filepicker/token?imei=dev-a&mimeHint=image/png"), 400, "png");
    expectJsonError(api.get("/interaiimg/api/filepicker/token?imei=dev-a"), 400, "no mimeHint");
    expectJsonError(api.get("/interaiimg/api/filepicker/token?imei=a%2Fb&mimeHint=image/jpeg"), 400,
                    "bad imei");
}

// The upload answers a URL under the base's /files/, and that URL gives back the uploaded bytes
// unchanged.
TEST(Upload, StoresTheJpegAndServesTheSameBytesAtTheAnsweredAddress) {
    const Api api(shared().port());
    const std::string jpeg = makeJpeg(320, 240, 1);
    const std::string url = api.upload(deviceForTest(), jpeg);
    ASSERT_EQ(url.rfind(shared().base() + "/files/", 0), 0u) << url;
    const auto served = api.get(url.substr(shared().base().size()));
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_EQ(served->body, jpeg);
}

// Oversized bodies: see BodyLimits in HostileClientTests.cpp.
TEST(Upload, RefusesMissingOrExpiredTokensAndOtherTypesWithoutAUrl) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string jpeg = makeJpeg(64, 64, 2);
    // The first token is taken before the clock moves 11 minutes, so it counts as expired; the
    // second is taken after and is valid.
    const std::string expired = api.token(device);
    shared().clock().advanceSeconds(11 * 60);
    const std::string valid = api.token(device);

    struct Case {
        std::string what;
        std::optional<std::string> token;
        std::string contentType;
        std::string body;
        int status;
    };
    // Token problems answer 401: none, unknown, expired, or prefixed with a scheme word. Content
    // problems answer 415: a text type, PNG signature bytes sent as JPEG, or a JPEG cut to 20
    // bytes.
    const std::vector<Case> cases = {
        {"no token", std::nullopt, "image/jpeg", jpeg, 401},
        {"unknown token", "0123456789abcdef0123456789abcdef", "image/jpeg", jpeg, 401},
        {"expired token", expired, "image/jpeg", jpeg, 401},
        {"token with a scheme word", "Bearer " + valid, "image/jpeg", jpeg, 401},
        {"text body", valid, "text/plain", "hello", 415},
        {"png bytes sent as jpeg", valid, "image/jpeg",
         std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'), 415},
        {"truncated jpeg header", valid, "image/jpeg", jpeg.substr(0, 20), 415},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.token) {
            headers.emplace("Authorization", *c.token);
        }
        const auto result =
            client(shared().port()).Post("/ai-home/file/new", headers, c.body, c.contentType.c_str());
        expectJsonError(result, c.status, c.what);
        // An error body never carries a url.
        EXPECT_FALSE(body(result).contains("url")) << c.what;
    }
}

TEST(Files, UnknownOrMalformedNamesAreNotFound) {
    const Api api(shared().port());
    // A well-formed unknown name, encoded paths leading out of the folder, the database file's
    // name and an empty name are each 404 and never served as a JPEG.
    for (const std::string path : {"/files/0123456789abcdef0123456789abcdef.jpg", "/files/..%2Flumora.db",
                                   "/files/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/files/lumora.db", "/files/"}) {
        const auto result = api.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        EXPECT_NE(result->get_header_value("Content-Type"), "image/jpeg") << path;
    }
}

}  // namespace
}  // namespace refserver::test
