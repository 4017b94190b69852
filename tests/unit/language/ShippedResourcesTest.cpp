/*
 * Checks the checked-in resources rather than generated files. The shipped language table must
 * list each code once, include en, zh-CN, zh-TW and ar, and put English first. Every listed
 * language's string table must hold exactly the English table's keys with non-empty texts. Each
 * test resets the shared display manager and installs a test platform rooted at the source
 * resources, so the device language a test sets decides the first choice.
 */
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LumoraBuildPaths.h"
#include "Pictavo/Managers/LXDisplayManager.h"
#include "Platform/SharedInstance.h"
#include "Platform/testing/TestPlatform.h"

namespace {

using nlohmann::json;
using pictavo::LXDisplayManager;

// Each byte at or above 0x80 belongs to a multi-byte UTF-8 character, so an all-ASCII value in a
// non-Latin language is taken as copied English.
bool hasNonAscii(const std::string& text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

class ShippedResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SharedInstance<LXDisplayManager>::reset();
        platform.install();
    }
    void TearDown() override { platform::SharedInstance<LXDisplayManager>::reset(); }

    // On a missing folder or unreadable table the failure is recorded and an empty object
    // returned, so the caller's checks go on and report the missing keys.
    json stringTable(const std::string& folder) {
        const auto bundle = platform.services.mainBundle->languageBundle(folder);
        if (!bundle) {
            ADD_FAILURE() << "no folder " << folder << ".lproj";
            return json::object();
        }
        auto table = bundle->jsonResource("Localizable.json");
        if (!table || !table->is_object()) {
            ADD_FAILURE() << folder << ".lproj has no readable string table";
            return json::object();
        }
        return *table;
    }

    // The bundle directory is the source resources folder, not a temporary one.
    platform::testing::TestPlatform platform{std::filesystem::path(LUMORA_SOURCE_DIR) / "Pictavo/Resources"};
};

TEST_F(ShippedResourcesTest, EveryListedLanguageHasACompleteStringTable) {
    const auto& languages = LXDisplayManager::shareInsance().languages();
    // A code listed twice fails on the second insert.
    std::set<std::string> abbs;
    for (const auto& language : languages) {
        EXPECT_TRUE(abbs.insert(language.abb).second) << "listed twice: " << language.abb;
    }
    for (const char* required : {"en", "zh-CN", "zh-TW", "ar"}) {
        EXPECT_TRUE(abbs.count(required)) << "not listed: " << required;
    }
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages.front().abb, "en") << "English leads the list";

    const json english = stringTable("en");
    ASSERT_FALSE(english.empty());
    // The English table translates a text into itself, except where the key itself is misspelt or
    // lacks the space before what the code appends to it: the key stays (the code looks it up), the
    // English reader sees the right text.
    const std::map<std::string, std::string> correctedKeys = {{"Cancle", "Cancel"},
                                                              {"New Version", "New Version "}};
    for (const auto& [key, value] : english.items()) {
        const auto corrected = correctedKeys.find(key);
        EXPECT_EQ(value, corrected == correctedKeys.end() ? key : corrected->second) << key;
    }
    for (const char* text : {"AI Design", "My Board", "More", "Network error. Please try again.",
                             "Network error, please try again.", "Data error. Try again please.",
                             "Loading...", "Continue", "Retry"}) {
        EXPECT_TRUE(english.contains(text)) << text;
    }

    // Scripts other than the Latin one: an untranslated (copied English) value shows up as ASCII.
    const std::set<std::string> nonLatin = {"zh-CN", "zh-TW", "ja", "ar", "ko", "ru", "th", "ur", "hi"};
    // Folders come from languageFolderName, so zh-CN is checked in zh-Hans.lproj.
    for (const auto& language : languages) {
        const auto folder = LXDisplayManager::languageFolderName(language.abb);
        SCOPED_TRACE(folder);
        const json table = stringTable(folder);
        for (const auto& [key, value] : english.items()) {
            const auto it = table.find(key);
            // Stops this language at the first missing key, since its later checks would read the
            // end iterator.
            ASSERT_NE(it, table.end()) << "missing: " << key;
            ASSERT_TRUE(it->is_string()) << key;
            EXPECT_FALSE(it->get<std::string>().empty()) << key;
            if (nonLatin.count(language.abb)) {
                EXPECT_TRUE(hasNonAscii(it->get<std::string>())) << key << " -> " << it->dump();
            }
        }
        // The other direction: no key exists only in a translation.
        for (const auto& [key, value] : table.items()) {
            EXPECT_TRUE(english.contains(key)) << "not in the English table: " << key;
        }
    }
}

TEST_F(ShippedResourcesTest, ShippedArabicIsRightToLeftAndTranslated) {
    // ar-EG reduces to ar, so the first lookup picks the shipped Arabic.
    platform.device->languages = {"ar-EG"};
    auto& manager = LXDisplayManager::shareInsance();
    EXPECT_EQ(manager.displayLanguage().abb, "ar");
    EXPECT_EQ(pictavo::LXLocalizedString("Retry"), "إعادة المحاولة");
    EXPECT_TRUE(manager.isRightToLeft());
}

TEST_F(ShippedResourcesTest, ShippedSimplifiedChineseIsFoundFromTheDeviceLanguage) {
    // zh-Hans-CN reduces to zh-CN, whose strings are in zh-Hans.lproj.
    platform.device->languages = {"zh-Hans-CN"};
    EXPECT_EQ(LXDisplayManager::shareInsance().displayLanguage().abb, "zh-CN");
    EXPECT_EQ(pictavo::LXLocalizedString("More"), "更多");
    EXPECT_FALSE(LXDisplayManager::shareInsance().isRightToLeft());
}

}  // namespace
