#include "tests/unit/design/DesignTestSupport.h"

#include "Platform/Image.h"
#include "Platform/ImageCodecs.h"
#include "Platform/MemoryImages.h"

namespace pictavo::testing {
namespace {

using nlohmann::json;

// The picture a view address of the memory image provider shows; nullopt for any other address.
std::optional<platform::Image> shownPicture(const std::string& address) {
    const std::string scheme = platform::MemoryImages::kScheme;
    if (address.rfind(scheme, 0) != 0) {
        return std::nullopt;
    }
    return platform::MemoryImages::shared().find(address.substr(scheme.size()));
}

LXTagModel tag(const std::string& id, const std::string& name) {
    return LXTagModel{id, name, {}};
}

TEST_F(DesignTest, TagBarKeepsItsSelectionForTheSameTagId) {
    LXDesignTagView bar;
    int reloads = 0;
    bar.onReload = [&] { ++reloads; };
    const std::vector<LXTagModel> tags = {tag("1", "One"), tag("2", "Two")};

    bar.setTags(tags, tag("1", "Old name"));
    bar.setTags(tags, tag("1", "New name"));
    EXPECT_EQ(bar.selectedTag()->tagName, "Old name");  // same id: the held selection stays
    bar.setTags(tags, tag("2", "Two"));
    EXPECT_EQ(bar.selectedTag()->tagID, "2");
    EXPECT_EQ(reloads, 3);
    ASSERT_EQ(bar.cells().size(), 2u);
    EXPECT_FALSE(bar.cells()[0].selected);
    EXPECT_TRUE(bar.cells()[1].selected);
    EXPECT_EQ(bar.cells()[1].toJson()["borderWidth"], 1.5);

    // A selected tag that is not in the list selects no cell.
    bar.setTags(tags, tag("9", "Gone"));
    EXPECT_FALSE(bar.cells()[0].selected || bar.cells()[1].selected);

    // A tap selects, tells the screen, reloads and logs the tag's name.
    std::vector<std::size_t> selected;
    bar.onSelect = [&](std::size_t i) { selected.push_back(i); };
    bar.didSelectItem(0);
    bar.didSelectItem(2);  // out of range
    EXPECT_EQ(selected, std::vector<std::size_t>{0});
    EXPECT_TRUE(bar.cells()[0].selected);
    EXPECT_EQ(reloads, 5);
    ASSERT_EQ(events("home_selectRoom_click").size(), 1u);
    EXPECT_EQ(events("home_selectRoom_click")[0]["value"], "One");
}

LXBannarModel banner(const std::string& cover, const std::string& tagID = "1") {
    return LXBannarModel{tagID, cover, std::nullopt, std::nullopt};
}

TEST_F(DesignTest, CarouselReplacesItsPagesOnlyWhenTheFirstCoverChanges) {
    LXDesignCollectionHeaderView header;
    EXPECT_FALSE(header.setBannarArray({}) && header.numberOfPages() != 0);
    const int start = header.rebuildCount();

    EXPECT_TRUE(header.setBannarArray({banner("not an address a"), banner("b")}));
    EXPECT_EQ(header.numberOfPages(), 2u);
    // Same first cover: kept, even with other banners after it.
    EXPECT_FALSE(header.setBannarArray({banner("not an address a", "9"), banner("c"), banner("d")}));
    EXPECT_EQ(header.numberOfPages(), 2u);
    EXPECT_EQ(header.bannarArray()[1].cover, "b");
    // Another first cover: rebuilt, in order.
    EXPECT_TRUE(header.setBannarArray({banner("c"), banner("a"), banner("b")}));
    EXPECT_EQ(header.numberOfPages(), 3u);
    EXPECT_EQ(header.bannarArray()[0].cover, "c");
    // An empty list empties the carousel; an empty carousel takes any list.
    EXPECT_TRUE(header.setBannarArray({}));
    EXPECT_EQ(header.numberOfPages(), 0u);
    EXPECT_TRUE(header.setBannarArray({banner("c")}));
    EXPECT_EQ(header.rebuildCount(), start + 4);
    // An address that does not load keeps the placeholder.
    platform.mainQueue->runUntilIdle();
    EXPECT_EQ(header.toJson()["pages"][0]["picture"], "");
    EXPECT_EQ(header.toJson()["pages"][0]["placeholder"], "ic_base_image_placeholder");
}

TEST_F(DesignTest, CarouselPageIndexRoundsTheOffset) {
    LXDesignCollectionHeaderView header;
    header.setBannarArray({banner("a"), banner("b"), banner("c")});
    struct Case {
        double offset;
        std::size_t page;
    };
    for (const auto& c : std::vector<Case>{
             {0, 0}, {194.9, 0}, {195, 1}, {390, 1}, {584.9, 1}, {585, 2}, {780, 2}, {2000, 2}, {-50, 0}}) {
        header.didScroll(c.offset, 390);
        EXPECT_EQ(header.currentPage(), c.page) << c.offset;
    }
    header.didScroll(100, 0);  // no width yet: unchanged
    EXPECT_EQ(header.currentPage(), 0u);

    std::vector<std::string> tapped;
    header.onTryNow = [&](const LXBannarModel& b) { tapped.push_back(b.cover); };
    header.tryNowTapped(1);
    header.tryNowTapped(3);
    EXPECT_EQ(tapped, std::vector<std::string>{"b"});
}

std::string jpegOf(int red) {
    auto bitmap = platform::Bitmap::create(8, 8, platform::PixelFormat::rgb8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bitmap->row(y)[x * 3] = static_cast<std::uint8_t>(red);
        }
    }
    return platform::detail::encodeJpegBitmap(*bitmap, 90).value();
}

TEST_F(DesignTest, CellsShowTheLoadedPictureFromTheDiskCache) {
    backend.addPicture("a.jpg", jpegOf(200));
    int changes = 0;
    LXDesignCollectionViewCell cell([&] { ++changes; });
    LXSubModel model;
    model.modelName = "Sticker";
    model.modelAvatar = backend.url("/img/a.jpg");
    cell.configure(model);
    EXPECT_EQ(cell.toJson()["picture"], "");  // the placeholder while loading
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return changes > 0; }));
    // The view is handed the picture the loader decoded: nothing decodes the file a second time.
    const auto picture = cell.picture().picture();
    const auto shown = shownPicture(picture);
    ASSERT_TRUE(shown.has_value()) << picture;
    ASSERT_NE(shown->bitmap(), nullptr);
    EXPECT_NEAR(shown->bitmap()->row(0)[0], 200, 24);  // JPEG; far from the other cover (250)
    EXPECT_EQ(cell.toJson()["name"], "Sticker");

    // The same cover again keeps the picture; another one shows the placeholder until it loads.
    cell.configure(model);
    EXPECT_EQ(cell.picture().picture(), picture);
    model.modelAvatar = backend.url("/img/missing.jpg");
    cell.configure(model);
    EXPECT_EQ(cell.picture().picture(), "");
}

TEST_F(DesignTest, AReusedCellCancelsItsPreviousLoad) {
    backend.addPicture("slow.jpg", jpegOf(10));
    backend.addPicture("b.jpg", jpegOf(250));
    backend.holdPicture("slow.jpg");
    backend.holdPicture("b.jpg");
    int changes = 0;
    LXDesignCollectionViewCell cell([&] { ++changes; });
    LXSubModel first;
    first.modelAvatar = backend.url("/img/slow.jpg");
    cell.configure(first);
    // The disk cache is looked at first, on the image loader's own thread; the download begins after
    // that, on the main queue.
    ASSERT_TRUE(pumpUntil([&] { return !backend.requestedPictures().empty(); }));
    LXSubModel second;
    second.modelAvatar = backend.url("/img/b.jpg");
    cell.configure(second);

    // The older picture is answered first; the cell must not show it.
    ASSERT_EQ(backend.releasePicture("slow.jpg"), 1u);
    backend.releasePicture("b.jpg");
    ASSERT_TRUE(platform.mainQueue->runUntil([&] { return changes > 0; }));
    platform.mainQueue->runUntilIdle();
    const auto shown = shownPicture(cell.picture().picture());
    ASSERT_TRUE(shown.has_value());
    EXPECT_NEAR(shown->bitmap()->row(0)[0], 250, 24);
    EXPECT_EQ(changes, 1);
}

TEST_F(DesignTest, GridAndCarouselPicturesReachTheViewState) {
    backend.addPicture("cover.jpg", jpegOf(100));
    backend.addPicture("banner.jpg", jpegOf(50));
    backend.answerHome(envelope({{"carousel", {{{"tagId", "1"}, {"cover", backend.url("/img/banner.jpg")}}}},
                                 {"tags", {tagJson("1", 2, backend.url("/img/cover.jpg"))}}}));
    showDesign();
    ASSERT_TRUE(platform.mainQueue->runUntil([&] {
        const auto state = design->viewState();
        return state["items"][0]["picture"] != "" && state["items"][1]["picture"] != "" &&
               state["carousel"]["pages"][0]["picture"] != "";
    }));
    const auto state = design->viewState();
    // Two cells of one cover show the same decoded pixels; the banner shows its own.
    const auto first = shownPicture(state["items"][0]["picture"]);
    const auto second = shownPicture(state["items"][1]["picture"]);
    const auto banner = shownPicture(state["carousel"]["pages"][0]["picture"]);
    ASSERT_TRUE(first && second && banner);
    EXPECT_EQ(first->bitmap(), second->bitmap());
    EXPECT_NE(first->bitmap(), banner->bitmap());
}

}  // namespace
}  // namespace pictavo::testing
