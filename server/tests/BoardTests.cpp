// The board: listing per device, paging, deletion and the 30-day retention.

#include "TestServer.h"

namespace refserver::test {
namespace {

// Exercises the board endpoint over HTTP: listing a device's tasks newest first, paging by length
// and cursor, deleting a task together with its files and source uploads, and the purge of tasks
// and uploads older than thirty days. The helpers turn board pages into ordered lists of
// processIds, so each check compares whole orderings. onDisk and filesOnDisk look straight into
// the data directory's files folder, so removal is proven on disk and not only by the API's 404s.
// The purge test moves the shared server's clock forward by 31 days.
constexpr const char* kBoards = "/interaiimg/api/homepage/img/boards";
constexpr const char* kSticker = "/interaiimg/api/sticker/status";

// Maps a board page, a JSON array, to its processIds in page order; an entry without a string
// processId makes get throw.
std::vector<std::string> ids(const json& page) {
    std::vector<std::string> out;
    for (const auto& entry : page) {
        out.push_back(entry["processId"].get<std::string>());
    }
    return out;
}

// With device d, length 2 and cursor X the path is "?imei=d&length=2&cursor=X"; an empty cursor is
// left out, so it asks for the first page. A non-zero code fails the test without stopping it, and
// the "data" array is returned either way.
json boardPage(const Api& api, const std::string& device, int length, const std::string& cursor = "") {
    std::string path = std::string(kBoards) + "?imei=" + device + "&length=" + std::to_string(length);
    if (!cursor.empty()) {
        path += "&cursor=" + cursor;
    }
    const json answer = api.getJson(path);
    EXPECT_EQ(answer.value("code", -1), 0) << answer;
    return answer["data"];
}

// Lists every name directly under the files folder; used only to show that a purge does not empty
// it.
std::vector<std::string> filesOnDisk() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(shared().dataDir() / "files")) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool onDisk(const std::string& name) {
    return std::filesystem::exists(shared().dataDir() / "files" / name);
}

// Two tasks for this device and one for a "-other" device; the page of 100 must hold only this
// device's two, the later baby batch first.
TEST(Board, ListsTheDevicesTasksNewestFirstWithTheFieldsTheClientReads) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string first = api.submitSticker(device, makeJpeg(32, 32, 20));
    const std::string second = api.submitBaby(device, true, makeJpeg(32, 32, 21), makeJpeg(32, 32, 22));
    api.submitSticker(device + "-other", makeJpeg(32, 32, 23));

    const json page = boardPage(api, device, 100);
    ASSERT_EQ(ids(page), (std::vector<std::string>{second, first}));
    for (const auto& entry : page) {
        EXPECT_TRUE(entry["processId"].is_string());
        EXPECT_TRUE(entry["tagId"].is_string());
        EXPECT_TRUE(entry["title"].is_string() && !entry["title"].get<std::string>().empty());
        EXPECT_TRUE(entry["category"] == "AI_STICKER" || entry["category"] == "AI_BABY_BATCH");
        // Static, so the set is built once and not on every entry.
        static const std::set<std::string> kStatuses = {"IN_QUEUE", "PROCESSING", "PACKAGING", "SUCCEEDED",
                                                        "FAILED"};
        EXPECT_TRUE(kStatuses.count(entry["processStatus"].get<std::string>())) << entry;
        // The cover is optional; rfind at position 0 returns 0 only when the text starts with the
        // base URL plus "/files/".
        if (entry.contains("defaultCover")) {
            EXPECT_EQ(entry["defaultCover"].get<std::string>().rfind(shared().base() + "/files/", 0), 0u);
        }
    }
    EXPECT_EQ(page[0]["category"], "AI_BABY_BATCH");
    EXPECT_EQ(page[0]["tagId"], "baby");
}

// Five stickers make newest n0..n4. The cursor is the last id of the previous page and the next
// page starts after it: length 2 gives {n0,n1}, then {n2,n3}, then {n4}, then an empty page.
TEST(Board, PagesByLengthAndCursorEvenWhenTheCursorsTaskIsDeleted) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    std::vector<std::string> created;
    for (int i = 0; i < 5; ++i) {
        created.push_back(api.submitSticker(device, makeJpeg(32, 32, 30 + i)));
    }
    const std::vector<std::string> newest(created.rbegin(), created.rend());

    const json one = boardPage(api, device, 2);
    ASSERT_EQ(ids(one), (std::vector<std::string>{newest[0], newest[1]}));
    const json two = boardPage(api, device, 2, newest[1]);
    ASSERT_EQ(ids(two), (std::vector<std::string>{newest[2], newest[3]}));
    const json three = boardPage(api, device, 2, newest[3]);
    ASSERT_EQ(ids(three), (std::vector<std::string>{newest[4]}));
    EXPECT_TRUE(boardPage(api, device, 2, newest[4]).empty());
    // An empty cursor is the same as none and lists all five.
    EXPECT_EQ(ids(boardPage(api, device, 100, "")), newest);

    // After n3 is deleted its id still works as a cursor, and the page after it is still {n4}.
    ASSERT_EQ(body(client(shared().port())
                       .Delete(std::string(kBoards) + "/" + newest[3] + "?imei=" + device))["code"],
              0);
    EXPECT_EQ(ids(boardPage(api, device, 2, newest[3])), (std::vector<std::string>{newest[4]}));

    // A missing imei, a length of zero or in words, and an unknown cursor text are each answered
    // 400.
    expectJsonError(api.get(std::string(kBoards) + "?length=2"), 400, "no imei");
    expectJsonError(api.get(std::string(kBoards) + "?imei=" + device + "&length=0"), 400, "length 0");
    expectJsonError(api.get(std::string(kBoards) + "?imei=" + device + "&length=ten"), 400, "length text");
    expectJsonError(api.get(std::string(kBoards) + "?imei=" + device + "&cursor=xyz"), 400, "bad cursor");
}

// Waiting for SUCCEEDED makes sure result files exist; the names of inputs and results come from
// the admin view of the task, and at least three are expected.
TEST(Board, DeletionRemovesTheTaskAndItsFilesForItsDeviceOnly) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string id = api.submitSticker(device, makeJpeg(400, 500, 40));
    ASSERT_EQ(api.waitForStatus(kSticker, id, device, {"SUCCEEDED", "FAILED"})["processStatus"], "SUCCEEDED");
    const json task = api.adminTask(id);
    std::vector<std::string> names;
    for (const auto& f : task["inputs"]) {
        names.push_back(f["file"].get<std::string>());
    }
    for (const auto& f : task["results"]) {
        names.push_back(f["file"].get<std::string>());
    }
    ASSERT_GE(names.size(), 3u);
    for (const auto& name : names) {
        EXPECT_TRUE(onDisk(name)) << name;
    }

    const std::string path = std::string(kBoards) + "/" + id;
    // A deletion under another device's imei answers 404 and leaves the task, as the status query
    // right after still gives code 0.
    expectJsonError(client(shared().port()).Delete(path + "?imei=" + device + "-other"), 404, "other device");
    EXPECT_EQ(api.status(kSticker, id, device, false)["code"], 0);

    // The extra client parameter does not block deletion; the answer must be exactly code 0,
    // "success" and an empty data object.
    EXPECT_EQ(body(client(shared().port()).Delete(path + "?imei=" + device + "&client=mobile")),
              (json{{"code", 0}, {"message", "success"}, {"data", json::object()}}));
    expectJsonError(api.get(std::string(kSticker) + "/" + id + "?imei=" + device), 404,
                    "status after deletion");
    // Each file must be gone both from the folder and from /files.
    for (const auto& name : names) {
        EXPECT_FALSE(onDisk(name)) << name;
        EXPECT_EQ(api.get("/files/" + name)->status, 404) << name;
    }
    EXPECT_TRUE(boardPage(api, device, 100).empty());
    // A second deletion of the same id is 404, and so is an id that decodes to a path leading out
    // of the files folder.
    expectJsonError(client(shared().port()).Delete(path + "?imei=" + device), 404, "second deletion");
    expectJsonError(
        client(shared().port()).Delete(std::string(kBoards) + "/..%2F..%2Flumora.db?imei=" + device), 404,
        "path outside");
}

// The photos a task was made from were uploaded apart from it; deleting the task deletes them too,
// and only them.
TEST(Board, DeletionRemovesTheUploadsTheTaskWasMadeFrom) {
    // Each case uploads its photos first, plus one more upload that no task uses. The sticker
    // takes its single srcUrl as form fields; the hug sends two faces as multipart parts that
    // repeat the "faces" name.
    const Api api(shared().port());
    struct Case {
        const char* name;
        int uploads;
        const char* path;
    };
    for (const Case& c : {Case{"sticker", 1, "/interaiimg/api/sticker/generate"},
                          Case{"hug", 2, "/interaiimg/api/hug/generate"}}) {
        SCOPED_TRACE(c.name);
        const std::string device = deviceForTest() + "-" + c.name;
        std::vector<std::string> urls;
        for (int i = 0; i < c.uploads; ++i) {
            urls.push_back(api.upload(device, makeJpeg(48, 48, 50 + i)));
        }
        const std::string kept = api.upload(device, makeJpeg(48, 48, 60));
        json answer;
        if (c.uploads == 1) {
            answer = body(client(shared().port())
                              .Post(c.path, httplib::Params{{"imei", device},
                                                            {"modelId", "sticker-pop"},
                                                            {"prompt", "a girl,4k"},
                                                            {"srcUrl", urls[0]}}));
        } else {
            answer = body(client(shared().port())
                              .Post(c.path, httplib::MultipartFormDataItems{{"imei", device, "", ""},
                                                                            {"modelId", "hug-warm", "", ""},
                                                                            {"faces", urls[0], "", ""},
                                                                            {"faces", urls[1], "", ""}}));
        }
        ASSERT_EQ(answer.value("code", -1), 0) << answer;
        const std::string id = answer["data"]["processId"];
        api.waitForOutcome(id);
        // The uploads are served before the deletion, so the 404s after it come from the deletion.
        // The substring from "/files/" drops the base URL and keeps the path.
        for (const auto& url : urls) {
            EXPECT_EQ(api.get(url.substr(url.find("/files/")))->status, 200) << url;
        }

        ASSERT_EQ(
            body(client(shared().port()).Delete(std::string(kBoards) + "/" + id + "?imei=" + device))["code"],
            0);
        for (const auto& url : urls) {
            // The stored file name is the text after the last slash of the URL.
            const std::string name = url.substr(url.rfind('/') + 1);
            EXPECT_EQ(api.get("/files/" + name)->status, 404) << url;
            EXPECT_FALSE(onDisk(name)) << name;
        }
        // An upload no task was made from stays.
        EXPECT_EQ(api.get(kept.substr(kept.find("/files/")))->status, 200);
        EXPECT_TRUE(onDisk(kept.substr(kept.rfind('/') + 1)));
    }
}

// The old task and upload are made at the start; 29 days later the recent task is made; 2 days
// after that, when the purge runs, the old ones are 31 days old and the recent one 2, so only the
// recent task is left.
TEST(Board, TasksAndUploadsOlderThanThirtyDaysArePurgedWithTheirFiles) {
    const Api api(shared().port());
    const std::string device = deviceForTest();
    const std::string old = api.submitSticker(device, makeJpeg(32, 32, 41));
    const std::string oldUpload = api.upload(device, makeJpeg(64, 64, 42));
    api.waitForOutcome(old);
    std::vector<std::string> oldFiles;
    const json oldTask = api.adminTask(old);
    for (const auto& f : oldTask["inputs"]) {
        oldFiles.push_back(f["file"].get<std::string>());
    }
    // The upload's file name is checked too, since uploads are purged on their own age.
    oldFiles.push_back(oldUpload.substr(oldUpload.rfind('/') + 1));

    shared().clock().advanceSeconds(29 * 24 * 3600);
    const std::string recent = api.submitSticker(device, makeJpeg(32, 32, 43));
    api.waitForOutcome(recent);
    shared().clock().advanceSeconds(2 * 24 * 3600);

    const json report = api.postJson("/admin/purge", json::object());
    ASSERT_EQ(report["code"], 0);
    // At least one, because tasks left on the same server by other tests can fall in the window as
    // well.
    EXPECT_GE(report["data"]["tasks"].get<int>(), 1);
    EXPECT_EQ(ids(boardPage(api, device, 100)), (std::vector<std::string>{recent}));
    expectJsonError(api.get(std::string(kSticker) + "/" + old + "?imei=" + device), 404, "purged task");
    for (const auto& name : oldFiles) {
        EXPECT_FALSE(onDisk(name)) << name;
    }
    // Catalogue covers are never purged.
    const json catalogue = api.getJson("/interaiimg/api/homepage/img/tags")["data"];
    // The cover is a full URL; cutting the base length off leaves the path to request.
    const std::string cover = catalogue["carousel"][0]["cover"].get<std::string>();
    EXPECT_EQ(api.get(cover.substr(shared().base().size()))->status, 200);
    // The purge leaves files in the folder.
    EXPECT_FALSE(filesOnDisk().empty());
}

}  // namespace
}  // namespace refserver::test
