// One creation of each kind in the launched application against the reference server: a catalogue
// template, the guide, photos picked from the Pictures folder into the slots, Continue, the progress
// screen, the result screen and Download, which leaves a JPEG in the Pictures folder. Then the
// Board: the four tasks listed, one opened, one deleted with every file it had on the server; a
// running task that becomes a tile; and 250 tasks paged in three requests.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "Pictavo/AppDelegate.h"
#include "Pictavo/Class/Board/LXBoardDeleteAlertController.h"
#include "Pictavo/Class/Board/LXBoardViewController.h"
#include "Pictavo/Class/Design/LXDesignViewController.h"
#include "Pictavo/Class/Guide/LXGuideOneViewController.h"
#include "Pictavo/Class/Template/Base/LXImagePickerController.h"
#include "Pictavo/Class/Template/Base/LXMediaLibrary.h"
#include "Pictavo/Class/Template/Base/LXTemplateBaseViewController.h"
#include "Pictavo/Class/Template/Base/LXTemplateSelectImageController.h"
#include "Pictavo/Class/Template/Detail/LXTemplateDetailViewController.h"
#include "Pictavo/Class/Template/Guide/LXTemplateGuideViewController.h"
#include "Pictavo/Class/Template/Process/LXTemplateProcessViewController.h"
#include "Pictavo/Managers/LXSessionManager.h"
#include "Platform/ImageLoader.h"
#include "Platform/posix/FolderPhotoLibrary.h"
#include "Platform/ui/NavigationStack.h"
#include "Platform/ui/TabContainer.h"
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"
#include "tests/unit/template/TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using platform::ui::Screen;

class CreationEndToEnd : public AppTest {
  protected:
    CreationEndToEnd() : AppTest(ReferenceServer::shared().bundle()) {
        endProcessWideServices();
        // A device of its own: the shared server keeps what each device sent apart.
        platform.device->vendorId = "c0ffee00-e2e0-4000-8000-000000000001";
        pictures = platform.root / "Pictures";
        fs::create_directories(pictures);
        platform.services.userDefaults->setString(kLXPicturesDirectoryKey, pictures.string());
        // The real photo library: results are written into the Pictures folder.
        platform.services.photoLibrary =
            std::make_shared<platform::posix::FolderPhotoLibrary>([] { return LXPicturesDirectory(); });
        platform::installServices(platform.services);
        // Two photos of people to pick.
        for (const char* name : {"a-parent.jpg", "b-parent.jpg"}) {
            EXPECT_TRUE(platform::writeFileAtomically(pictures / name, jpegPicture(900, 1200)));
        }
    }
    ~CreationEndToEnd() override {
        if (delegate) {
            delegate->window()->setRootScreen(nullptr);
        }
        platform.mainQueue->runUntil([] { return LXSessionManager::shareInstance().tasksInFlight() == 0; });
        platform::ImageLoader::resetShared();
        endProcessWideServices();
    }
    static void endProcessWideServices() {
        qvmonitor::QVRequestMonitor::resetForTesting();
        brindlestat::QVStats::resetSharedInstanceForTesting();
    }
    // Runs the main queue (and virtual time, for the status polls) until `done` holds.
    bool pumpUntil(const std::function<bool()>& done, bool advanceTime = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!platform.mainQueue->runUntil(done, std::chrono::milliseconds(20))) {
            platform.services.backgroundQueue->drain();
            if (advanceTime && LXSessionManager::shareInstance().tasksInFlight() == 0) {
                platform.mainQueue->advance(std::chrono::seconds(1));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }
    std::shared_ptr<Screen> visible() const { return delegate->window()->visibleScreen(); }
    void gesture(const std::shared_ptr<Screen>& screen, const std::string& action,
                 const nlohmann::json& args = nlohmann::json::object()) {
        delegate->window()->dispatchGesture(screen->screenId(), action, args);
    }

    // Fills a slot as a user would: the slot, the sheet's photo-library row, a picture of the picker.
    void fillSlot(const std::shared_ptr<LXTemplateBaseViewController>& creation,
                  const std::string& slotAction, int pictureIndex) {
        gesture(creation, slotAction);
        auto sheet = std::dynamic_pointer_cast<LXTemplateSelectImageController>(creation->presentedScreen());
        ASSERT_TRUE(sheet);
        gesture(sheet, "select", {{"row", 1}});  // the photo library
        ASSERT_TRUE(pumpUntil([&] {
            return std::dynamic_pointer_cast<LXImagePickerController>(creation->presentedScreen()) != nullptr;
        }));
        auto picker = creation->presentedScreen();
        gesture(picker, "pick", {{"index", pictureIndex}});
        ASSERT_TRUE(
            pumpUntil([&] { return !creation->presentedScreen() && creation->pendingPhotos() == 0; }));
    }

    // Launches past the guide and waits for the catalogue.
    std::shared_ptr<LXDesignViewController> launch() {
        platform.services.userDefaults->setBool(kLXFirstShowAppGuideKey, true);
        delegate = AppDelegate::create();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(nlohmann::json::object()));
        auto home = std::dynamic_pointer_cast<LXDesignViewController>(visible());
        EXPECT_TRUE(home);
        EXPECT_TRUE(pumpUntil([&] { return home && !home->tagArray().empty(); }));
        platform.mainQueue->advance(std::chrono::seconds(1));  // past the first-load touch block
        return home;
    }
    // Selects the Board tab (loaded at launch, refreshed by every submission) and refreshes it.
    std::shared_ptr<LXBoardViewController> showBoard() {
        auto tabs = delegate->tabBarController();
        gesture(tabs, "select", {{"index", 1}});
        auto board = std::dynamic_pointer_cast<LXBoardViewController>(visible());
        EXPECT_TRUE(board);
        if (board) {
            refresh(board);
        }
        return board;
    }
    void refresh(const std::shared_ptr<LXBoardViewController>& board) {
        EXPECT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
        const int before = board->listRequestsFinished();
        gesture(board, "refresh");
        EXPECT_TRUE(pumpUntil([&] { return board->listRequestsFinished() > before && !board->isLoading(); }));
    }
    // The server's view of the device's tasks, newest first.
    static nlohmann::json serverTasks(const std::string& device) {
        return ReferenceServer::shared()
            .getJson("/admin/tasks?limit=1000&device=" + device)
            ->at("data")
            .at("tasks");
    }
    static int status(const std::string& path) {
        httplib::Client client("127.0.0.1", ReferenceServer::shared().port());
        const auto res = client.Get(path);
        return res ? res->status : 0;
    }
    // Every file the server keeps for the task: the uploads it was made from, its inputs and results.
    static std::vector<std::string> taskFiles(const nlohmann::json& task) {
        std::vector<std::string> paths;
        const auto request = task["request"].is_string()
                                 ? nlohmann::json::parse(task["request"].get<std::string>())
                                 : task["request"];
        for (const char* key : {"srcUrl", "faces"}) {
            if (!request.contains(key)) {
                continue;
            }
            const auto& value = request[key];
            for (const auto& url : value.is_array() ? value : nlohmann::json::array({value})) {
                const auto text = url.get<std::string>();
                paths.push_back(text.substr(text.find("/files/")));
            }
        }
        for (const char* key : {"inputs", "results"}) {
            for (const auto& file : task[key]) {
                paths.push_back("/files/" + file["file"].get<std::string>());
            }
        }
        return paths;
    }
    // A sticker task submitted straight to the server for the application's device.
    static std::string submitSticker(const std::string& device, const std::string& jpeg) {
        httplib::Client client("127.0.0.1", ReferenceServer::shared().port());
        const auto token = client.Get("/interaiimg/api/filepicker/token?mimeHint=image/jpeg&imei=" + device);
        const auto tokenText = nlohmann::json::parse(token->body)["data"]["token"].get<std::string>();
        const auto upload =
            client.Post("/ai-home/file/new", {{"Authorization", tokenText}}, jpeg, "image/jpeg");
        const auto url = nlohmann::json::parse(upload->body)["url"].get<std::string>();
        const auto answer =
            client.Post("/interaiimg/api/sticker/generate",
                        httplib::Params{{"imei", device}, {"prompt", "a girl,4k"}, {"srcUrl", url}});
        return nlohmann::json::parse(answer->body)["data"]["processId"].get<std::string>();
    }

    std::shared_ptr<AppDelegate> delegate;
    fs::path pictures;
};

TEST_F(CreationEndToEnd, OneCreationOfEachKindEndsWithAPictureInThePicturesFolder) {
    // The application runs with a private umask; its exported pictures are still the user's usual files.
    const mode_t previousMask = ::umask(077);
    struct RestoreMask {
        mode_t mask;
        ~RestoreMask() { ::umask(mask); }
    } restoreMask{previousMask};
    platform.services.userDefaults->setBool(kLXFirstShowAppGuideKey, true);
    delegate = AppDelegate::create();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(nlohmann::json::object()));
    auto home = std::dynamic_pointer_cast<LXDesignViewController>(visible());
    ASSERT_TRUE(home);
    ASSERT_TRUE(pumpUntil([&] { return !home->tagArray().empty(); }));
    platform.mainQueue->advance(std::chrono::seconds(1));  // past the first-load touch block

    // The first template of each kind, by tag and index.
    std::map<LXServerTemplateActionType, std::pair<std::size_t, std::size_t>> firstOfKind;
    for (std::size_t tag = 0; tag < home->tagArray().size(); ++tag) {
        const auto& models = home->tagArray()[tag].imgModels;
        for (std::size_t i = 0; i < models.size(); ++i) {
            firstOfKind.emplace(models[i].category, std::make_pair(tag, i));
        }
    }
    ASSERT_EQ(firstOfKind.size(), 4u);

    std::size_t saved = 0;
    for (const auto& [kind, where] : firstOfKind) {
        SCOPED_TRACE(LXServerTemplateActionTypeName(kind));
        gesture(home, "selectTag", {{"index", where.first}});
        gesture(home, "selectTemplate", {{"index", where.second}});
        platform.mainQueue->runUntilIdle();
        auto guide = std::dynamic_pointer_cast<LXTemplateGuideViewController>(visible());
        ASSERT_TRUE(guide);
        gesture(guide, "continue");
        platform.mainQueue->runUntilIdle();
        auto creation = std::dynamic_pointer_cast<LXTemplateBaseViewController>(visible());
        ASSERT_TRUE(creation);

        switch (kind) {
            case LXServerTemplateActionType::AI_STICKER:
                fillSlot(creation, "addPhoto", 0);
                break;
            case LXServerTemplateActionType::AI_HUG:
                fillSlot(creation, "addFirst", 0);
                fillSlot(creation, "addSecond", 1);
                break;
            default:
                fillSlot(creation, "addFather", 0);
                fillSlot(creation, "addMother", 1);
                break;
        }
        gesture(creation, "continue");
        ASSERT_TRUE(pumpUntil([&] {
            return std::dynamic_pointer_cast<LXTemplateProcessViewController>(visible()) != nullptr;
        }));
        ASSERT_TRUE(pumpUntil(
            [&] { return std::dynamic_pointer_cast<LXTemplateDetailViewController>(visible()) != nullptr; },
            true));
        auto result = std::dynamic_pointer_cast<LXTemplateDetailViewController>(visible());
        ASSERT_TRUE(result->isShowRecreate);
        // Download once every picture has loaded.
        ASSERT_TRUE(pumpUntil([&] {
            const auto state = result->viewState().dump();
            return state.find("image://memory/") != std::string::npos &&
                   state.find(R"("picture":"")") == std::string::npos;
        }));
        gesture(result, "download");
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto& tip : delegate->window()->tips()) {
                if (tip.text == "Save Successful") {
                    return true;
                }
            }
            return false;
        }));
        ++saved;
        // Back to the catalogue for the next kind.
        gesture(result, "pop");
        ASSERT_EQ(visible(), home);
    }
    EXPECT_EQ(saved, 4u);

    std::size_t results = 0;
    for (const auto& entry : fs::directory_iterator(pictures)) {
        if (entry.path().filename().string().rfind("Lumora_", 0) != 0) {
            continue;
        }
        ++results;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto image = platform::Image::decode(bytes);
        ASSERT_TRUE(image) << entry.path();
        EXPECT_EQ(image->sourceFormat(), platform::ImageFormat::jpeg);
        EXPECT_GE(image->pixelWidth(), 512);
        EXPECT_EQ(
            fs::status(entry.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
            << entry.path();
    }
    EXPECT_EQ(results, 4u);

    // The Board lists the four tasks as finished tiles, newest first.
    const std::string device = LXSessionManager::shareInstance().defaultParameters()["imei"];
    const auto tasks = serverTasks(device);
    ASSERT_EQ(tasks.size(), 4u);
    auto board = showBoard();
    ASSERT_EQ(board->completeArray().size(), 4u);
    EXPECT_TRUE(board->noSuccessedArray().empty());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(board->completeArray()[i].processID, tasks[i]["processId"]);
    }
    // A tile opens its result, without Recreate.
    gesture(board, "select", {{"section", 1}, {"row", 0}});
    auto opened = std::dynamic_pointer_cast<LXTemplateDetailViewController>(visible());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->isShowRecreate);
    EXPECT_EQ(opened->ID, tasks[0]["processId"]);
    gesture(opened, "pop");
    ASSERT_EQ(visible(), board);

    // Deleting a tile through the dialog removes the task and every file of it from the server.
    // The newest task is the hug, made from two uploads.
    const auto doomed = tasks[0];
    ASSERT_EQ(doomed["category"], "AI_HUG");
    const auto files = taskFiles(doomed);
    ASSERT_EQ(files.size(), 6u);  // two uploads, two inputs, two results
    for (const auto& path : files) {
        EXPECT_EQ(status(path), 200) << path;
    }
    gesture(board, "longPress", {{"section", 1}, {"row", 0}});
    gesture(board, "delete", {{"section", 1}, {"row", 0}});
    ASSERT_TRUE(pumpUntil([&] { return board->presentedScreen() != nullptr; }));
    gesture(board->presentedScreen(), "delete");
    ASSERT_TRUE(pumpUntil([&] { return board->completeArray().size() == 3u; }));
    for (const auto& task : serverTasks(device)) {
        EXPECT_NE(task["processId"], doomed["processId"]);
    }
    for (const auto& path : files) {
        EXPECT_EQ(status(path), 404) << path;
    }
}

TEST_F(CreationEndToEnd, BoardShowsARunningTaskThatBecomesATileAndPagesTwoHundredFiftyTasks) {
    launch();
    const std::string device = LXSessionManager::shareInstance().defaultParameters()["imei"];
    auto& server = ReferenceServer::shared();
    ASSERT_TRUE(server.postJson("/admin/worker", {{"paused", true}}));
    const auto jpeg = jpegPicture(120, 160);
    const std::string first = submitSticker(device, jpeg);

    auto board = showBoard();
    ASSERT_EQ(board->noSuccessedArray().size(), 1u);
    EXPECT_EQ(board->noSuccessedArray()[0].processID, first);
    EXPECT_TRUE(isInProgress(board->noSuccessedArray()[0].processStatus));
    EXPECT_EQ(board->viewState()["rows"][0]["cell"], "generating");

    ASSERT_TRUE(server.postJson("/admin/worker", {{"paused", false}}));
    ASSERT_TRUE(pumpUntil([&] { return serverTasks(device)[0]["outcome"] != "pending"; }));
    refresh(board);
    EXPECT_EQ(board->completeArray().front().processID, first);
    EXPECT_TRUE(board->noSuccessedArray().empty());

    // 250 tasks: three pages, the footer hidden after the last.
    ASSERT_TRUE(server.postJson("/admin/worker", {{"paused", true}}));
    for (int i = 0; i < 249; ++i) {
        submitSticker(device, jpeg);
    }
    // 249 new tasks and the device's earlier ones (the first and those of other tests): 250 or more.
    const auto total = serverTasks(device).size();
    ASSERT_GE(total, 250u);
    ASSERT_LE(total, 300u);
    refresh(board);
    const int firstPage = board->listRequestsFinished();
    EXPECT_EQ(board->noSuccessedArray().size(), 100u);
    EXPECT_FALSE(board->footer().isHidden());
    for (int page = 2; page <= 3; ++page) {
        gesture(board, "loadMore");
        ASSERT_TRUE(pumpUntil([&] { return board->listRequestsFinished() == firstPage + page - 1; }));
    }
    EXPECT_EQ(board->noSuccessedArray().size() + board->completeArray().size(), total);
    EXPECT_EQ(board->noSuccessedArray().size(), 249u);
    EXPECT_TRUE(board->footer().isHidden());
    gesture(board, "loadMore");
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(board->listRequestsFinished(), firstPage + 2);

    // Leave the shared server as it was.
    httplib::Client client("127.0.0.1", server.port());
    for (const auto& task : serverTasks(device)) {
        client.Delete("/interaiimg/api/homepage/img/boards/" + task["processId"].get<std::string>() +
                      "?imei=" + device);
    }
    ASSERT_TRUE(server.postJson("/admin/worker", {{"paused", false}}));
}

}  // namespace
}  // namespace pictavo::testing
