/*
 * Declares a PostgreSQL implementation of the Store interface, covering files, tokens, tasks,
 * covers, settings, attribution, batches, pixel events, device reports and the worker leases on
 * tasks. Callers get an instance only from open(), because the constructor is private. The
 * instance owns a Pool, and every override works through it. Times cross this interface as
 * milliseconds, with absolute points in time named nowMs, cutoffMs, expiresMs, finishedMs and
 * leaseUntilMs.
 */
#pragma once

// Storage shared by any number of API and worker processes: a PostgreSQL database reached through a small
// pool of connections. Workers claim tasks with row locks that skip rows other workers hold, plus a lease
// that runs out when a worker dies; the purge is serialised across processes by an advisory lock.

#include <memory>
#include <string>

#include "Store.h"

namespace refserver {

class PostgresStore final : public Store {
  public:
    // Connects (libpq connection string or URI) and creates or upgrades the schema.
    static std::unique_ptr<PostgresStore> open(const std::string& connection, std::string& error);
    // Pool is only declared in this header, so the destructor has to be defined where Pool is
    // complete; std::unique_ptr cannot destroy an incomplete type.
    ~PostgresStore() override;

    bool addFile(const FileRecord& file) override;
    std::optional<FileRecord> findFile(const std::string& name) override;
    std::vector<std::string> takeUploadsOlderThan(std::int64_t cutoffMs) override;
    std::int64_t fileCount() override;
    std::optional<std::vector<std::string>> recordedFiles(const std::vector<std::string>& names) override;
    bool addToken(const std::string& tokenHash, const std::string& device, std::int64_t expiresMs) override;
    std::optional<std::string> tokenDevice(const std::string& tokenHash, std::int64_t nowMs) override;
    void removeExpiredTokens(std::int64_t nowMs) override;
    bool insertTask(const TaskRecord& task) override;
    std::optional<TaskRecord> findTask(const std::string& id, bool withFiles) override;
    std::string newestTaskId() override;
    bool finishTask(const std::string& id, const std::vector<TaskFile>& results,
                    std::int64_t finishedMs) override;
    bool endTask(const std::string& id, Outcome outcome, const std::string& reason,
                 std::int64_t finishedMs) override;
    std::vector<TaskRecord> boardPage(const std::string& device, const std::optional<std::string>& beforeId,
                                      int limit) override;
    std::optional<std::vector<std::string>> deleteTask(const std::string& id,
                                                       const std::string& device) override;
    std::vector<std::string> taskIdsOlderThan(std::int64_t cutoffMs) override;
    std::int64_t taskCount() override;
    std::vector<TaskRecord> listTasks(const std::string& device, const ListQuery& page) override;
    std::optional<std::string> coverFile(const std::string& seed, int width, int height) override;
    bool addCover(const std::string& seed, int width, int height, const std::string& file,
                  std::int64_t nowMs) override;
    std::optional<std::string> setting(const std::string& key) override;
    bool setSetting(const std::string& key, const std::string& value) override;
    AttributionEntry attribution(const std::string& device, std::int64_t nowMs) override;
    bool setAttribution(const std::string& device, const std::optional<nlohmann::json>& conversion,
                        const std::optional<nlohmann::json>& deeplink, std::int64_t nowMs) override;
    std::optional<std::int64_t> addBatch(BatchKind kind, const std::string& format, const std::string& raw,
                                         const std::vector<BatchItem>& items, std::int64_t nowMs) override;
    std::vector<StoredBatch> listBatches(BatchKind kind, const ListQuery& page) override;
    std::vector<StoredItem> listBatchItems(BatchKind kind, const ListQuery& page,
                                           const std::string& name) override;
    std::optional<StoredBatch> findBatch(BatchKind kind, std::int64_t id) override;
    std::optional<std::int64_t> addPixelRequest(const std::string& network, const std::string& query,
                                                const std::vector<std::string>& events,
                                                std::int64_t nowMs) override;
    std::vector<PixelEventRow> listPixelEvents(const ListQuery& page) override;
    std::optional<std::int64_t> addDeviceReport(const std::string& emailEventId, const std::string& eventData,
                                                const std::string& fields, std::int64_t nowMs) override;
    std::vector<DeviceReportRow> listDeviceReports(const ListQuery& page) override;
    std::int64_t removeTelemetryOlderThan(std::int64_t cutoffMs) override;
    // The worker passes both the current time and the end of the new lease, so the store computes
    // neither of them itself.
    std::optional<std::string> claimTask(const std::string& worker, std::int64_t nowMs,
                                         std::int64_t leaseUntilMs) override;
    bool renewLease(const std::string& id, const std::string& worker, std::int64_t leaseUntilMs) override;
    void releaseLease(const std::string& id, const std::string& worker) override;
    void releaseAllLeases() override;
    std::int64_t claimableCount(std::int64_t nowMs) override;
    // By the file's own note, the purge is serialised across processes through this call with an
    // advisory lock, so every process that passes the same name competes for one lock.
    bool runExclusive(const std::string& name, const std::function<void()>& job) override;
    // ReferenceServer wraps this in a FollowingClock when followDatabaseClock is set. Its start()
    // fails if the first read fails, and its maintenance loop resyncs from this about once a
    // minute.
    std::optional<std::int64_t> databaseNowMs() override;
    // ReferenceServer refuses the api and worker roles unless this returns true; the combined role
    // accepts either answer.
    bool sharedByProcesses() const override;

    // Declared public so that code outside the class can name it, while the pool_ member stays
    // private.
    struct Pool;

  private:
    explicit PostgresStore(std::unique_ptr<Pool> pool);
    // Sole owner of the connection pool, which is released when the store is destroyed.
    std::unique_ptr<Pool> pool_;
};

}  // namespace refserver
