/*
 * Tests the monitor's event store both directly and through the running monitor. A file that is
 * not a database is renamed aside while capture goes on, and the table's CREATE statement must
 * match a fixed text. A seeded random run of inserts, deletes, duplicate inserts and reopenings
 * must match an in-memory list after every step. Events stored earlier must be read when the
 * uploader is created, and a bounded store must drop its oldest events. Every path comes from
 * storePath(), which lies in the documents directory of the platform the fixture creates.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <random>

#include "MonitorTestSupport.h"

namespace monitor_test {
namespace {

namespace fs = std::filesystem;
using qvmonitor::QVRequestMonitorDatabase;
using qvmonitor::QVRequestMonitorEvent;
using qvmonitor::QVRequestMonitorUploader;

using StoreTest = MonitorTest;

// Reads the file in binary mode, so the set-aside copy can be compared byte for byte with what was
// written.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text field holds a single quote, a double quote and a three-byte UTF-8 character, so
// comparing stored events with their originals also checks that these survive storage.
QVRequestMonitorEvent eventNumbered(int n) {
    return {QVRequestMonitorEvent::makeEventId(),
            {{"api", "e" + std::to_string(n)}, {"startTime", n}, {"text", "quote ' and \" and \xE2\x82\xAC"}},
            "mid" + std::to_string(n),
            "keyfrom",
            "model"};
}

TEST_F(StoreTest, AFileThatIsNotADatabaseIsSetAsideAndCaptureKeepsWorking) {
    fs::create_directories(storePath().parent_path());
    const std::string garbage = "this is not a database, just some words that fill the header page";
    std::ofstream(storePath(), std::ios::binary) << garbage;

    startMonitor("");
    load(get("/api/ok"));
    const auto contents = storedContents();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]["api"], "ok_api");

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(storePath().parent_path())) {
        // The renamed file starts with the store's file name plus ".corrupt-". Exactly one such
        // file must exist, and it must still hold the original bytes.
        if (entry.path().filename().string().starts_with("qvrequestmonitor.db.corrupt-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readAll(aside[0]), garbage);
    EXPECT_TRUE(platform::Console::shared().contains("is not a database; set aside as"));
}

TEST_F(StoreTest, TheTableIsCreatedWithItsStatement) {
    { QVRequestMonitorDatabase store(storePath()); }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "select sql from sqlite_master where name = 'monitor_requests'", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    // sqlite_master keeps the CREATE statement exactly as written, so the double space and the
    // missing spaces after the commas are part of the expected text.
    EXPECT_EQ(sql,
              "CREATE TABLE monitor_requests(eventId text primary key, mid  text,keyfrom text,model "
              "text,content text)");
}

// Inserts, reads, deletes and reopenings in a seeded random order, checked against a list of what
// must be stored.
TEST_F(StoreTest, AgreesWithASimpleModelUnderRandomOperations) {
    for (const unsigned seed : {1u, 2024u}) {
        SCOPED_TRACE(seed);
        fs::remove(storePath());
        std::mt19937 random(seed);
        auto store = std::make_unique<QVRequestMonitorDatabase>(storePath());
        std::vector<QVRequestMonitorEvent> model;
        int next = 0;
        for (int step = 0; step < 200; ++step) {
            // A value of 0 to 4 inserts, 5 or 6 deletes, 7 re-inserts and 8 reopens. A 9 only
            // re-checks. With an empty model, 5 and 6 fall through to the re-insert branch, which
            // then does nothing.
            const auto choice = random() % 10;
            if (choice < 5) {
                const auto event = eventNumbered(next++);
                ASSERT_TRUE(store->insertPendingEvent(event));
                model.push_back(event);
            } else if (choice < 7 && !model.empty()) {
                // Deletes a few, some of them not (or no longer) stored.
                std::vector<QVRequestMonitorEvent> doomed;
                const auto count = 1 + random() % 4;
                for (unsigned i = 0; i < count; ++i) {
                    // The picks may repeat the same event. The extra event numbered -1 is passed
                    // to removeEvents but never inserted, and the call must still return true.
                    doomed.push_back(model[random() % model.size()]);
                }
                doomed.push_back(eventNumbered(-1));
                ASSERT_TRUE(store->removeEvents(doomed));
                std::erase_if(model, [&](const auto& e) {
                    return std::any_of(doomed.begin(), doomed.end(),
                                       [&](const auto& d) { return d.eventId == e.eventId; });
                });
            } else if (choice < 8) {
                // Inserting an event that is there already changes nothing.
                if (!model.empty()) {
                    // model.front() is the oldest stored event, and inserting it again must return
                    // false and leave the contents unchanged.
                    EXPECT_FALSE(store->insertPendingEvent(model.front()));
                }
            } else if (choice < 9) {
                store.reset();  // a restart
                store = std::make_unique<QVRequestMonitorDatabase>(storePath());
            }
            // The comparison includes order, so getPendingEvents must return events oldest first,
            // as they were inserted.
            ASSERT_EQ(store->getPendingEvents(), model) << "after step " << step;
        }
        // Removing an empty list counts as success.
        EXPECT_TRUE(store->removeEvents({}));
    }
}

TEST_F(StoreTest, PendingEventsOfEarlierRunsAreLoadedWhenTheUploaderIsCreated) {
    {
        QVRequestMonitorDatabase store(storePath());
        ASSERT_TRUE(store.insertPendingEvent(eventNumbered(1)));
        ASSERT_TRUE(store.insertPendingEvent(eventNumbered(2)));
    }
    // The store above is closed at the end of its scope, before the uploader is created.
    const auto uploader = QVRequestMonitorUploader::shared();
    ASSERT_TRUE(uploader->waitUntilIdle());  // read on the upload queue
    const auto pending = uploader->pendingEvents();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].content["api"], "e1");
    EXPECT_EQ(pending[1].mid, "mid2");
}

TEST_F(StoreTest, PastItsBoundTheStoreDropsTheOldestEvents) {
    // With a bound of 5, inserts 6, 7 and 8 each drop one event, so e1 to e3 are gone. Each of
    // those drops logs a single oldest event.
    QVRequestMonitorDatabase store(storePath(), 5);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(store.insertPendingEvent(eventNumbered(i)));
    }
    const auto events = store.getPendingEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front().content["api"], "e4");
    EXPECT_EQ(events.back().content["api"], "e8");
    EXPECT_TRUE(platform::Console::shared().contains("dropped the 1 oldest"));
}

}  // namespace
}  // namespace monitor_test
