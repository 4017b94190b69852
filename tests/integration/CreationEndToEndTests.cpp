// One creation of each kind in the launched application against the reference server: a catalogue
// template, the guide, photos picked from the Pictures folder into the slots, Continue, the progress
// screen, the result screen and Download, which leaves a JPEG in the Pictures folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "Pictavo/AppDelegate.h"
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
#include "QVRequestMonitor/QVRequestMonitor.h"
#include "brindlestat/QVStats.h"
#include "tests/support/AppTestFixture.h"
#include "tests/support/ReferenceServer.h"
#include "tests/unit/template/TemplateTestSupport.h"

namespace pictavo::testing {
namespace {

namespace fs = std::filesystem;
using platform::ui::Screen;

fs::path creationBundle() {
    static const fs::path bundle = [] {
        std::random_device rd;
        const auto dir = fs::temp_directory_path() / ("lumora-creation-e2e-" + std::to_string(rd()));
        ReferenceServer::shared().writeBundle(dir);
        return dir;
    }();
    return bundle;
}

class CreationEndToEnd : public AppTest {
  protected:
    CreationEndToEnd() : AppTest(creationBundle()) {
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
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(creationBundle(), ec);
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

    std::shared_ptr<AppDelegate> delegate;
    fs::path pictures;
};

TEST_F(CreationEndToEnd, OneCreationOfEachKindEndsWithAPictureInThePicturesFolder) {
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
    }
    EXPECT_EQ(results, 4u);
}

}  // namespace
}  // namespace pictavo::testing
