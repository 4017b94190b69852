/*
 * Declares the single-process SQLite implementation of Store. Its constructor is private and
 * copying is deleted, so open() is the only way to build one, and each store is the sole owner of
 * its database connection and its lock descriptor. Every Store operation is overridden here, and
 * the private helpers read and write the file lists of tasks. Two separate mutexes live alongside
 * the connection.
 */
#pragma once

// The storage of one process (the default): a SQLite file, one connection behind a mutex. The process
// holds an exclusive lock on "<file>.lock" while the store is open, so a second process on the same file
// refuses to start instead of taking over the first one's leases.

#include <memory>
#include <mutex>
#include <string>

#include "Database.h"
#include "Store.h"

namespace refserver {

// Final, so no subclass can add state that these two mutexes do not cover.
class SqliteStore final : public Store {
  public:
    // The only factory, and the one openStore calls for "sqlite:PATH". It hands back a null
    // pointer with `error` filled when it fails. openStore returns that pointer unchanged, so
    // callers test it rather than the text.
    static std::unique_ptr<SqliteStore> open(const std::string& path, std::string& error);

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
    std::optional<std::string> claimTask(const std::string& worker, std::int64_t nowMs,
                                         std::int64_t leaseUntilMs) override;
    bool renewLease(const std::string& id, const std::string& worker, std::int64_t leaseUntilMs) override;
    void releaseLease(const std::string& id, const std::string& worker) override;
    void releaseAllLeases() override;
    std::int64_t claimableCount(std::int64_t nowMs) override;
    bool runExclusive(const std::string& name, const std::function<void()>& job) override;
    std::optional<std::int64_t> databaseNowMs() override;
    bool sharedByProcesses() const override;

    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

  private:
    // Takes over an open Database and an already-held lock descriptor. Only open() can call it, so
    // no store exists without both.
    SqliteStore(std::unique_ptr<Database> db, int lockFd);
    // Reports why it failed through `error`, in the same way open() does.
    bool createSchema(std::string& error);
    // Reads the files of task `id` that carry the given role. `role` is a C string so callers pass
    // fixed role texts such as those FileRecord lists.
    std::vector<TaskFile> taskFiles(const std::string& id, const char* role);
    // Writes the file rows of one role for a task. It takes the device and time as well, because
    // FileRecord holds both fields.
    bool addTaskFiles(const std::string& id, const std::string& device, const std::vector<TaskFile>& files,
                      const char* role, std::int64_t nowMs);
    // Builds a TaskRecord from the current row of a Query. It is shared by the lookups that return
    // tasks.
    TaskRecord readTask(Query& q);

    // The connection's guard: the header describes one connection behind a mutex.
    std::mutex mutex_;
    // A mutex separate from mutex_, so holding one never blocks a call that takes only the other.
    std::mutex exclusive_;
    std::unique_ptr<Database> db_;
    int lockFd_;  // holds the lock on "<file>.lock"; closed with the store
};

}  // namespace refserver
