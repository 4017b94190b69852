/*
 * Exercises the single account manager through the AppTest fixture's simulated platform. Each test
 * sets device, keychain or user-defaults state, asks the manager for a value, and checks both the
 * answer and what it stored. The identifier tests trace a fallback from the tracking-authorized
 * advertising identifier to the vendor identifier to a random UUID. They also check how a keychain
 * copy survives a reinstall and is copied back into user defaults with the bind flag set. The
 * other tests pin the one-day boundary of the user type, the once-only first-open record and
 * event, locale and language codes, and the stored market tier.
 */
#include "tests/support/AppTestFixture.h"

namespace pictavo::testing {
namespace {

using platform::TrackingStatus;

class AccountManagerTest : public AppTest {
  protected:
    // Reads what the manager persisted in the keychain under the same key the tests also check in
    // user defaults, so an assertion sees the stored copy rather than only the returned value.
    std::optional<std::string> keychainIdentifier() {
        return LXKeychainManager::shareInstance().stringForKey("IDFA_KeyChain_v1");
    }
    platform::UserDefaults& defaults() { return *platform.services.userDefaults; }
};

// On a fresh install with authorized tracking, the device's advertising identifier is returned,
// written to both stores, and the bind flag is set true.
TEST_F(AccountManagerTest, FreshInstallWithTrackingUsesTheAdvertisingIdentifierInBothStores) {
    platform.device->tracking = TrackingStatus::Authorized;
    const auto id = LXAccountManager::shareInstance().IDFA();
    EXPECT_EQ(id, "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    EXPECT_EQ(keychainIdentifier(), id);
    EXPECT_EQ(defaults().stringForKey("IDFA_KeyChain_v1"), id);
    EXPECT_TRUE(defaults().boolForKey("LXIDFABindKeyUserDefaultKey"));
}

TEST_F(AccountManagerTest, RefusedTrackingFallsBackToVendorThenRandomIdentifier) {
    platform.device->tracking = TrackingStatus::Denied;
    // Denied tracking yields the vendor identifier instead of the advertising one.
    EXPECT_EQ(LXAccountManager::shareInstance().IDFA(), "11111111-2222-3333-4444-555555555555");

    // A fresh device with no vendor identifier either: a random identifier.
    resetApplicationState();
    platform.reinstall();
    // Reinstall keeps the keychain, so the entry is removed here; otherwise the vendor identifier
    // stored by the first half would come back.
    platform.services.keychain->remove(LXAppSettings::shared().keychainService, "IDFA_KeyChain_v1");
    platform.device->vendorId.reset();
    // The UUID source is seeded with one value so the random fallback is predictable.
    platform.device->uuids = {"9E0C4A3B-57D8-4F1C-8E62-0D5B7A9C3F11"};
    EXPECT_EQ(LXAccountManager::shareInstance().IDFA(), "9E0C4A3B-57D8-4F1C-8E62-0D5B7A9C3F11");
}

TEST_F(AccountManagerTest, ReinstallKeepsTheIdentifierAndRebindsUserDefaults) {
    platform.device->tracking = TrackingStatus::Authorized;
    const auto first = LXAccountManager::shareInstance().IDFA();

    resetApplicationState();
    platform.reinstall();  // data wiped, keychain kept
    // A different advertising identifier after reinstall must not replace the keychain copy from
    // the first install.
    platform.device->advertisingId = "12345678-1234-1234-1234-123456789ABC";
    // Reinstall wiped user defaults, so the bind flag starts false and reading the identifier
    // rebinds it.
    EXPECT_FALSE(defaults().boolForKey("LXIDFABindKeyUserDefaultKey"));
    EXPECT_EQ(LXAccountManager::shareInstance().IDFA(), first);
    EXPECT_EQ(defaults().stringForKey("IDFA_KeyChain_v1"), first);
    EXPECT_TRUE(defaults().boolForKey("LXIDFABindKeyUserDefaultKey"));

    // And the copy in user defaults was written to disk.
    restartProcess();
    // Read after a restart, so this checks the rebound value reached disk rather than only memory.
    EXPECT_EQ(defaults().stringForKey("IDFA_KeyChain_v1"), first);
}

TEST_F(AccountManagerTest, IdentifierOnlyInUserDefaultsIsCopiedToTheKeychain) {
    defaults().setString("IDFA_KeyChain_v1", "FROM-DEFAULTS");
    // With the keychain empty, the user-defaults value is taken and copied into the keychain, yet
    // this path leaves the bind flag unset.
    EXPECT_EQ(LXAccountManager::shareInstance().IDFA(), "FROM-DEFAULTS");
    EXPECT_EQ(keychainIdentifier(), "FROM-DEFAULTS");
    EXPECT_FALSE(defaults().boolForKey("LXIDFABindKeyUserDefaultKey"));
}

TEST_F(AccountManagerTest, UserTypeTurnsOldAtExactlyOneDayAndStaysForTheProcess) {
    struct Case {
        double secondsAgo;
        const char* expected;
    };
    // 86399 seconds is still new and exactly 86400 is old, so a full day or more counts as old.
    for (const Case c : {Case{0, "new"}, Case{86399, "new"}, Case{86400, "old"}, Case{500000, "old"}}) {
        resetApplicationState();
        platform.install();
        const double now = platform.clock->secondsSinceReferenceDate();
        // First-open time is planted in the group defaults as seconds since the reference date, so
        // the manager reads it instead of recording now.
        setGroupDefault(now - c.secondsAgo, "LXFirstOpenTimeKey");
        EXPECT_EQ(LXAccountManager::shareInstance().userType(), c.expected) << c.secondsAgo;
    }

    resetApplicationState();
    setGroupDefault(platform.clock->secondsSinceReferenceDate() - 86000, "LXFirstOpenTimeKey");
    EXPECT_EQ(LXAccountManager::shareInstance().userType(), "new");
    // 86000 s plus two hours passes a day, yet the type stays new: it is settled once per process.
    platform.clock->advance(std::chrono::hours(2));
    EXPECT_EQ(LXAccountManager::shareInstance().userType(), "new");
}

TEST_F(AccountManagerTest, FirstOpenTimeIsStoredAndLoggedOnce) {
    const double now = platform.clock->secondsSinceReferenceDate();
    // The first call records the current clock, logs a single LXFirstOpenTime event, and carries
    // that time in its type parameter.
    EXPECT_DOUBLE_EQ(LXAccountManager::shareInstance().firstOpenTime(), now);
    ASSERT_EQ(loggedEventNames(), std::vector<std::string>{"LXFirstOpenTime"});
    EXPECT_DOUBLE_EQ(lastEventParameters()["type"].get<double>(), now);

    restartProcess();
    // After a restart and 30 hours, the stored time is reused, no event is logged again, and being
    // past a day makes the user old.
    platform.clock->advance(std::chrono::hours(30));
    EXPECT_DOUBLE_EQ(LXAccountManager::shareInstance().firstOpenTime(), now);
    EXPECT_TRUE(loggedEventNames().empty());
    EXPECT_EQ(LXAccountManager::shareInstance().userType(), "old");
}

TEST_F(AccountManagerTest, MissingAppGroupMakesEveryStartAFirstOpen) {
    // Without the app group, first-open time is not kept across processes, so after a restart and
    // 48 hours the user is new again and the event is logged once more.
    platform.appGroupAvailable = false;
    LXAccountManager::shareInstance().userType();
    restartProcess();
    platform.clock->advance(std::chrono::hours(48));
    EXPECT_EQ(LXAccountManager::shareInstance().userType(), "new");
    EXPECT_EQ(loggedEventNames(), std::vector<std::string>{"LXFirstOpenTime"});
}

TEST_F(AccountManagerTest, LocaleAndLanguageCodes) {
    platform.device->region = "DE";
    platform.device->locale = "de_DE";
    // Region wins when present; with none, the locale string comes back as it is.
    EXPECT_EQ(LXAccountManager::shareInstance().deviceLoaclCode(), "DE");
    platform.device->region.reset();
    platform.device->locale = "eo";
    EXPECT_EQ(LXAccountManager::shareInstance().deviceLoaclCode(), "eo");

    defaults().setObject("AppleLanguages", nlohmann::json::array({"pt-BR", "en"}));
    EXPECT_EQ(LXAccountManager::shareInstance().displayLanguageCode(), "pt-BR");

    resetApplicationState();
    defaults().setObject("AppleLanguages", nlohmann::json::array());
    EXPECT_EQ(LXAccountManager::shareInstance().displayLanguageCode(), "en");
}

TEST_F(AccountManagerTest, MarketTierIsComputedOnceAndStored) {
    struct Case {
        const char* region;
        const char* language;
        const char* tier;
    };
    // US gives T1 with a French language; GB gives T1 with en-US but T2 with en-GB, so in these
    // cases language matters outside US.
    for (const Case c : {Case{"US", "fr-FR", "T1"}, Case{"GB", "en-US", "T1"}, Case{"GB", "en-GB", "T2"}}) {
        resetApplicationState();
        // The stored tier is removed before each case so every case is computed afresh.
        defaults().removeObject("LX_T1Flag_UserDefault_Key_2_3_0");
        platform.device->region = c.region;
        defaults().setObject("AppleLanguages", nlohmann::json::array({c.language}));
        EXPECT_EQ(LXAccountManager::shareInstance().marketTier(), c.tier) << c.region << " " << c.language;
    }
    // Stored: later changes of region or language do not move it.
    restartProcess();
    platform.device->region = "US";
    // The last case stored T2, and a restart with region US still returns it.
    EXPECT_EQ(LXAccountManager::shareInstance().marketTier(), "T2");

    // Stored legacy texts read as "T2" and are not rewritten.
    resetApplicationState();
    defaults().setString("LX_T1Flag_UserDefault_Key_2_3_0", "T_TH");
    // An unrecognised stored text reads as T2 and is left as written.
    EXPECT_EQ(LXAccountManager::shareInstance().marketTier(), "T2");
    EXPECT_EQ(defaults().stringForKey("LX_T1Flag_UserDefault_Key_2_3_0"), "T_TH");
}

}  // namespace
}  // namespace pictavo::testing
