/*
 * Tests the display-language manager against a test platform whose bundle directory holds a
 * language table and per-language .lproj string tables. Each fixture test resets the shared
 * manager, writes the table, installs the platform and counts language-change notifications, so
 * the first use in a test builds a fresh manager from that test's files and stored defaults. Tests
 * set the device's preferred languages and the stored keys before touching the manager. They then
 * check the chosen language, which string table LXLocalizedString reads, the direction of attached
 * windows, what is persisted and how many notifications were posted. Free tests cover parsing
 * table entries and mapping device codes to language codes and folders.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXDisplayManager.h"
#include "Pictavo/Managers/LXLanguageBaseModel.h"
#include "Platform/SharedInstance.h"
#include "Platform/testing/TestPlatform.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pictavo::kLXDisplayLanguageChageNotification;
using pictavo::kMZDisplayLanguageKey;
using pictavo::kMZUserPhoneDisplayLanguageKey;
using pictavo::LXDisplayManager;
using pictavo::LXLanguageBaseModel;
using pictavo::LXLocalizedString;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One row of the language table: key is the table key the list is ordered by, abb is the code the
// manager matches and stores, and eng fills both the eng and org texts.
struct Language {
    std::string key;
    std::string abb;
    std::string eng;
    std::optional<std::string> folder;  // the .lproj folder to create, none when absent
};

// English, French, Traditional Chinese, Arabic and Urdu with their folders, and Japanese listed
// without one. There is no German entry.
const std::vector<Language> kLanguages = {
    {"01_en", "en", "English", "en"},
    {"02_fr", "fr", "French", "fr"},
    {"03_zh-TW", "zh-TW", "Traditional Chinese", "zh-Hant"},
    {"04_ja", "ja", "Japanese", std::nullopt},
    {"05_ar", "ar", "Arabic", "ar"},
    {"06_ur", "ur", "Urdu", "ur"},
};

class DisplayManagerTest : public ::testing::Test {
  protected:
    // The manager is reset before the files are written and the platform is installed, so no
    // instance built from an earlier state survives into the test; the observer only increments
    // posted.
    void SetUp() override {
        platform::SharedInstance<LXDisplayManager>::reset();
        writeLanguages(kLanguages);
        platform.install();
        observation = platform.services.notificationCenter->addObserver(
            kLXDisplayLanguageChageNotification, [this](const platform::Notification&) { ++posted; });
    }
    // The observation is dropped first so no notification reaches the lambda that captures this,
    // then the manager is reset so the next test starts without it.
    void TearDown() override {
        observation.reset();
        platform::SharedInstance<LXDisplayManager>::reset();
    }

    // Writes the table and, for every language with a folder, a string table that translates
    // "Hello" as "<abb>:Hello".
    void writeLanguages(const std::vector<Language>& languages) {
        // Rows are keyed by their sort key; org repeats eng because these tests only read abb and
        // eng.
        json table = json::object();
        for (const auto& language : languages) {
            table[language.key] = {{"eng", language.eng}, {"org", language.eng}, {"abb", language.abb}};
            // A row without a folder is still listed but gets no string table, which the Japanese
            // tests rely on.
            if (language.folder) {
                writeFile(platform.bundleDir / (*language.folder + ".lproj") / "Localizable.json",
                          json{{"Hello", language.abb + ":Hello"}}.dump());
            }
        }
        writeFile(platform.bundleDir / "DisplayLanguage.json", table.dump());
    }

    // Replaces the whole preferred-language list; the tests put the deciding language first.
    void setDevice(std::vector<std::string> languages) { platform.device->languages = std::move(languages); }
    void store(const char* key, const std::string& value) {
        platform.services.userDefaults->setString(key, value);
    }
    // Reads the current process's defaults without a restart, so unsaved values are seen too.
    std::optional<std::string> stored(const char* key) const {
        return platform.services.userDefaults->stringForKey(key);
    }
    // What a fresh process reads back from disk.
    std::optional<std::string> storedOnDisk(const char* key) {
        // The restart drops what is held in memory, so only a persisted value comes back.
        platform.restart();
        return platform.services.userDefaults->stringForKey(key);
    }

    // Every test reaches the shared instance here or through LXLocalizedString; the first such
    // call after a reset is where the initial language is chosen.
    LXDisplayManager& manager() { return LXDisplayManager::shareInsance(); }
    std::shared_ptr<platform::ui::Window> makeWindow() {
        // A phone-sized window on the main queue, used to see the direction the manager applies.
        return platform::ui::Window::create(platform.mainQueue, {390, 844}, {});
    }

    platform::testing::TestPlatform platform;
    std::unique_ptr<platform::NotificationCenter::Observation> observation;
    // Number of change notifications since SetUp; tests compare it to 0 or 1.
    int posted = 0;
};

// fromJson needs the three texts eng, org and abb; orvel stays empty and mlnlSupported false when
// absent.
TEST(LanguageBaseModelTest, BuildsFromEntriesWithTheRequiredTexts) {
    const auto full = LXLanguageBaseModel::fromJson(
        json{{"eng", "Arabic"}, {"org", "العربية"}, {"abb", "ar"}, {"orvel", "ara"}, {"mlnlSupported", 1}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->eng, "Arabic");
    EXPECT_EQ(full->org, "العربية");
    EXPECT_EQ(full->abb, "ar");
    EXPECT_EQ(full->orvel, "ara");
    EXPECT_TRUE(full->mlnlSupported);

    const auto minimal =
        LXLanguageBaseModel::fromJson(json{{"eng", "English"}, {"org", "English"}, {"abb", "en"}});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->orvel, std::nullopt);
    EXPECT_FALSE(minimal->mlnlSupported);

    struct FlagCase {
        json value;
        bool expected;
    };
    // Booleans and numbers count by truth value, so 2.5 is true and 0 false, while the text "1"
    // reads as false.
    for (const auto& c :
         std::vector<FlagCase>{{true, true}, {false, false}, {0, false}, {2.5, true}, {"1", false}}) {
        const auto model = LXLanguageBaseModel::fromJson(
            json{{"eng", "English"}, {"org", "English"}, {"abb", "en"}, {"mlnlSupported", c.value}});
        ASSERT_TRUE(model);
        EXPECT_EQ(model->mlnlSupported, c.expected) << c.value.dump();
    }
}

// Each required key is in turn removed or replaced by a number; either way no model results, and
// neither an array nor a bare text makes a model.
TEST(LanguageBaseModelTest, SkipsEntriesMissingARequiredText) {
    const json complete = {{"eng", "French"}, {"org", "Français"}, {"abb", "fr"}};
    for (const char* key : {"eng", "org", "abb"}) {
        json missing = complete;
        missing.erase(key);
        EXPECT_FALSE(LXLanguageBaseModel::fromJson(missing)) << "without " << key;
        json wrongType = complete;
        wrongType[key] = 7;
        EXPECT_FALSE(LXLanguageBaseModel::fromJson(wrongType)) << key << " not a text";
    }
    EXPECT_FALSE(LXLanguageBaseModel::fromJson(json::array({"fr"})));
    EXPECT_FALSE(LXLanguageBaseModel::fromJson(json("fr")));
}

TEST(LanguageCodeTest, DeviceLanguageCodesAndFolders) {
    // The region is dropped except for Chinese scripts: zh-Hans gives zh-CN and zh-Hant gives
    // zh-TW whatever the region, while zh-HK without a script gives plain zh; an empty code stays
    // empty.
    const std::vector<std::pair<std::string, std::string>> codes = {
        {"en-GB", "en"},         {"en", "en"},
        {"zh-Hans-CN", "zh-CN"}, {"zh-Hans", "zh-CN"},
        {"zh-Hant-TW", "zh-TW"}, {"zh-Hant-HK", "zh-TW"},
        {"zh-HK", "zh"},         {"pt-BR", "pt"},
        {"ar-SA", "ar"},         {"", ""},
    };
    for (const auto& [preferred, code] : codes) {
        EXPECT_EQ(LXDisplayManager::deviceLanguageCode(preferred), code) << preferred;
    }
    // Only the Chinese codes and vi are renamed, e.g. zh-TW is read from zh-Hant.lproj; other
    // codes are their own folder.
    const std::vector<std::pair<std::string, std::string>> folders = {
        {"zh-CN", "zh-Hans"}, {"zh-TW", "zh-Hant"}, {"vi", "vi-VN"}, {"en", "en"}, {"ar", "ar"}, {"zh", "zh"},
    };
    for (const auto& [abb, folder] : folders) {
        EXPECT_EQ(LXDisplayManager::languageFolderName(abb), folder) << abb;
    }
}

// Entries come out in key order, so "10_d" follows "03_c"; the row missing org and the row that is
// only text are left out.
TEST_F(DisplayManagerTest, ListIsOrderedByTableKeysAndSkipsBadEntries) {
    const json table = {
        {"03_c", {{"eng", "C"}, {"org", "C"}, {"abb", "c"}}},
        {"01_a", {{"eng", "A"}, {"org", "A"}, {"abb", "a"}}},
        {"02_broken", {{"eng", "B"}, {"abb", "b"}}},
        {"02_text", "not an entry"},
        {"10_d", {{"eng", "D"}, {"org", "D"}, {"abb", "d"}}},
    };
    // Overwrites the table SetUp wrote; the manager has not been built yet, so it reads this one.
    writeFile(platform.bundleDir / "DisplayLanguage.json", table.dump());
    std::vector<std::string> abbs;
    for (const auto& language : manager().languages()) {
        abbs.push_back(language.abb);
    }
    EXPECT_EQ(abbs, (std::vector<std::string>{"a", "c", "d"}));
}

// A missing file, broken JSON and a top-level array all give an empty list, and the stored "fr" is
// then unlisted, so the default language is shown.
TEST_F(DisplayManagerTest, MissingOrUnreadableTableGivesNoLanguagesAndEnglish) {
    for (const auto& contents :
         std::vector<std::optional<std::string>>{std::nullopt, "{not json", "[1, 2]"}) {
        // Each round needs a new manager so the file is read again.
        platform::SharedInstance<LXDisplayManager>::reset();
        fs::remove(platform.bundleDir / "DisplayLanguage.json");
        if (contents) {
            writeFile(platform.bundleDir / "DisplayLanguage.json", *contents);
        }
        store(kMZDisplayLanguageKey, "fr");
        EXPECT_TRUE(manager().languages().empty());
        EXPECT_EQ(manager().displayLanguage(), LXLanguageBaseModel::defaultLanguage());
    }
}

// No stored keys, so this is a first launch: en-GB reduces to en, both keys are stored, and
// choosing a first language posts nothing.
TEST_F(DisplayManagerTest, FirstLaunchOnBritishEnglishChoosesAndRemembersEnglish) {
    setDevice({"en-GB", "fr-FR"});
    EXPECT_EQ(manager().displayLanguage().abb, "en");
    EXPECT_EQ(manager().displayLanguage().eng, "English");
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(storedOnDisk(kMZDisplayLanguageKey), "en");
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "en");
}

// zh-Hant-TW reduces to zh-TW, and the strings load from zh-Hant.lproj through languageFolderName.
TEST_F(DisplayManagerTest, FirstLaunchOnTraditionalChineseUsesTheZhHantFolder) {
    setDevice({"zh-Hant-TW"});
    EXPECT_EQ(manager().displayLanguage().abb, "zh-TW");
    const auto bundle = manager().bundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->root().filename(), "zh-Hant.lproj");
    EXPECT_EQ(LXLocalizedString("Hello"), "zh-TW:Hello");
    EXPECT_FALSE(manager().isRightToLeft());
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "zh-TW");
    EXPECT_EQ(posted, 0);
}

// The first check on an installation: the device language, or the stored choice unless either is
// right-to-left; an unlisted choice falls back to English. Nothing is switched or announced.
TEST_F(DisplayManagerTest, FirstCheckChoosesBetweenDeviceAndStoredChoice) {
    struct Case {
        std::string device;
        std::optional<std::string> storedChoice;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"fr-FR", "ar", "fr"},  // a stored right-to-left choice yields to the device
        {"fr-FR", "ur", "fr"},
        {"ar-SA", "fr", "ar"},  // a right-to-left device wins over the stored choice
        {"fr-FR", "zh-TW", "zh-TW"},
        {"fr-FR", std::nullopt, "fr"},
        {"de-DE", std::nullopt, "en"},  // not listed
        {"fr-FR", "de", "en"},          // stored choice not listed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + " / " + c.storedChoice.value_or("none"));
        platform::SharedInstance<LXDisplayManager>::reset();
        // Reinstalling clears the stored defaults, so every case is a first check.
        platform.reinstall();
        setDevice({c.device});
        if (c.storedChoice) {
            store(kMZDisplayLanguageKey, *c.storedChoice);
        }
        const auto returned = manager().updateUserDisplayLanguage();
        EXPECT_EQ(returned.abb, c.expected);
        EXPECT_EQ(storedOnDisk(kMZDisplayLanguageKey), c.expected);
        // The device code is stored whatever is chosen, e.g. "de-DE" stores "de" while English is
        // shown.
        EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), LXDisplayManager::deviceLanguageCode(c.device));
        EXPECT_EQ(manager().displayLanguage().abb, c.expected);
        EXPECT_EQ(posted, 0);
    }
}

// With no preferred language neither key is written, not even by the later displayLanguage read.
TEST_F(DisplayManagerTest, EmptyPreferredLanguagesGiveEnglishAndStoreNothing) {
    setDevice({});
    EXPECT_EQ(manager().updateUserDisplayLanguage(), LXLanguageBaseModel::defaultLanguage());
    EXPECT_EQ(stored(kMZDisplayLanguageKey), std::nullopt);
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), std::nullopt);
    EXPECT_EQ(manager().displayLanguage(), LXLanguageBaseModel::defaultLanguage());
    EXPECT_EQ(stored(kMZDisplayLanguageKey), std::nullopt);
}

TEST_F(DisplayManagerTest, DeviceLanguageChangeSwitchesAndAnnouncesOnce) {
    // The stored device code matches the stored choice, so the first lookup switches nothing.
    store(kMZUserPhoneDisplayLanguageKey, "en");
    store(kMZDisplayLanguageKey, "en");
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");

    // fr-CA reduces to fr, which differs from the stored device code en, so the next check
    // switches, announces once and stores both keys.
    setDevice({"fr-CA"});
    EXPECT_EQ(manager().updateUserDisplayLanguage().abb, "fr");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(manager().displayLanguage().abb, "fr");
    EXPECT_EQ(LXLocalizedString("Hello"), "fr:Hello");
    // A key missing from the French table comes back unchanged.
    EXPECT_EQ(LXLocalizedString("Goodbye"), "Goodbye");
    EXPECT_EQ(storedOnDisk(kMZDisplayLanguageKey), "fr");
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "fr");

    // The next launch on the same device language changes nothing and returns the default.
    EXPECT_EQ(manager().updateUserDisplayLanguage(), LXLanguageBaseModel::defaultLanguage());
    EXPECT_EQ(manager().displayLanguage().abb, "fr");
    EXPECT_EQ(posted, 1);
}

// The device code changed from de to fr, but fr is already the choice, so only the device code is
// updated and nothing is announced.
TEST_F(DisplayManagerTest, ChangeToTheCurrentLanguageIsNotAnnounced) {
    store(kMZUserPhoneDisplayLanguageKey, "de");
    store(kMZDisplayLanguageKey, "fr");
    setDevice({"fr-FR"});
    EXPECT_EQ(manager().updateUserDisplayLanguage().abb, "fr");
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "fr");
}

// With a stored device code but no choice, the first read runs the check that switches to fr, and
// that switch is announced.
TEST_F(DisplayManagerTest, ChangeOnFirstReadWithoutStoredChoice) {
    // The language is read for the first time while the check is switching it.
    store(kMZUserPhoneDisplayLanguageKey, "en");
    setDevice({"fr-FR"});
    EXPECT_EQ(manager().displayLanguage().abb, "fr");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(LXLocalizedString("Hello"), "fr:Hello");
    EXPECT_EQ(stored(kMZDisplayLanguageKey), "fr");
}

// German is unlisted, so the manager falls back to English: the attached window turns
// left-to-right, one notification is posted, and the device code de is kept.
TEST_F(DisplayManagerTest, ArabicToUnlistedGermanFallsBackToEnglishLeftToRight) {
    store(kMZUserPhoneDisplayLanguageKey, "ar");
    store(kMZDisplayLanguageKey, "ar");
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");
    EXPECT_TRUE(manager().isRightToLeft());
    const auto window = makeWindow();
    manager().attachWindow(window);
    EXPECT_TRUE(window->rightToLeft());

    setDevice({"de-DE"});
    const auto returned = manager().updateUserDisplayLanguage();
    EXPECT_EQ(returned.abb, "en");
    EXPECT_EQ(returned.eng, "English");
    EXPECT_EQ(manager().displayLanguage().abb, "en");
    EXPECT_FALSE(manager().isRightToLeft());
    EXPECT_FALSE(window->rightToLeft());
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "de");
    EXPECT_EQ(storedOnDisk(kMZDisplayLanguageKey), "en");
}

// Without an English row the fallback is an empty model, the stored choice is removed, and nothing
// is posted.
TEST_F(DisplayManagerTest, ArabicToUnlistedGermanWithoutEnglishTakesAnEmptyLanguage) {
    writeLanguages({{"01_fr", "fr", "French", "fr"}, {"02_ar", "ar", "Arabic", "ar"}});
    store(kMZUserPhoneDisplayLanguageKey, "ar");
    store(kMZDisplayLanguageKey, "ar");
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");

    setDevice({"de-DE"});
    EXPECT_EQ(manager().updateUserDisplayLanguage(), LXLanguageBaseModel{});
    EXPECT_EQ(manager().displayLanguage(), LXLanguageBaseModel{});
    EXPECT_EQ(stored(kMZDisplayLanguageKey), std::nullopt);
    // There is no folder for an empty code, so the bundle and direction stay.
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");
    EXPECT_TRUE(manager().isRightToLeft());
    EXPECT_EQ(posted, 0);
}

// The same device change from Urdu leaves the choice, direction and strings as they were; only the
// device code de is stored.
TEST_F(DisplayManagerTest, UrduToUnlistedGermanChangesNothing) {
    store(kMZUserPhoneDisplayLanguageKey, "ur");
    store(kMZDisplayLanguageKey, "ur");
    EXPECT_EQ(LXLocalizedString("Hello"), "ur:Hello");
    EXPECT_TRUE(manager().isRightToLeft());

    setDevice({"de-DE"});
    EXPECT_EQ(manager().updateUserDisplayLanguage(), LXLanguageBaseModel::defaultLanguage());
    EXPECT_EQ(manager().displayLanguage().abb, "ur");
    EXPECT_TRUE(manager().isRightToLeft());
    EXPECT_EQ(LXLocalizedString("Hello"), "ur:Hello");
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(stored(kMZDisplayLanguageKey), "ur");
    EXPECT_EQ(stored(kMZUserPhoneDisplayLanguageKey), "de");
}

// Japanese is chosen and stored, but with no ja folder the Arabic bundle and right-to-left
// direction stay, and nothing is posted.
TEST_F(DisplayManagerTest, LanguageWithoutFolderKeepsBundleAndIsNotAnnounced) {
    store(kMZUserPhoneDisplayLanguageKey, "ar");
    store(kMZDisplayLanguageKey, "ar");
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");

    setDevice({"ja-JP"});
    EXPECT_EQ(manager().updateUserDisplayLanguage().abb, "ja");
    EXPECT_EQ(manager().displayLanguage().abb, "ja");
    EXPECT_EQ(stored(kMZDisplayLanguageKey), "ja");
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");
    EXPECT_TRUE(manager().isRightToLeft());
    EXPECT_EQ(posted, 0);
}

TEST_F(DisplayManagerTest, StoredChoiceWithoutFolderUsesTheMainBundleOnFirstUse) {
    store(kMZUserPhoneDisplayLanguageKey, "ja");
    store(kMZDisplayLanguageKey, "ja");
    writeFile(platform.bundleDir / "Localizable.json", json{{"Hello", "main:Hello"}}.dump());
    EXPECT_EQ(manager().displayLanguage().abb, "ja");
    const auto bundle = manager().bundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->root(), platform.bundleDir);
    EXPECT_EQ(LXLocalizedString("Hello"), "main:Hello");
    EXPECT_FALSE(manager().isRightToLeft());
}

// An unlisted stored choice reads as English.
TEST_F(DisplayManagerTest, StoredChoiceNotListedReadsAsEnglish) {
    store(kMZDisplayLanguageKey, "de");
    EXPECT_EQ(manager().displayLanguage().abb, "en");
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");
}

// Attaching before any lookup leaves the window left-to-right; the first LXLocalizedString loads
// Arabic and turns attached windows right-to-left.
TEST_F(DisplayManagerTest, RightToLeftReachesAWindowAttachedBeforeTheFirstLookup) {
    store(kMZUserPhoneDisplayLanguageKey, "ar");
    store(kMZDisplayLanguageKey, "ar");
    const auto window = makeWindow();
    manager().attachWindow(window);
    EXPECT_FALSE(window->rightToLeft());
    EXPECT_EQ(LXLocalizedString("Hello"), "ar:Hello");
    EXPECT_TRUE(window->rightToLeft());

    // A window attached later gets the current direction at once.
    const auto second = makeWindow();
    manager().attachWindow(second);
    EXPECT_TRUE(second->rightToLeft());
}

TEST_F(DisplayManagerTest, ExplicitWritesNeitherSwitchNorAnnounce) {
    store(kMZDisplayLanguageKey, "en");
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");
    // Index 1 is French because the list follows the keys "01_en", "02_fr", and so on.
    const auto french = manager().languages().at(1);
    ASSERT_EQ(french.abb, "fr");
    // setDisplayLanguage only stores the choice; the bundle stays English and nothing is posted.
    manager().setDisplayLanguage(french);
    EXPECT_EQ(manager().displayLanguage().abb, "fr");
    EXPECT_EQ(storedOnDisk(kMZDisplayLanguageKey), "fr");
    EXPECT_EQ(LXLocalizedString("Hello"), "en:Hello");
    EXPECT_EQ(posted, 0);

    // setBundle swaps the string table alone, still without a notification.
    manager().setBundle(*platform.services.mainBundle->languageBundle("ur"));
    EXPECT_EQ(LXLocalizedString("Hello"), "ur:Hello");
    EXPECT_EQ(posted, 0);
}

}  // namespace
