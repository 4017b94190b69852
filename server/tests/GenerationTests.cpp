// Submission, the status stages and the result fields of each generation kind.

#include "TestServer.h"

namespace refserver::test {
namespace {

// Status endpoints per kind; the identifier is added as a path segment or as a query parameter.
constexpr const char* kSticker = "/interaiimg/api/sticker/status";
constexpr const char* kBaby = "/interaiimg/api/baby/status";
constexpr const char* kBatch = "/interaiimg/api/baby/batch-status";
constexpr const char* kHug = "/interaiimg/api/hug/status";

// Statuses at which waitForStatus stops polling.
const std::set<std::string> kEnds = {"SUCCEEDED", "FAILED", "TIMEOUT"};

// Every address is a stored JPEG of at least 1024 pixels on its longer side.
void expectResultPictures(const Api& api, const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        // Each address must be absolute under the server's base and point into /files/; rfind at
        // position 0 tests the prefix.
        ASSERT_EQ(url.rfind(shared().base() + "/files/", 0), 0u) << url;
        // Removing the base leaves the path the client requests.
        const auto result = api.get(url.substr(shared().base().size()));
        ASSERT_TRUE(result && result->status == 200) << url;
        // jpegSize gives width and height only for a readable JPEG.
        const auto size = jpegSize(result->body);
        ASSERT_TRUE(size) << url;
        EXPECT_GE(std::max(size->first, size->second), 1024) << url;
    }
}

// Gathers the destUrl of every entry in a processDestMap object; at throws if an entry lacks one.
std::vector<std::string> destUrls(const json& processDestMap) {
    std::vector<std::string> urls;
    for (const auto& [key, value] : processDestMap.items()) {
        urls.push_back(value.at("destUrl").get<std::string>());
    }
    return urls;
}

TEST(Generation, StickerTaskSucceedsWithSeveralPicturesInItsDetail) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string id = api.submitSticker(device, makeJpeg(640, 800, 3));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(api.waitForStatus(kSticker, id, device, kEnds)["processStatus"], "SUCCEEDED");

    // Without detail the status carries the identifier but no result map; only the detail form
    // lists the pictures.
    const json polled = api.status(kSticker, id, device, false)["data"];
    EXPECT_EQ(polled["processId"], id);
    EXPECT_FALSE(polled.contains("processDestMap"));

    const json detail = api.status(kSticker, id, device, true)["data"];
    ASSERT_TRUE(detail["processDestMap"].is_object());
    EXPECT_GE(detail["processDestMap"].size(), 2u);
    expectResultPictures(api, destUrls(detail["processDestMap"]));

    // The stored task shows the request fields that submitSticker sends and the tag the task is
    // filed under.
    const json task = api.adminTask(id);
    EXPECT_EQ(task["request"]["prompt"], "a girl,4k");
    EXPECT_EQ(task["request"]["modelId"], "sticker-pop");
    EXPECT_EQ(task["tagId"], "stickers");
}

TEST(Generation, HugTaskSucceedsWithSeveralPicturesInItsDetail) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // Two separate face photos; the stored request must list both faces.
    const std::string id = api.submitHug(device, makeJpeg(600, 800, 4), makeJpeg(600, 800, 5));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(api.waitForStatus(kHug, id, device, kEnds)["processStatus"], "SUCCEEDED");
    const json detail = api.status(kHug, id, device, true)["data"];
    ASSERT_TRUE(detail["processDestMap"].is_object());
    EXPECT_GE(detail["processDestMap"].size(), 2u);
    expectResultPictures(api, destUrls(detail["processDestMap"]));
    EXPECT_EQ(api.adminTask(id)["request"]["faces"].size(), 2u);
}

TEST(Generation, BabyTaskSucceedsWithTheOriginalPicture) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // false picks the single baby endpoint, whose result has one entry named original.
    const std::string id = api.submitBaby(device, false, makeJpeg(500, 600, 6), makeJpeg(500, 600, 7));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(api.waitForStatus(kBaby, id, device, kEnds)["processStatus"], "SUCCEEDED");
    const json detail = api.status(kBaby, id, device, true)["data"];
    ASSERT_TRUE(detail["processDestMap"]["original"]["destUrl"].is_string()) << detail;
    expectResultPictures(api, {detail["processDestMap"]["original"]["destUrl"].get<std::string>()});
    const json task = api.adminTask(id);
    // The stored request keeps the gender, the race and both parent photos as the helper submitted
    // them.
    EXPECT_EQ(task["request"]["gender"], "FEMALE");
    EXPECT_EQ(task["request"]["race"], "afro-descendant");
    EXPECT_EQ(task["request"]["files"].size(), 2u);
}

TEST(Generation, BabyBatchTaskSucceedsWithFiveOrMoreAges) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // true picks the batch endpoint, answered under batchProcessId with a list of age entries,
    // each with its own original picture.
    const std::string id = api.submitBaby(device, true, makeJpeg(500, 600, 8), makeJpeg(500, 600, 9));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(api.waitForStatus(kBatch, id, device, kEnds)["processStatus"], "SUCCEEDED");
    const json detail = api.status(kBatch, id, device, true)["data"];
    EXPECT_EQ(detail["batchProcessId"], id);
    ASSERT_TRUE(detail["babyGenerationList"].is_array());
    EXPECT_GE(detail["babyGenerationList"].size(), 5u);
    std::vector<std::string> urls;
    for (const auto& entry : detail["babyGenerationList"]) {
        urls.push_back(entry["processDestMap"]["original"]["destUrl"].get<std::string>());
    }
    expectResultPictures(api, urls);
    // The batch's identifier may also be given in the query.
    const json byQuery = api.getJson(std::string(kBatch) + "?batchProcessId=" + id + "&imei=" + device);
    EXPECT_EQ(byQuery["data"]["processStatus"], "SUCCEEDED");
}

TEST(Generation, StatusPassesThroughEachStageForTheStageTime) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // The stage time is fixed at submission: setting 10 s, submitting and setting 0 again leaves
    // this task with 10 s stages.
    ASSERT_EQ(api.postJson("/admin/stage-seconds", {{"seconds", 10}})["code"], 0);
    const std::string id = api.submitSticker(device, makeJpeg(400, 500, 10));
    ASSERT_EQ(api.postJson("/admin/stage-seconds", {{"seconds", 0}})["code"], 0);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "IN_QUEUE");
    // The worker finishes long before the first stage ends, yet the status still reads IN_QUEUE,
    // since the stage follows the test clock and not the work.
    ASSERT_EQ(api.waitForOutcome(id)["outcome"], "succeeded");

    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "IN_QUEUE");
    // Each 10-second step of the test clock moves the task one stage on.
    shared().clock().advanceSeconds(10);
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PROCESSING");
    shared().clock().advanceSeconds(10);
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PACKAGING");
    // While packaging, even the detail form hides the result map.
    EXPECT_FALSE(api.status(kSticker, id, device, true)["data"].contains("processDestMap"));
    shared().clock().advanceSeconds(10);
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "SUCCEEDED");
}

TEST(Generation, UnusablePhotosEndTheTaskAsFailed) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // A 32 by 32 photo is accepted at submission, but the task ends FAILED with a reason.
    const std::string tiny = api.submitSticker(device, makeJpeg(32, 32, 11));
    const json failed = api.waitForStatus(kSticker, tiny, device, kEnds);
    EXPECT_EQ(failed["processStatus"], "FAILED");
    EXPECT_FALSE(failed["failReason"].get<std::string>().empty());

    // One tiny parent is enough to fail a baby task, and a failed task shows no result map.
    const std::string tinyParent =
        api.submitBaby(device, false, makeJpeg(32, 32, 12), makeJpeg(300, 300, 12));
    EXPECT_EQ(api.waitForStatus(kBaby, tinyParent, device, kEnds)["processStatus"], "FAILED");
    EXPECT_FALSE(api.status(kBaby, tinyParent, device, true)["data"].contains("processDestMap"));

    // A photo part that is no JPEG at all is refused with the submission.
    httplib::MultipartFormDataItems items = {
        {"imei", device, "", ""},
        {"gender", "FEMALE", "", ""},
        {"race", "asian", "", ""},
        {"fatherImage", "these bytes are not a picture", "a.jpg", "image/jpeg"},
        {"motherImage", makeJpeg(300, 300, 13), "b.jpg", "image/jpeg"}};
    // Bytes that are not JPEG under an image/jpeg label are refused with 415 before any task
    // exists.
    expectJsonError(client(shared().port()).Post("/interaiimg/api/baby/generate", items), 415,
                    "baby with no JPEG");
}

TEST(Generation, TaskWhosePicturesAreNotMadeInTimeEndsAsTimeoutAndStaysSo) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // Pausing the worker keeps the task unfinished; Resume unpauses in its destructor so that a
    // failed assertion cannot leave the shared worker paused.
    ASSERT_EQ(api.postJson("/admin/worker", {{"paused", true}})["code"], 0);
    struct Resume {
        const Api& api;
        ~Resume() { api.postJson("/admin/worker", {{"paused", false}}); }
    } resume{api};
    const std::string id = api.submitSticker(device, makeJpeg(400, 400, 13));
    // Unfinished work reads PROCESSING here.
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "PROCESSING");
    // Eleven minutes on the test clock are enough for the board and the status to report TIMEOUT
    // while the worker is still paused.
    shared().clock().advanceSeconds(11 * 60);
    const json board = api.getJson("/interaiimg/api/homepage/img/boards?imei=" + device)["data"];
    // The device is fresh for this test, so its board holds only this task.
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0]["processStatus"], "TIMEOUT");
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "TIMEOUT");
    // Resuming lets the worker reach the task; its outcome is recorded as timedOut and the status
    // stays TIMEOUT instead of turning into a success.
    ASSERT_EQ(api.postJson("/admin/worker", {{"paused", false}})["code"], 0);
    EXPECT_EQ(api.waitForOutcome(id)["outcome"], "timedOut");
    EXPECT_EQ(api.status(kSticker, id, device, false)["data"]["processStatus"], "TIMEOUT");
}

TEST(Generation, SubmissionsWithUnusableFieldsAreRefusedAndCreateNoTask) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string other = device + "-other";
    const std::string mine = api.upload(device, makeJpeg(200, 200, 14));
    const std::string theirs = api.upload(other, makeJpeg(200, 200, 15));
    const std::string jpeg = makeJpeg(200, 200, 16);
    // The task count before the refused submissions, which must not change it.
    const auto before = api.getJson("/admin/tasks")["data"]["count"];

    auto form = [&](httplib::Params params) {
        return client(shared().port()).Post("/interaiimg/api/sticker/generate", params);
    };
    auto multipart = [&](const char* path, httplib::MultipartFormDataItems items) {
        return client(shared().port()).Post(path, items);
    };
    const httplib::MultipartFormDataItems babyBase = {{"imei", device, "", ""},
                                                      {"gender", "MALE", "", ""},
                                                      {"race", "asian", "", ""},
                                                      {"fatherImage", jpeg, "avatar.jpg", "image/jpeg"},
                                                      {"motherImage", jpeg, "avatar.jpg", "image/jpeg"}};
    // Copies the baby form without the named field and appends the replacement unless its name is
    // empty, so an empty replacement removes the field.
    auto babyWith = [&](const std::string& name, const httplib::MultipartFormData& replacement) {
        httplib::MultipartFormDataItems items;
        for (const auto& item : babyBase) {
            if (item.name != name) {
                items.push_back(item);
            }
        }
        if (!replacement.name.empty()) {
            items.push_back(replacement);
        }
        return items;
    };

    // Every request is sent while the list is built; the checks run afterwards.
    struct Case {
        std::string what;
        httplib::Result result;
        int status;
    };
    std::vector<Case> cases;
    // Sticker takes a URL-encoded form, and srcUrl must be an upload this server holds for the
    // same device.
    cases.push_back({"sticker without imei", form({{"prompt", "a boy,4k"}, {"srcUrl", mine}}), 400});
    cases.push_back({"sticker without prompt", form({{"imei", device}, {"srcUrl", mine}}), 400});
    cases.push_back({"sticker without srcUrl", form({{"imei", device}, {"prompt", "a boy,4k"}}), 400});
    cases.push_back(
        {"sticker with a foreign address",
         form({{"imei", device}, {"prompt", "a boy,4k"}, {"srcUrl", "http://example.invalid/x.jpg"}}), 400});
    cases.push_back({"sticker with another device's upload",
                     form({{"imei", device}, {"prompt", "a boy,4k"}, {"srcUrl", theirs}}), 400});
    // Sticker sent as multipart and hug sent as a form both get 415: each endpoint takes one body
    // type.
    cases.push_back({"sticker sent as multipart",
                     multipart("/interaiimg/api/sticker/generate",
                               {{"imei", device, "", ""}, {"prompt", "a", "", ""}, {"srcUrl", mine, "", ""}}),
                     415});
    // Hug needs two faces, all uploaded by the calling device.
    cases.push_back(
        {"hug with one face",
         multipart("/interaiimg/api/hug/generate", {{"imei", device, "", ""}, {"faces", mine, "", ""}}),
         400});
    cases.push_back(
        {"hug with another device's face",
         multipart("/interaiimg/api/hug/generate",
                   {{"imei", device, "", ""}, {"faces", mine, "", ""}, {"faces", theirs, "", ""}}),
         400});
    cases.push_back(
        {"hug sent as a form",
         client(shared().port())
             .Post("/interaiimg/api/hug/generate", httplib::Params{{"imei", device}, {"faces", mine}}),
         415});
    // gender is case-sensitive, and race takes the value rather than the label a picker shows.
    cases.push_back(
        {"baby with a lower-case gender",
         multipart("/interaiimg/api/baby/generate", babyWith("gender", {"gender", "male", "", ""})), 400});
    cases.push_back({"baby with the picker label as race",
                     multipart("/interaiimg/api/baby/generate", babyWith("race", {"race", "Black", "", ""})),
                     400});
    // A missing or empty parent photo gets 400; a photo of another content type gets 415.
    cases.push_back({"baby without the mother's photo",
                     multipart("/interaiimg/api/baby/generate", babyWith("motherImage", {})), 400});
    cases.push_back({"baby with an empty father's photo",
                     multipart("/interaiimg/api/baby/generate",
                               babyWith("fatherImage", {"fatherImage", "", "avatar.jpg", "image/jpeg"})),
                     400});
    cases.push_back({"batch with a photo of another type",
                     multipart("/interaiimg/api/baby/batch-generate-age",
                               babyWith("fatherImage", {"fatherImage", jpeg, "avatar.jpg", "text/plain"})),
                     415});
    cases.push_back({"batch without imei",
                     multipart("/interaiimg/api/baby/batch-generate-age", babyWith("imei", {})), 400});
    for (const auto& c : cases) {
        expectJsonError(c.result, c.status, c.what);
    }
    // No refused submission may have left a task behind.
    EXPECT_EQ(api.getJson("/admin/tasks")["data"]["count"], before);
}

TEST(Generation, StatusIsOnlyGivenForTheTasksKindAndDevice) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    // The tiny photo does not matter here; only the identifier is used.
    const std::string id = api.submitSticker(device, makeJpeg(32, 32, 17));
    ASSERT_FALSE(id.empty());
    // Another kind's endpoint or another device gets 404, as does a malformed identifier, while a
    // missing imei or a missing identifier gets 400.
    expectJsonError(api.get(std::string(kHug) + "/" + id + "?imei=" + device), 404, "other kind");
    expectJsonError(api.get(std::string(kSticker) + "/" + id + "?imei=someone-else"), 404, "other device");
    expectJsonError(api.get(std::string(kSticker) + "/" + id), 400, "no imei");
    expectJsonError(api.get(std::string(kSticker) + "/not-an-id?imei=" + device), 404, "malformed id");
    expectJsonError(api.get(std::string(kSticker) + "?imei=" + device), 400, "no id at all");
    // detail must be a value the server understands: maybe is refused, 1 is accepted.
    expectJsonError(api.get(std::string(kSticker) + "/" + id + "?imei=" + device + "&detail=maybe"), 400,
                    "detail");
    EXPECT_EQ(api.getJson(std::string(kSticker) + "/" + id + "?imei=" + device + "&detail=1")["code"], 0);
    // The identifier may also come as the processId query parameter.
    EXPECT_EQ(api.getJson(std::string(kSticker) + "?processId=" + id + "&imei=" + device)["code"], 0);
}

}  // namespace
}  // namespace refserver::test
