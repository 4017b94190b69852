#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/unit/analytics/AnalyticsTestSupport.h"

namespace analytics_test {
namespace {

using brindlestat::QVStatsClientEvent;
using brindlestat::QVStatsDatabase;
using nlohmann::json;
namespace fs = std::filesystem;

QVStatsClientEvent record(const std::string& name, bool cacheable = true) {
    QVStatsClientEvent event;
    event.isCachable = cacheable;
    event.userParams = {{"event_id", name}, {"uts", "1767225600000"}};
    return event;
}

class QVStatsDatabaseTest : public AnalyticsTest {
  protected:
    std::unique_ptr<QVStatsDatabase> open() {
        return std::make_unique<QVStatsDatabase>(platform.services.directories.documents,
                                                 platform.services.userDefaults);
    }
    // The damaged stores set aside beside the store ("trans.db.corrupt-<time>[-n]"), without their
    // journals, in name order.
    std::vector<fs::path> setAsideStores() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dbPath().parent_path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("trans.db.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm") &&
                !name.ends_with("-journal")) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(QVStatsDatabaseTest, FirstLaunchDeletesAnOldFileAndLaterLaunchesKeepIt) {
    {
        std::ofstream old(dbPath());
        old << "left over by an older schema";
    }
    auto db = open();
    EXPECT_EQ(platform.services.userDefaults->integerForKey("database_version"), 3);
    EXPECT_EQ(db->dbPath(), dbPath());
    EXPECT_EQ(db->logsCount(), 0);
    EXPECT_TRUE(setAsideStores().empty());  // deleted, not set aside
    ASSERT_TRUE(db->insertLog(record("kept")));

    db.reset();
    restartProcess();
    db = open();
    EXPECT_EQ(db->logsCount(), 1);

    // A stored version of 2 counts as old.
    platform.services.userDefaults->setInteger("database_version", 2);
    db = open();
    EXPECT_EQ(db->logsCount(), 0);
    EXPECT_EQ(platform.services.userDefaults->integerForKey("database_version"), 3);
}

TEST_F(QVStatsDatabaseTest, StoresRowsWithTheirFlagAndContentAndReadsBatchesOf200) {
    auto db = open();
    for (int i = 0; i < 250; i += 50) {
        insertFiller(dbPath(), 50, i);
    }
    ASSERT_TRUE(db->insertLog(record("not cacheable", false)));
    ASSERT_TRUE(db->insertLog(record("cacheable", true)));
    EXPECT_EQ(db->logsCount(), 252);
    EXPECT_EQ(db->logsCount(true), 251);
    EXPECT_EQ(db->logsCount(false), 1);
    EXPECT_EQ(db->logsCount(true) + db->logsCount(false), db->logsCount());

    const auto first = db->batchOfLog();
    ASSERT_EQ(first.size(), 200u);
    EXPECT_EQ(first.front().id, 1);
    EXPECT_EQ(first.back().id, 200);
    EXPECT_EQ(first[7].userParams["ex"]["filler"], 7);
    ASSERT_FALSE(db->deleteLogs(first).has_value());

    const auto rest = db->batchOfLog();
    ASSERT_EQ(rest.size(), 52u);
    EXPECT_EQ(rest.front().id, 201);
    EXPECT_EQ(rest[50].userParams, record("not cacheable").userParams);
    EXPECT_FALSE(rest[50].isCachable);
    EXPECT_TRUE(rest[51].isCachable);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 52u);
    EXPECT_EQ(rows[50].cacheable, 0);
    EXPECT_EQ(rows[51].params.dump(), R"({"event_id":"cacheable","uts":"1767225600000"})");

    EXPECT_FALSE(db->deleteLogs({}).has_value());  // an empty transaction commits
    EXPECT_EQ(db->logsCount(), 52);
}

TEST_F(QVStatsDatabaseTest, KeepNewestLogsKeepsIdsFromHighestMinusN) {
    auto db = open();
    db->keepNewestLogs(8000);  // empty table: nothing to do
    EXPECT_EQ(db->logsCount(), 0);

    insertFiller(dbPath(), 10001);
    db->keepNewestLogs(8000);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 8001u);
    EXPECT_EQ(rows.front().id, 2001);
    EXPECT_EQ(rows.back().id, 10001);

    // Ids are never reused: a trimmed store goes on counting from the highest id ever given.
    ASSERT_TRUE(db->insertLog(record("after")));
    EXPECT_EQ(stored().back().id, 10002);
}

// Commits do not checkpoint the write-ahead log themselves; a queue of the store's own does, so the
// records reach the database file while the writer goes on.
TEST_F(QVStatsDatabaseTest, TheWriteAheadLogIsCheckpointedInTheBackground) {
    auto db = open();
    std::vector<QVStatsClientEvent> batch(200, record("padded"));
    for (auto& event : batch) {
        event.userParams["ex"] = {{"pad", std::string(400, 'p')}};
    }
    constexpr int kBatches = 100;  // about 9 MB of rows, over two thousand pages
    for (int i = 0; i < kBatches; ++i) {
        ASSERT_EQ(db->insertLogs(batch), batch.size());
    }
    db->waitForCheckpoints();
    std::error_code ec;
    EXPECT_GE(fs::file_size(dbPath(), ec), 4'000'000u) << "the log was never copied into the file";
    EXPECT_EQ(db->logsCount(), kBatches * static_cast<std::int64_t>(batch.size()));
}

TEST_F(QVStatsDatabaseTest, AFailedDeleteIsReportedAsAValueAndDeletesNothing) {
    auto db = open();
    insertFiller(dbPath(), 3);
    // A row that refuses to go makes the third delete fail after two have run in the transaction.
    executeSql(dbPath(),
               "create trigger keep_three before delete on trans_logs when old.id = 3 "
               "begin select raise(abort, 'kept'); end;");
    const auto error = db->deleteLogs(db->batchOfLog());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->name, "QVDBException");
    EXPECT_EQ(error->reason, "transact del fail");
    EXPECT_EQ(db->logsCount(), 3);  // rolled back
}

TEST_F(QVStatsDatabaseTest, AFileThatIsNotADatabaseIsSetAsideAndAFreshStoreCreated) {
    auto db = open();
    ASSERT_TRUE(db->insertLog(record("before")));
    {
        std::ofstream overwritten(dbPath(), std::ios::trunc);
        overwritten << std::string(4096, 'x');
    }
    // The next operation notices, moves the file aside and goes on with a fresh store.
    ASSERT_TRUE(db->insertLog(record("after")));
    EXPECT_EQ(setAsideStores().size(), 1u);
    EXPECT_TRUE(platform::Console::shared().contains("trans.db is not a database"));
    const auto batch = db->batchOfLog();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].userParams["event_id"], "after");

    // Found at creation too (a second damaged file goes beside the first).
    db.reset();
    {
        std::ofstream overwritten(dbPath(), std::ios::trunc);
        overwritten << "SQLite format 3" << std::string(200, '\x01');
    }
    db = open();
    EXPECT_EQ(setAsideStores().size(), 2u);
    EXPECT_EQ(db->logsCount(), 0);
    EXPECT_TRUE(db->insertLog(record("fresh")));
}

TEST_F(QVStatsDatabaseTest, ATruncatedFileIsSetAside) {
    auto db = open();
    insertFiller(dbPath(), 2000);
    // The rows are moved from the write-ahead log into the file, which is then cut short.
    executeSql(dbPath(), "pragma wal_checkpoint(TRUNCATE);");
    fs::resize_file(dbPath(), fs::file_size(dbPath()) / 3);
    ASSERT_TRUE(db->insertLog(record("after truncation")));
    const auto batch = db->batchOfLog();
    EXPECT_EQ(setAsideStores().size(), 1u);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].userParams["event_id"], "after truncation");
}

// A child process stores and deletes records and reports each step that returned; it is killed at an
// arbitrary moment. Every record whose store was reported is still there unless its delete was
// reported too, and the file is intact.
TEST_F(QVStatsDatabaseTest, AProcessKilledAtAnyMomentLosesNoStoredRecord) {
    const fs::path documents = platform.services.directories.documents;
    open();  // schema version recorded, table created
    for (int round = 0; round < 3; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            QVStatsDatabase db(documents, nullptr);
            for (int i = 0;; ++i) {
                const std::string tag = std::to_string(round) + "-" + std::to_string(i);
                QVStatsClientEvent event = record("kill");
                event.userParams["tag"] = tag;
                if (db.insertLog(event)) {
                    const std::string line = "stored " + tag + "\n";
                    (void)!::write(pipeEnds[1], line.data(), line.size());
                }
                if (i % 7 == 6) {
                    auto batch = db.batchOfLog();
                    batch.resize(std::min<std::size_t>(batch.size(), 3));
                    // Announced first: a kill between the commit and the report may take them.
                    const auto report = [&](const std::string& verb) {
                        for (const auto& gone : batch) {
                            const std::string line =
                                verb + " " + gone.userParams["tag"].get<std::string>() + "\n";
                            (void)!::write(pipeEnds[1], line.data(), line.size());
                        }
                    };
                    report("deleting");
                    if (!db.deleteLogs(batch)) {
                        report("deleted");
                    }
                }
            }
        }
        ::close(pipeEnds[1]);
        // Kills and reaps the child now, or when an assertion leaves the test early.
        struct KillOnExit {
            explicit KillOnExit(pid_t p) : pid(p) {}
            KillOnExit(const KillOnExit&) = delete;
            KillOnExit& operator=(const KillOnExit&) = delete;
            void kill() {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                    pid = -1;
                }
            }
            ~KillOnExit() { kill(); }
            pid_t pid;
        };
        KillOnExit killer(child);
        // Let the child get some way, then kill it wherever it is.
        std::string reported;
        char buffer[256];
        const std::size_t stopAfter = 10 + 9 * static_cast<std::size_t>(round);
        while (std::count(reported.begin(), reported.end(), '\n') < static_cast<long>(stopAfter)) {
            const auto n = ::read(pipeEnds[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            reported.append(buffer, static_cast<std::size_t>(n));
        }
        killer.kill();
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
            reported.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeEnds[0]);

        // A record whose store returned must be there, unless a delete of it was under way.
        std::set<std::string> mustBeStored;
        std::istringstream lines(reported);
        for (std::string verb, tag; lines >> verb >> tag;) {
            if (verb == "stored") {
                mustBeStored.insert(tag);
            } else {
                mustBeStored.erase(tag);
            }
        }
        std::set<std::string> present;
        for (const auto& row : stored()) {
            present.insert(row.params.value("tag", ""));
        }
        for (const auto& tag : mustBeStored) {
            EXPECT_EQ(present.count(tag), 1u) << "lost " << tag;
        }
        EXPECT_EQ(integrityCheck(dbPath()), "ok");
        EXPECT_TRUE(setAsideStores().empty());
    }
}

}  // namespace
}  // namespace analytics_test
