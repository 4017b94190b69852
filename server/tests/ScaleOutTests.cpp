// Claims and leases in the store, and the api and worker roles sharing one database and file directory.

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "Ids.h"
#include "Store.h"
#include "TestServer.h"

namespace refserver::test {
namespace {

constexpr const char* kSticker = "/interaiimg/api/sticker/status";

// A store of the storage under test on a fresh directory (and database).
class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = makeTempDir("refserver-store");
        const std::string database = databaseFor(dir_);
        std::string error;
        store_ = openStore(database.empty() ? "sqlite:" + (dir_ / "lumora.db").string() : database, error);
        ASSERT_TRUE(store_) << error;
    }
    void TearDown() override {
        store_.reset();
        dropDatabaseFor(dir_);
        std::filesystem::remove_all(dir_);
    }

    std::string addTask(std::int64_t createdMs) {
        TaskRecord task;
        task.id = ids_.next(createdMs);
        task.device = "dev";
        task.createdMs = createdMs;
        task.request = "{}";
        EXPECT_TRUE(store_->insertTask(task));
        return task.id;
    }

    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
    TaskIdGenerator ids_;
};

TEST_F(StoreFixture, ALeaseKeepsATaskFromOtherWorkersUntilItRunsOutAndTheTaskIsFinishedOnce) {
    const std::int64_t t0 = 1'700'000'000'000;
    const std::string first = addTask(t0);
    const std::string second = addTask(t0);

    // Oldest first; a held task is not handed out again while its lease lasts.
    EXPECT_EQ(store_->claimTask("a", t0, t0 + 1000), first);
    EXPECT_EQ(store_->claimTask("b", t0 + 10, t0 + 10'000), second);
    EXPECT_EQ(store_->claimTask("b", t0 + 20, t0 + 1020), std::nullopt);
    EXPECT_EQ(store_->claimableCount(t0 + 20), 0);

    // Worker a renews; then it falls silent and its lease runs out, so b takes the task over.
    EXPECT_TRUE(store_->renewLease(first, "a", t0 + 2000));
    EXPECT_FALSE(store_->renewLease(first, "b", t0 + 5000)) << "only the holder renews";
    EXPECT_EQ(store_->claimTask("b", t0 + 1500, t0 + 2500), std::nullopt);
    EXPECT_EQ(store_->claimableCount(t0 + 2001), 1);
    EXPECT_EQ(store_->claimTask("b", t0 + 2001, t0 + 3000), first);
    EXPECT_FALSE(store_->renewLease(first, "a", t0 + 4000)) << "a lost its lease";

    // Whoever finishes first wins; the other's results are refused.
    EXPECT_TRUE(store_->finishTask(first, {{"sticker_1", randomHex(16) + ".jpg", 10}}, t0 + 2500));
    EXPECT_FALSE(store_->finishTask(first, {{"sticker_1", randomHex(16) + ".jpg", 10}}, t0 + 2600));
    const auto finished = store_->findTask(first, true);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->outcome, Outcome::Succeeded);
    EXPECT_EQ(finished->results.size(), 1u);
    EXPECT_EQ(finished->claims, 2);
    EXPECT_FALSE(store_->renewLease(first, "b", t0 + 5000)) << "a finished task has no lease";

    // A released lease makes the task claimable at once.
    store_->releaseLease(second, "b");
    EXPECT_EQ(store_->claimTask("c", t0 + 30, t0 + 1030), second);
    EXPECT_TRUE(store_->endTask(second, Outcome::Failed, "broken", t0 + 40));
    EXPECT_EQ(store_->claimTask("c", t0 + 5000, t0 + 6000), std::nullopt);
}

TEST_F(StoreFixture, WorkersClaimingAtOnceNeverShareATask) {
    const std::int64_t t0 = 1'700'000'000'000;
    constexpr int kTasks = 60;
    for (int i = 0; i < kTasks; ++i) {
        addTask(t0);
    }
    std::mutex mutex;
    std::map<std::string, int> claimed;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            const std::string name = "w" + std::to_string(w);
            while (const auto id = store_->claimTask(name, t0, t0 + 60'000)) {
                std::lock_guard lock(mutex);
                ++claimed[*id];
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(claimed.size(), static_cast<std::size_t>(kTasks));
    for (const auto& [id, times] : claimed) {
        EXPECT_EQ(times, 1) << id;
    }
}

TEST_F(StoreFixture, ExclusiveJobsOfOneNameTakeTurns) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            EXPECT_TRUE(store_->runExclusive("purge", [&] {
                most = std::max(most.load(), ++inside);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                --inside;
            }));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(most.load(), 1);
}

TEST(Claims, ATaskHeldByAWorkerThatDiedIsMadeByAnother) {
    const auto dir = makeTempDir("refserver-dead-worker");
    auto clock = std::make_shared<ManualClock>();
    const std::string device = deviceForTest();
    std::string id;
    {
        TestServer first({.workerPaused = true, .clock = clock, .dataDir = dir, .keepDataDir = true});
        id = Api(first.port()).submitSticker(device, makeJpeg(300, 360, 81));
        ASSERT_FALSE(id.empty());
    }
    {
        // A worker claims the task and dies without a word.
        const std::string database = databaseFor(dir);
        std::string error;
        auto store = openStore(database.empty() ? "sqlite:" + (dir / "lumora.db").string() : database, error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->claimTask("dead-worker", clock->nowMs(), clock->nowMs() + 30'000), id);
    }
    TestServer second({.clock = clock, .dataDir = dir});
    if (usingPostgres()) {
        // Shared storage: other processes' leases are respected until they run out.
        clock->advanceSeconds(31);
    }
    // (SQLite belongs to one process, so a lease found at start died with an earlier run.)
    const Api api(second.port());
    EXPECT_EQ(api.waitForOutcome(id)["outcome"], "succeeded");
    EXPECT_EQ(api.adminTask(id)["claims"], 2);
}

TEST(Roles, ApiAndWorkerProcessesShareTheDatabaseAndFiles) {
    if (!usingPostgres()) {
        // SQLite belongs to one process: the split roles are refused.
        const auto dir = makeTempDir("refserver-roles");
        ServerOptions options;
        options.dataDir = dir;
        options.role = ServerRole::Api;
        ReferenceServer server(options);
        const auto error = server.start();
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("PostgreSQL"), std::string::npos) << *error;
        std::filesystem::remove_all(dir);
        return;
    }
    const auto dir = makeTempDir("refserver-roles");
    auto clock = std::make_shared<ManualClock>();
    const std::string database = databaseFor(dir);
    {
        TestServer first({.clock = clock, .dataDir = dir, .keepDataDir = true, .role = ServerRole::Api});
        TestServer second({.clock = clock, .dataDir = dir, .keepDataDir = true, .role = ServerRole::Api});
        const Api a(first.port());
        const Api b(second.port());
        const std::string device = deviceForTest();

        // Stage time set through one API process applies to submissions through the other.
        EXPECT_EQ(a.postJson("/admin/stage-seconds", {{"seconds", 5}})["code"], 0);
        // An upload through one process is usable through the other; nothing is made without a worker.
        const std::string id = b.submitSticker(device, makeJpeg(300, 360, 71));
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(a.adminTask(id)["stageMs"], 5000);
        clock->advanceSeconds(6);
        EXPECT_EQ(a.status(kSticker, id, device, false)["data"]["processStatus"], "PROCESSING");
        EXPECT_EQ(b.adminTask(id)["outcome"], "pending");

        // A worker process (no port) claims it; both API processes then serve the result.
        TestServer worker({.clock = clock, .dataDir = dir, .keepDataDir = true, .role = ServerRole::Worker});
        EXPECT_EQ(a.waitForOutcome(id)["outcome"], "succeeded");
        clock->advanceSeconds(10);
        const json detail = b.status(kSticker, id, device, true)["data"];
        EXPECT_EQ(detail["processStatus"], "SUCCEEDED");
        ASSERT_TRUE(detail["processDestMap"].contains("sticker_1")) << detail;
        const std::string url = detail["processDestMap"]["sticker_1"]["destUrl"];
        EXPECT_EQ(a.get(url.substr(url.find("/files/")))->status, 200);
        EXPECT_EQ(a.adminTask(id)["claims"], 1);

        // Telemetry sent to one process is read back through the other.
        httplib::Params form = {
            {"sfv", "1.1"},
            {"s", R"({"batchLog":[{"event_id":"roles_check","uts":"1"}],"sdk":{"userid":"u"}})"},
            {"encode", "1"}};
        EXPECT_EQ(body(client(first.port()).Post("/sdk-log", form))["code"], 0);
        EXPECT_EQ(b.getJson("/admin/analytics?event=roles_check")["data"]["records"].size(), 1u);
    }
    dropDatabaseFor(dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace refserver::test
