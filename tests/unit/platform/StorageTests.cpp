/*
 * Tests storage on TestPlatform's temporary root folder. FileUserDefaults keeps values in memory
 * and writes them only on synchronize, converts stored values on typed reads, and sets a damaged
 * file aside instead of overwriting it; setAsideDamagedFile names the aside copy with the
 * installed clock's time, and makeServices narrows permissions under the data folder. The keychain
 * and Bundle tests check owner-only item files and that resource names cannot leave the bundle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Console.h"
#include "Platform/DamagedFile.h"
#include "Platform/Storage.h"
#include "Platform/posix/PosixPlatform.h"
#include "Platform/testing/TestPlatform.h"

namespace {

namespace fs = std::filesystem;
using platform::FileUserDefaults;

class StorageTest : public ::testing::Test {
  protected:
    platform::testing::TestPlatform platform;
    fs::path file() const { return platform.root / "prefs.json"; }
};

TEST_F(StorageTest, DefaultsSurviveARestartOnlyAfterSynchronize) {
    {
        FileUserDefaults defaults(file());
        defaults.setBool("flag", true);
        defaults.setInteger("mode", 2);
        defaults.setString("name", "x");
        ASSERT_TRUE(defaults.synchronize());
        // Set after the last synchronize, so destroying the object at the brace loses it.
        defaults.setString("unsaved", "y");
    }
    FileUserDefaults reread(file());
    EXPECT_TRUE(reread.boolForKey("flag"));
    EXPECT_EQ(reread.integerForKey("mode"), 2);
    EXPECT_EQ(reread.stringForKey("name"), "x");
    EXPECT_FALSE(reread.objectForKey("unsaved").has_value());
    // The write leaves no temporary file next to the store.
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

// Several threads (the analytics queue, the main thread) write one store at once: every write
// succeeds, no temporary file is left, and the file ends with every thread's last value.
TEST_F(StorageTest, ConcurrentSynchronizeKeepsEveryWriteAndTheLastValues) {
    FileUserDefaults defaults(file());
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Each thread has a key of its own, so the last value in the file must be 150 for
            // every key, whatever order the writes landed in.
            const std::string key = "writer" + std::to_string(t);
            for (int round = 1; round <= kRounds; ++round) {
                defaults.setInteger(key, round);
                if (!defaults.synchronize()) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "writer " << t;
    }
    FileUserDefaults reread(file());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(reread.integerForKey("writer" + std::to_string(t)), kRounds) << "writer " << t;
    }
    // No file with a prefs.json. prefix may remain after the concurrent writes.
    for (const auto& entry : fs::directory_iterator(platform.root)) {
        EXPECT_EQ(entry.path().filename().string().find("prefs.json."), std::string::npos) << entry.path();
    }
}

TEST_F(StorageTest, TypedReadsConvertLikeThePlatform) {
    FileUserDefaults d;
    d.setObject("s1", "YES");
    d.setObject("s2", "7");
    d.setObject("d", 2.9);
    d.setObject("arr", nlohmann::json::array({1}));
    // "YES" reads as true, "7" as 7, 2.9 is cut to 2, an array is not a bool, a missing key reads
    // 0, and a number is not a string.
    EXPECT_TRUE(d.boolForKey("s1"));
    EXPECT_EQ(d.integerForKey("s2"), 7);
    EXPECT_EQ(d.integerForKey("d"), 2);
    EXPECT_FALSE(d.boolForKey("arr"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.stringForKey("d").has_value());
}

// A defaults file may hold any number (found by the launch-files fuzz target: 1e308 under the server
// mode key was converted to an integer out of range at launch). Doubles beyond the integer range read
// as its ends, the fraction is dropped toward zero.
TEST_F(StorageTest, IntegerReadsOfHugeDoublesArePinnedToTheRange) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // 9.3e18 lies past the largest long long, about 9.22e18, so it is pinned; 9.2e18 fits and
    // reads exactly; -2.9 drops its fraction toward zero to -2.
    const std::vector<std::pair<double, long long>> cases = {{1e308, kMax},  {-1e308, kMin},
                                                             {9.3e18, kMax}, {-9.3e18, kMin},
                                                             {-2.9, -2},     {9.2e18, 9200000000000000000LL}};
    FileUserDefaults d;
    for (const auto& [stored, expected] : cases) {
        d.setObject("n", stored);
        EXPECT_EQ(d.integerForKey("n"), expected) << stored;
    }
}

TEST_F(StorageTest, ACorruptDefaultsFileIsSetAsideNotOverwritten) {
    // Console echo is off and its buffer cleared, so the final contains check sees only this
    // test's messages.
    platform::Console::shared().setEcho(false);
    platform::Console::shared().clear();
    // Three kinds of damage: JSON cut off mid-value, valid JSON that is not an object, and bytes
    // that are not text.
    for (const std::string& garbage :
         {std::string("{\"truncated\": tr"), std::string("[1,2,3]"), std::string("\x00\xff", 2)}) {
        { std::ofstream(file(), std::ios::binary) << garbage; }
        // Opening the damaged file leaves the store empty and moves the file to a
        // prefs.json.corrupt- name with its bytes unchanged, and a fresh synchronize then
        // succeeds.
        FileUserDefaults defaults(file());
        EXPECT_FALSE(defaults.objectForKey("truncated").has_value());
        EXPECT_FALSE(fs::exists(file()));
        bool keptAside = false;
        for (const auto& entry : fs::directory_iterator(platform.root)) {
            if (entry.path().filename().string().find("prefs.json.corrupt-") == 0 &&
                platform::readFile(entry.path()) == garbage) {
                keptAside = true;
            }
        }
        EXPECT_TRUE(keptAside);
        defaults.setBool("fresh", true);
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_TRUE(platform::Console::shared().contains("set aside"));
}

// The time in a set-aside name is the installed clock's, not the system's; SQLite's companion files
// go along with their database, and a second file set aside at the same time gets a name of its own.
TEST_F(StorageTest, ADamagedFileIsSetAsideUnderTheInjectedClocksTime) {
    // install makes the platform's clock the one setAsideDamagedFile reads, so the name carries
    // 1234567890 rather than the system time.
    platform.install();
    platform.clock->setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1234567890)));
    const fs::path store = platform.root / "store.db";
    for (const char* name : {"store.db", "store.db-wal"}) {
        std::ofstream(platform.root / name) << name;
    }
    const auto first = platform::setAsideDamagedFile(store);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.aside, platform.root / "store.db.corrupt-1234567890");
    EXPECT_EQ(platform::readFile(first.aside), "store.db");
    // The -wal companion moves with its database and keeps its suffix after the new name.
    EXPECT_EQ(platform::readFile(platform.root / "store.db.corrupt-1234567890-wal"), "store.db-wal");
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(fs::exists(platform.root / "store.db-wal"));

    std::ofstream(store) << "again";
    // A second damaged file set aside in the same second gets -1 appended instead of replacing the
    // first.
    EXPECT_EQ(platform::setAsideDamagedFile(store).aside, platform.root / "store.db.corrupt-1234567890-1");
}

TEST_F(StorageTest, KeychainItemsAreOwnerOnlyAndSurviveAWipeOfTheData) {
    platform.services.keychain->write("svc", "k", "secret");
    // reinstall wipes the application data, yet the keychain item is still read back.
    platform.reinstall();
    EXPECT_EQ(platform.services.keychain->read("svc", "k"), "secret");
    struct stat st {};
    bool found = false;
    for (const auto& entry : fs::directory_iterator(platform.keychainDir)) {
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        // Each item file must have no group or other permission bits.
        EXPECT_EQ(st.st_mode & 0077, 0u) << entry.path();
        found = true;
    }
    EXPECT_TRUE(found);
    // A lookup matches only the same service and key.
    EXPECT_FALSE(platform.services.keychain->read("svc", "other").has_value());
    EXPECT_FALSE(platform.services.keychain->read("other-service", "k").has_value());
}

// Everything under the data folder is the user's alone: a launch narrows what an older version or a
// library left open (without following links out of the folder), and files written afterwards, with
// the folders made for them, are private from the start.
TEST_F(StorageTest, TheDataFolderIsTheUsersAlone) {
    const fs::path data = platform.root / "data";
    const fs::path outside = platform.root / "outside.txt";
    fs::create_directories(data / "Library/Caches/images");
    std::ofstream(data / "Library/Caches/images/0123456789abcdef") << "a picture of the user";
    std::ofstream(outside) << "not the application's";
    // Loose modes go on the folder, a nested folder and a file inside it, plus one on a file
    // outside the data folder that the link below points at.
    for (const auto& [path, mode] :
         std::vector<std::pair<fs::path, mode_t>>{{data, 0755},
                                                  {data / "Library/Caches/images", 0777},
                                                  {data / "Library/Caches/images/0123456789abcdef", 0644},
                                                  {outside, 0644}}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    fs::create_symlink(outside, data / "Library/Caches/link");

    platform::posix::PlatformOptions options;
    options.dataDir = data;
    options.keychainDir = platform.root / "launch-keychain";
    options.resourcesDir = platform.bundleDir;
    // makeServices is what narrows the existing entries, and writeFileAtomically then has to
    // create new and deeper itself, private from the start.
    const auto services = platform::posix::makeServices(options, platform.mainQueue);
    ASSERT_TRUE(
        platform::writeFileAtomically(services.directories.caches / "new" / "deeper" / "file", "bytes"));

    const auto modeOf = [](const fs::path& path) {
        struct stat st {};
        // lstat examines the link itself rather than its target, so the outside file is never
        // counted.
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode;
    };
    int checked = 0;
    for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
        const mode_t mode = modeOf(it->path());
        // Links are skipped; their target outside the folder must keep its 0644, which is checked
        // at the end.
        if (S_ISLNK(mode)) {
            continue;
        }
        EXPECT_EQ(mode & 0077, 0u) << it->path();
        if (S_ISDIR(mode)) {
            // Folders must also keep the owner's full access, so narrowing never locks the user
            // out.
            EXPECT_EQ(mode & 0700, 0700u) << it->path();
        }
        ++checked;
    }
    // The walk must have reached at least eight entries, so the checks above cannot pass on an
    // almost empty tree.
    EXPECT_GE(checked, 8);
    EXPECT_EQ(modeOf(data) & 0777, 0700u);
    EXPECT_EQ(modeOf(outside) & 0777, 0644u);
}

TEST_F(StorageTest, BundleRefusesPathsOutsideItself) {
    { std::ofstream(platform.bundleDir / "a.json") << "{\"x\":1}"; }
    { std::ofstream(platform.root / "outside.json") << "{}"; }
    platform::Bundle bundle(platform.bundleDir);
    EXPECT_EQ((*bundle.jsonResource("a.json"))["x"], 1);
    // Refused names: a climb out with "..", an absolute path to a file outside, a system file, and
    // a path that enters a subfolder and climbs back past the bundle.
    for (const std::string& name : {std::string("../outside.json"), (platform.root / "outside.json").string(),
                                    std::string("/etc/hostname"), std::string("Images/../../outside.json")}) {
        EXPECT_FALSE(bundle.pathForResource(name).has_value()) << name;
        EXPECT_FALSE(bundle.readResource(name).has_value()) << name;
    }
    // Language bundles are held to the same rule, and a missing resource gives no value.
    EXPECT_FALSE(bundle.languageBundle("../bundle").has_value());
    EXPECT_FALSE(bundle.jsonResource("missing.json").has_value());
}

}  // namespace
