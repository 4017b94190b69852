/*
 * Exercises the image loader end to end against a loopback HTTP server shared by the whole test
 * executable, and checks the memory cache's byte-bounded least-recently-used eviction directly.
 * Each fixture test clears the server's counters, installs a test platform and creates a fresh
 * loader. Completions are recorded into vectors, and bounded waits on the main queue (runUntil,
 * runUntilServer, settle) drive the work forward. Held server paths keep a download in flight
 * while a test cancels, replaces or removes it. The test then releases that download and waits
 * until the server has answered before checking that nothing arrived. One test swaps in a scripted
 * transport to count how many downloads run at once and in what order they start.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <png.h>
#include <sys/stat.h>

#include "ImageFixtures.h"
#include "Platform/ImageLoader.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Storage.h"
#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/testing/TestPlatform.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using namespace std::chrono_literals;
using platform::Image;
using platform::ImageCacheType;
using platform::ImageLoader;
using platform::ImageLoadResult;
using platform::ImageSlot;

// Builds a 4 x 4, 8-bit RGB PNG of one colour: 16 pixels of 3 bytes, handed to fixtures::png as
// four packed rows of 12 bytes. Tests compare cached files with a fresh call, so they rely on
// equal input giving equal bytes.
std::string solidPng(fixtures::Rgb colour) {
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < 16; ++i) {
        rows.insert(rows.end(), {static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                                 static_cast<std::uint8_t>(colour.b)});
    }
    return fixtures::png(4, 4, PNG_COLOR_TYPE_RGB, 8, rows);
}

// A loopback server for the whole executable: /img/<colour>.png, /held/<name>.png (answers once
// released), /missing.png (404) and /text (not a picture). It counts requests by path.
class PictureServer {
  public:
    // Every route is registered before start(). Handlers run on the server's threads, and each one
    // touches the shared maps and sets only under mutex_.
    PictureServer() {
        server_.Get(R"(/img/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            const std::string colour = req.matches[1];
            // Only "red" and "green" are recognised. Any other name, such as damaged, first or
            // third, is served blue, which the damaged-entry and disk-bound tests rely on.
            res.set_content(solidPng(colour == "red"     ? fixtures::kRed
                                     : colour == "green" ? fixtures::kGreen
                                                         : fixtures::kBlue),
                            "image/png");
        });
        server_.Get(R"(/held/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before waiting, so a test polling hits() sees the request while it is still
            // held.
            count(req.path);
            {
                std::unique_lock lock(mutex_);
                // Blocks this handler's thread until release() names this exact path or the
                // destructor sets releaseAll_. The predicate is rechecked under the lock after
                // every notify_all, so a release for another path does not let it through. A
                // release sent before the request arrives also counts, because the predicate is
                // checked first.
                changed_.wait(lock, [&] { return releaseAll_ || released_.count(req.path) != 0; });
            }
            res.set_content(solidPng(fixtures::kRed), "image/png");
            // Marked served only after the body is set, so waitServed() returning true means this
            // handler has answered. notify_all also wakes other held handlers, which recheck their
            // own path and wait again.
            std::lock_guard lock(mutex_);
            served_.insert(req.path);
            changed_.notify_all();
        });
        server_.Get("/missing.png", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.status = 404;
            res.set_content("no such picture", "text/plain");
        });
        server_.Get("/text", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.set_content("hello", "text/plain");
        });
        http_.start();
    }

    // Releases every held handler before stopping, so no handler is left waiting for a release
    // that no test will send.
    ~PictureServer() {
        {
            std::lock_guard lock(mutex_);
            releaseAll_ = true;
            changed_.notify_all();
        }
        http_.stop();
    }

    std::string url(const std::string& path) const { return http_.url(path); }

    // Uses find rather than operator[], so asking about an unseen path returns 0 without adding an
    // entry and the method stays const.
    int hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }

    void release(const std::string& path) {
        std::lock_guard lock(mutex_);
        released_.insert(path);
        changed_.notify_all();
    }

    // Forgets what earlier tests asked for, released and were served (a test holds and counts from
    // nothing, also when the tests run again in the same process).
    void reset() {
        // releaseAll_ is left untouched; only the destructor sets it.
        std::lock_guard lock(mutex_);
        hits_.clear();
        released_.clear();
        served_.clear();
    }

    // Waits (bounded) until the handler of `path` has answered.
    bool waitServed(const std::string& path) {
        // Returns false once 10 seconds pass without the path being served, which the tests turn
        // into an assertion failure instead of a hang.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return served_.count(path) != 0; });
    }

    // A function-local static: built on the first call, shared by every test in the executable,
    // and destroyed at program exit, when its destructor releases held handlers.
    static PictureServer& shared() {
        static PictureServer server;
        return server;
    }

  private:
    // operator[] starts an unseen path at 0 before the increment.
    void count(const std::string& path) {
        std::lock_guard lock(mutex_);
        ++hits_[path];
    }

    // http_ must be declared before server_: members are built in declaration order, and server_
    // binds to routes() of an already constructed http_.
    lumora_testing::LoopbackHttpServer http_;
    httplib::Server& server_ = http_.routes();
    // mutable so the const hits() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> hits_;
    std::set<std::string> released_;
    std::set<std::string> served_;
    bool releaseAll_ = false;
};

// Every TEST_F gets a fresh platform and loader while sharing the one PictureServer, whose
// counters SetUp clears first.
class ImageLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PictureServer::shared().reset();
        // The platform is installed before the loader is created; the bounded-downloads test
        // repeats this order after swapping in its own transport.
        platform_.install();
        loader_ = ImageLoader::create();
    }
    void TearDown() override { loader_.reset(); }

    static std::string url(const std::string& path) { return PictureServer::shared().url(path); }
    static int hits(const std::string& path) { return PictureServer::shared().hits(path); }
    bool runUntil(const std::function<bool()>& done) { return platform_.mainQueue->runUntil(done, 10s); }
    // Runs the main queue until the server has seen something (polled: the server posts nothing to
    // the main queue that would wake it).
    bool runUntilServer(const std::function<bool()>& done) {
        // Polls in 20 ms slices for up to 10 seconds. Each slice runs whatever the loader has
        // posted, then rechecks done(). The last call to done() decides the result, so a condition
        // met right at the deadline still passes.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            platform_.mainQueue->runUntil(done, 20ms);
        }
        return done();
    }

    // Loads into `slot`, recording every completion in `results`.
    void load(const std::shared_ptr<ImageSlot>& slot, const std::string& address,
              std::vector<ImageLoadResult>& results, std::optional<Image> placeholder = std::nullopt) {
        // The callback holds a reference to results, so the vector must outlive every completion
        // the test lets run. Each completion is also checked to arrive on the main queue.
        loader_->load(slot, address, std::move(placeholder), [this, &results](const ImageLoadResult& result) {
            EXPECT_TRUE(platform_.mainQueue->isMain());
            results.push_back(result);
        });
    }

    // Lets the main queue run a little to show that nothing more arrives (the cancelled transfer
    // delivers nothing, so there is no event to wait for).
    void settle() {
        // The predicate is never true, so this always runs the full 300 ms.
        platform_.mainQueue->runUntil([] { return false; }, 300ms);
    }

    platform::testing::TestPlatform platform_;
    std::shared_ptr<ImageLoader> loader_;
};

// A 1 x 1 grey picture, so a pixelWidth of 1 tells the placeholder apart from any 4 x 4 downloaded
// picture.
Image placeholderImage() {
    return Image(fixtures::solid(1, 1, {128, 128, 128}));
}

TEST_F(ImageLoaderTest, ShowsThePlaceholderThenThePictureAndKeepsItsBytesOnDisk) {
    auto slot = std::make_shared<ImageSlot>();
    int changes = 0;
    slot->onChange = [&] { ++changes; };
    std::vector<ImageLoadResult> results;
    const std::string address = url("/img/red.png");
    // The placeholder and the address are set before load returns, firing onChange once, while the
    // completion waits for the network.
    load(slot, address, results, placeholderImage());
    ASSERT_TRUE(slot->image());
    EXPECT_EQ(slot->image()->pixelWidth(), 1) << "the placeholder shows at once";
    EXPECT_EQ(slot->url(), address);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(results.empty());

    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    const auto& result = results[0];
    EXPECT_EQ(result.url, address);
    EXPECT_FALSE(result.error);
    // A picture fetched over the network reports no cache.
    EXPECT_EQ(result.cacheType, ImageCacheType::none);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->pixelWidth(), 4);
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*result.image->bitmap(), 0, 0), fixtures::kRed, 0));
    ASSERT_TRUE(slot->image());
    EXPECT_EQ(slot->image()->pixelWidth(), 4);
    // The second onChange: the downloaded picture has replaced the placeholder.
    EXPECT_EQ(changes, 2);
    // The disk file holds the PNG bytes as served, not the decoded pixels, and lives in an images
    // folder under the platform's caches directory.
    EXPECT_EQ(platform::readFile(loader_->diskPath(address)), solidPng(fixtures::kRed));
    EXPECT_TRUE(loader_->diskPath(address).string().find(
                    (platform_.services.directories.caches / "images").string()) == 0);
}

TEST_F(ImageLoaderTest, ServesFromMemoryThenDiskThenNetworkAsTheCachesAreCleared) {
    const std::string path = "/img/green.png";
    // Counts are taken relative to a starting value, even though SetUp has already cleared them.
    const int before = hits(path);
    std::vector<ImageLoadResult> results;
    auto first = std::make_shared<ImageSlot>();  // the loader holds slots weakly: keep them
    load(first, url(path), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(hits(path), before + 1);

    auto second = std::make_shared<ImageSlot>();
    load(second, url(path), results);
    ASSERT_EQ(results.size(), 2u) << "a memory hit completes before load returns";
    EXPECT_EQ(results[1].cacheType, ImageCacheType::memory);
    EXPECT_TRUE(second->image());

    // With memory emptied, the next load is answered from disk without a new request, so the hit
    // count stays at before + 1.
    loader_->clearMemory();
    EXPECT_EQ(loader_->memoryCache().count(), 0u);
    auto third = std::make_shared<ImageSlot>();
    load(third, url(path), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2].cacheType, ImageCacheType::disk);
    EXPECT_TRUE(results[2].image);
    EXPECT_EQ(hits(path), before + 1);

    bool cleared = false;
    loader_->clearMemory();
    // clearDisk reports through its callback on the main queue. The test waits for it before
    // checking that the file is gone and that the fourth load goes back to the network.
    loader_->clearDisk([&] { cleared = true; });
    ASSERT_TRUE(runUntil([&] { return cleared; }));
    EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(url(path))));
    auto fourth = std::make_shared<ImageSlot>();
    load(fourth, url(path), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 4; }));
    EXPECT_EQ(results[3].cacheType, ImageCacheType::none);
    EXPECT_EQ(hits(path), before + 2);
}

TEST_F(ImageLoaderTest, ANewerLoadIntoTheSlotCancelsTheOlder) {
    auto& server = PictureServer::shared();
    auto slot = std::make_shared<ImageSlot>();
    std::vector<ImageLoadResult> older;
    std::vector<ImageLoadResult> newer;
    // The older load targets a held path, so its download stays in flight until the test releases
    // it.
    load(slot, url("/held/reused.png"), older, placeholderImage());
    ASSERT_TRUE(runUntilServer([&] { return hits("/held/reused.png") == 1; }))
        << "the older download is under way";

    load(slot, url("/img/blue.png"), newer, placeholderImage());
    ASSERT_TRUE(runUntil([&] { return !newer.empty(); }));
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*slot->image()->bitmap(), 0, 0), fixtures::kBlue, 0));

    // Only now does the older download answer. waitServed plus settle give its result time to
    // reach the main queue. The test then expects no completion, an unchanged slot and no memory
    // entry for it.
    server.release("/held/reused.png");
    ASSERT_TRUE(server.waitServed("/held/reused.png"));
    settle();
    EXPECT_TRUE(older.empty()) << "the older completion never runs";
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*slot->image()->bitmap(), 0, 0), fixtures::kBlue, 0));
    EXPECT_FALSE(loader_->memoryCache().contains(url("/held/reused.png")));
}

TEST_F(ImageLoaderTest, AnOlderLoadAlreadyOnItsWayBackIsDropped) {
    const std::string older = url("/img/red.png");
    std::vector<ImageLoadResult> warmUp;
    auto first = std::make_shared<ImageSlot>();
    load(first, older, warmUp);
    ASSERT_TRUE(runUntil([&] { return !warmUp.empty(); }));
    loader_->clearMemory();  // the older address now comes from disk

    // The disk read of the older load is queued before the newer load's, so its result reaches the
    // main queue first: by the time the newer load completes, the older one has been dropped.
    auto slot = std::make_shared<ImageSlot>();
    std::vector<ImageLoadResult> olderResults;
    std::vector<ImageLoadResult> newerResults;
    // Both loads are issued before the main queue runs at all, so the newer one takes the slot
    // while the older one's disk read is still queued.
    load(slot, older, olderResults);
    load(slot, url("/img/green.png"), newerResults);
    ASSERT_TRUE(runUntil([&] { return !newerResults.empty(); }));
    EXPECT_TRUE(olderResults.empty());
    EXPECT_TRUE(fixtures::near(fixtures::pixel(*slot->image()->bitmap(), 0, 0), fixtures::kGreen, 0));
}

TEST_F(ImageLoaderTest, ACancelledLoadOrAGoneSlotEndsWithoutAnything) {
    auto& server = PictureServer::shared();
    // Two ways to end a load whose download is held: an explicit cancel on the slot, and dropping
    // the only shared_ptr to a slot the loader holds weakly.
    auto cancelled = std::make_shared<ImageSlot>();
    auto gone = std::make_shared<ImageSlot>();
    std::vector<ImageLoadResult> results;
    load(cancelled, url("/held/cancelled.png"), results, placeholderImage());
    load(gone, url("/held/gone.png"), results);
    ASSERT_TRUE(
        runUntilServer([&] { return hits("/held/cancelled.png") == 1 && hits("/held/gone.png") == 1; }));
    loader_->cancel(*cancelled);
    gone.reset();
    // Both downloads are released only after the cancel and the reset. The test waits until the
    // server has answered each one, so any stray delivery would have had time to land in results.
    server.release("/held/cancelled.png");
    server.release("/held/gone.png");
    ASSERT_TRUE(server.waitServed("/held/cancelled.png"));
    ASSERT_TRUE(server.waitServed("/held/gone.png"));
    settle();
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(cancelled->image());
    EXPECT_EQ(cancelled->image()->pixelWidth(), 1) << "the placeholder stays";
}

TEST_F(ImageLoaderTest, FailuresKeepThePlaceholderAndReportTheError) {
    struct Case {
        std::string address;
        std::string domain;
        int code;
    };
    // One case per failure path: a 404, a 200 with a non-picture body, an empty address, an
    // unparsable address, and a loopback port the test expects to be closed. The closed port is
    // reported in the URL error domain rather than the loader's.
    const std::vector<Case> cases = {
        {url("/missing.png"), platform::image_loader_error::kDomain,
         platform::image_loader_error::kBadStatusCode},
        {url("/text"), platform::image_loader_error::kDomain, platform::image_loader_error::kBadImageData},
        {"", platform::image_loader_error::kDomain, platform::image_loader_error::kInvalidUrl},
        {"not an address", platform::image_loader_error::kDomain, platform::image_loader_error::kInvalidUrl},
        {"http://127.0.0.1:1/closed.png", platform::url_error::kDomain,
         platform::url_error::kCannotConnectToHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh slot and results vector per case, so each case sees exactly one completion.
        auto slot = std::make_shared<ImageSlot>();
        std::vector<ImageLoadResult> results;
        load(slot, c.address, results, placeholderImage());
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].image);
        ASSERT_TRUE(results[0].error);
        EXPECT_EQ(results[0].error->domain, c.domain);
        EXPECT_EQ(results[0].error->code, c.code);
        ASSERT_TRUE(slot->image());
        EXPECT_EQ(slot->image()->pixelWidth(), 1);
        // No failure leaves a file in the disk cache.
        EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(c.address)));
    }
}

TEST_F(ImageLoaderTest, ADamagedDiskEntryIsFetchedAgain) {
    const std::string address = url("/img/damaged.png");
    // Plants undecodable bytes at the exact disk path the loader will look up, before any load
    // runs.
    ASSERT_TRUE(platform::writeFileAtomically(loader_->diskPath(address), "not a picture"));
    const int before = hits("/img/damaged.png");
    std::vector<ImageLoadResult> results;
    auto slot = std::make_shared<ImageSlot>();
    load(slot, address, results);
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    // The damaged file is not served as a disk hit. The picture comes from the network with one
    // request, and the file is overwritten with the fetched blue PNG.
    EXPECT_TRUE(results[0].image);
    EXPECT_EQ(results[0].cacheType, ImageCacheType::none);
    EXPECT_EQ(hits("/img/damaged.png"), before + 1);
    EXPECT_EQ(platform::readFile(loader_->diskPath(address)), solidPng(fixtures::kBlue));
}

mode_t modeOf(const std::filesystem::path& path) {
    // Returns only the permission bits, or 0 when stat fails, so a missing path never matches 0700
    // or 0600.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The downloaded pictures are the user's alone, the disk cache keeps to its bytes by dropping the
// least recently used file (a disk hit counts as a use), and a file unused for longer than its age
// bound is not served: it is fetched again.
TEST_F(ImageLoaderTest, TheDiskCacheIsPrivateAndBoundedBySizeAndAge) {
    // With N bytes per picture, a capacity of 3N - 1 holds 2N but not 3N. Every name used here is
    // served blue, so all four pictures have that same size N.
    const auto bytes = solidPng(fixtures::kBlue).size();
    ImageLoader::Options options;
    options.diskCapacityBytes = 3 * bytes - 1;  // two pictures fit, three do not
    options.diskMaxAge = std::chrono::hours(24 * 30);
    loader_ = ImageLoader::create(options);
    const auto address = [](const char* name) { return url(std::string("/img/") + name + ".png"); };
    std::vector<ImageLoadResult> results;
    std::vector<std::shared_ptr<ImageSlot>> slots;
    // Each load keeps its own slot in slots. After it completes, memory is cleared so the next
    // load of the same address must go to disk, and the clock moves an hour so that file times
    // order strictly.
    const auto loadAndWait = [&](const char* name) {
        slots.push_back(std::make_shared<ImageSlot>());
        const auto count = results.size();
        load(slots.back(), address(name), results);
        EXPECT_TRUE(runUntil([&] { return results.size() == count + 1; })) << name;
        loader_->clearMemory();
        platform_.clock->advance(std::chrono::hours(1));  // file times are whole seconds
        return results.back().cacheType;
    };

    loadAndWait("first");
    loadAndWait("second");
    const auto folder = loader_->diskPath(address("first")).parent_path();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(loader_->diskPath(address("first"))), 0600u);
    // Trace: first and second are on disk. Reading first from disk marks it used, so adding third
    // (3N, over capacity) evicts second.
    EXPECT_EQ(loadAndWait("first"), ImageCacheType::disk);  // "second" is now the least recently used
    loadAndWait("third");
    EXPECT_TRUE(std::filesystem::exists(loader_->diskPath(address("first"))));
    EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(address("second"))));
    EXPECT_TRUE(std::filesystem::exists(loader_->diskPath(address("third"))));

    // third was written one hour before this jump, so its age becomes 30 days and 1 hour, past the
    // 30-day bound, and it is fetched again.
    platform_.clock->advance(std::chrono::hours(24 * 30));
    const int before = hits("/img/third.png");
    EXPECT_EQ(loadAndWait("third"), ImageCacheType::none);
    EXPECT_EQ(hits("/img/third.png"), before + 1);
    // A new loader (the next launch) drops what has gone over age without being asked for it.
    loader_ = ImageLoader::create(options);
    loadAndWait("fourth");
    EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(address("first"))));
    EXPECT_TRUE(std::filesystem::exists(loader_->diskPath(address("third"))));
}

// Removing a group (a deleted task) takes its pictures out of the memory cache at once and off the
// disk, and cancels its loads still running; the same address loaded for no group or another one
// stays.
TEST_F(ImageLoaderTest, RemovingAGroupTakesItsPicturesOutOfBothCaches) {
    const std::string red = url("/img/red.png");
    std::vector<ImageLoadResult> results;
    // The two task-1 slots differ only in decode size (0 and 2). The memory count of 4 shows that
    // each of the four slots got its own memory entry for the same address.
    const auto slotOf = [](const std::string& group, int width) {
        auto slot = std::make_shared<ImageSlot>();
        slot->setCacheGroup(group);
        slot->setDecodePixelSize(width, width);
        return slot;
    };
    const std::vector<std::shared_ptr<ImageSlot>> slots = {slotOf("task-1", 0), slotOf("task-1", 2),
                                                           slotOf("", 0), slotOf("task-2", 0)};
    for (const auto& slot : slots) {
        load(slot, red, results);
    }
    ASSERT_TRUE(runUntil([&] { return results.size() == slots.size(); }));
    ASSERT_EQ(loader_->memoryCache().count(), 4u);
    std::vector<ImageLoadResult> held;
    auto waiting = slotOf("task-1", 0);
    // A task-1 load held at the server, so removeGroup meets it still running.
    load(waiting, url("/held/grouped.png"), held);
    ASSERT_TRUE(runUntilServer([] { return hits("/held/grouped.png") == 1; }));

    bool removed = false;
    // Memory entries go at once (4 to 2, both task-1 ones), while the disk removal finishes later
    // and signals through the callback.
    loader_->removeGroup("task-1", [&] { removed = true; });
    EXPECT_EQ(loader_->memoryCache().count(), 2u);
    ASSERT_TRUE(runUntil([&] { return removed; }));
    EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(red, "task-1")));
    EXPECT_TRUE(std::filesystem::exists(loader_->diskPath(red)));
    EXPECT_TRUE(std::filesystem::exists(loader_->diskPath(red, "task-2")));
    // The held download is released after the group is gone. The test expects no completion and no
    // file under task-1.
    PictureServer::shared().release("/held/grouped.png");
    ASSERT_TRUE(PictureServer::shared().waitServed("/held/grouped.png"));
    settle();
    EXPECT_TRUE(held.empty());
    EXPECT_FALSE(std::filesystem::exists(loader_->diskPath(url("/held/grouped.png"), "task-1")));

    auto again = slotOf("task-1", 0);
    // Loading the address into task-1 again goes to the network, since the group's disk entry was
    // removed.
    load(again, red, results);
    ASSERT_TRUE(runUntil([&] { return results.size() == slots.size() + 1; }));
    EXPECT_EQ(results.back().cacheType, ImageCacheType::none);
}

// A transport that holds every request until the test answers it, and names the addresses it was
// asked for.
class HeldLoader {
  public:
    // hold() is the only answer set up, so every request stays pending until answer() releases it.
    HeldLoader() { loader->answerOthers(platform::testing::ScriptedAnswer::hold()); }
    // Lists addresses in the order the transport recorded them; the tests read index 0 as the
    // first download started.
    std::vector<std::string> started() const {
        std::vector<std::string> urls;
        for (const auto& request : loader->requests()) {
            urls.push_back(request.url);
        }
        return urls;
    }
    // Answers the held request for `url` with a small picture.
    void answer(const std::string& url) {
        // An ASSERT in a void helper ends only this helper on failure; the streamed message names
        // the address that release() refused.
        ASSERT_TRUE(loader->release(
            url, platform::testing::ScriptedAnswer::respond(200, solidPng(fixtures::kGreen), "image/png")))
            << url;
    }
    std::shared_ptr<platform::testing::ScriptedUrlLoader> loader =
        std::make_shared<platform::testing::ScriptedUrlLoader>();
};

// A tag's covers do not all download at once: a few run, the rest wait, and the newest waiting
// load starts first when one ends.
TEST_F(ImageLoaderTest, BoundsTheDownloadsRunningAtOnceAndStartsTheNewestWaitingFirst) {
    // The scripted transport is installed, the platform reinstalled and the loader recreated,
    // replacing the one SetUp made. The .invalid addresses are therefore only ever seen by the
    // scripted transport.
    auto held = std::make_shared<HeldLoader>();
    platform_.services.urlLoader = held->loader;
    platform_.install();
    loader_ = ImageLoader::create();
    constexpr int kCovers = 12;
    std::vector<std::shared_ptr<ImageSlot>> slots;
    std::vector<ImageLoadResult> results;
    for (int i = 0; i < kCovers; ++i) {
        slots.push_back(std::make_shared<ImageSlot>());
        load(slots.back(), "http://covers.invalid/" + std::to_string(i) + ".png", results);
    }
    // The disk look-ups run off the main queue; give every load the time to reach the network.
    // (A bounded wait for something that must not happen: no event marks its absence.)
    platform_.mainQueue->runUntil([&] { return held->started().size() >= kCovers; }, 300ms);
    // Whatever started within the wait is taken as the running set; the test accepts a bound of 4
    // to 6.
    const auto running = held->started();
    ASSERT_LE(running.size(), 6u);
    ASSERT_GE(running.size(), 4u);

    // Ending one download frees one place. The next to start must be cover 11, the last one
    // queued, not the oldest waiting.
    held->answer(running.front());
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return held->started().size() == running.size() + 1; }));
    EXPECT_EQ(held->started().back(), "http://covers.invalid/" + std::to_string(kCovers - 1) + ".png");

    // A waiting load that is cancelled never starts; the others all end.
    loader_->cancel(*slots[running.size()]);
    // Trace with 5 running: covers 0 to 4 and then 11 have started, slot 5 is cancelled, and 6 to
    // 10 start as others end. Each turn answers the next started address in order and waits for
    // its completion, until 11 of the 12 loads have finished.
    for (std::size_t answered = 1; results.size() < kCovers - 1; ++answered) {
        ASSERT_TRUE(runUntil([&] { return held->started().size() > answered; })) << answered;
        held->answer(held->started()[answered]);
        ASSERT_TRUE(runUntil([&] { return results.size() == answered + 1; }));
    }
    const auto all = held->started();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kCovers - 1));
    // The cancelled cover's address never reached the transport.
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "http://covers.invalid/" + std::to_string(running.size()) + ".png"),
              0);
}

// A memory warning empties the memory cache.
TEST_F(ImageLoaderTest, AMemoryWarningEmptiesTheMemoryCache) {
    std::vector<ImageLoadResult> results;
    auto slot = std::make_shared<ImageSlot>();
    load(slot, url("/img/blue.png"), results);
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    ASSERT_EQ(loader_->memoryCache().count(), 1u);
    // The warning goes through the notification center. Running the main queue until idle lets any
    // work it posts finish before the count is checked.
    platform_.services.notificationCenter->post(platform::notifications::kDidReceiveMemoryWarning);
    platform_.mainQueue->runUntilIdle();
    EXPECT_EQ(loader_->memoryCache().count(), 0u);
}

TEST(ImageMemoryCache, DropsTheLeastRecentlyUsedPastItsByteCapacity) {
    platform::ImageMemoryCache cache(1000);
    const Image picture(fixtures::solid(10, 10, fixtures::kRed));  // 300 bytes of pixels
    EXPECT_EQ(platform::ImageMemoryCache::costOf(picture), 300u);
    // Trace at capacity 1000: a, b and c give 900 bytes. find moves a to most recent, so the order
    // from oldest is b, c, a. Adding d would make 1200, so b is dropped, leaving c, a, d at 900.
    cache.insert("a", picture);
    cache.insert("b", picture);
    cache.insert("c", picture);
    EXPECT_TRUE(cache.find("a"));  // a is now the most recent; b the least
    cache.insert("d", picture);
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("a") && cache.contains("c") && cache.contains("d"));
    EXPECT_EQ(cache.totalBytes(), 900u);

    // Replacing a makes it most recent (c, d, a) at 300 + 300 + 600 = 1200, over 1000, so the
    // oldest, c, goes.
    cache.insert("a", Image(fixtures::solid(10, 20, fixtures::kRed)));  // replaced: 600 bytes
    EXPECT_EQ(cache.totalBytes(), 600u + 300u) << "c was dropped to make room";
    EXPECT_FALSE(cache.contains("c"));

    // An entry larger than the whole capacity is refused without evicting anything, so a stays.
    cache.insert("huge", Image(fixtures::solid(20, 20, fixtures::kRed)));  // 1200 bytes: never kept
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_TRUE(cache.contains("a"));
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalBytes(), 0u);
}

}  // namespace
