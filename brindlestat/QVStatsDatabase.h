#pragma once

// The store of analytics records waiting for upload: the SQLite file "trans.db" in the documents
// directory. Every operation opens its own connection and closes it again; one idle connection
// stays open meanwhile so that the write-ahead log stays in place between operations.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SerialQueue.h"
#include "brindlestat/QVStatsClientEvent.h"

struct sqlite3;

namespace platform {
class UserDefaults;
}

namespace brindlestat {

// A store error, handed back as a value ("QVDBException" / "transact del fail").
struct QVDBError {
    std::string name = "QVDBException";
    std::string reason;
    int sqliteCode = 0;
    std::string sqliteMessage;
};

class QVStatsDatabase {
  public:
    static constexpr int kSchemaVersion = 3;
    static constexpr const char* kSchemaVersionKey = "database_version";
    static constexpr const char* kFileName = "trans.db";
    static constexpr int kBatchSize = 200;

    // An open connection; closes itself. Empty when the open failed.
    class Connection {
      public:
        Connection() = default;
        explicit Connection(sqlite3* handle) : handle_(handle) {}
        ~Connection();
        Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
        Connection& operator=(Connection&& other) noexcept;
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        sqlite3* get() const { return handle_; }
        explicit operator bool() const { return handle_ != nullptr; }

      private:
        sqlite3* handle_ = nullptr;
    };

    // The store of the process, created on first use in the platform's documents directory.
    static std::shared_ptr<QVStatsDatabase> sharedInstance();
    static void resetSharedInstanceForTesting();

    // Creates the store in `documentsDirectory`: checks the schema version kept in `defaults`, then
    // creates the table.
    QVStatsDatabase(std::filesystem::path documentsDirectory,
                    std::shared_ptr<platform::UserDefaults> defaults);
    ~QVStatsDatabase();
    QVStatsDatabase(const QVStatsDatabase&) = delete;
    QVStatsDatabase& operator=(const QVStatsDatabase&) = delete;

    const std::filesystem::path& dbPath() const { return dbPath_; }

    // Appends one row; false when it could not be stored.
    bool insertLog(const QVStatsClientEvent& record);
    // Appends the records' rows in one transaction; the number of rows stored.
    std::size_t insertLogs(const std::vector<QVStatsClientEvent>& records);
    // Rows in the table (0 when they cannot be counted).
    std::int64_t logsCount();
    // The id of the newest stored record; 0 when there is none.
    std::int64_t lastLogId();
    // Rows with cacheable = 1 (true) or cacheable = 0 (false).
    std::int64_t logsCount(bool cacheable);
    // At most 200 records, oldest first, each with its row id.
    std::vector<QVStatsClientEvent> batchOfLog();
    // Deletes the records' rows in one transaction; on failure nothing of this call is deleted.
    std::optional<QVDBError> deleteLogs(const std::vector<QVStatsClientEvent>& records);
    // Deletes every row whose id is below (highest id - n).
    void keepNewestLogs(std::int64_t n);

    // A newly opened connection to the file.
    Connection getDatabase();
    // Deletes the file when the stored schema version is below the current one, and records it.
    void needUpgrade();
    // Waits until every checkpoint asked for so far has run.
    void waitForCheckpoints() { checkpointQueue_->drain(); }

  private:
    enum class Outcome { Done, Failed, NotADatabase };
    // Runs `work` on a new connection; when the file turns out not to be a database, sets it aside,
    // creates a fresh store and runs `work` once more.
    template <typename Work>
    Outcome withDatabase(Work&& work);
    Outcome createTable();
    // True when the file at dbPath fails SQLite's quick check.
    bool isDamaged();
    void setAside(int code, const std::string& message);
    // Called by SQLite after each commit with the pages in the write-ahead log.
    static int walCommitted(void* self, sqlite3* db, const char* name, int pages);
    void scheduleCheckpoint();

    std::filesystem::path dbPath_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::mutex recoveryMutex_;
    // A connection that stays open, idle, while the store lives: the operations' own connections
    // are then never the last one, so closing them neither checkpoints nor removes the write-ahead
    // log, and opening one does not rebuild its index. Replaced only under recoveryMutex_.
    Connection keeper_;
    // Checkpoints run here, never inside the commit that filled the log (see walCommitted). Declared
    // last: it finishes what is queued before the members above go.
    std::atomic<bool> checkpointQueued_{false};
    std::unique_ptr<platform::SerialQueue> checkpointQueue_;
};

}  // namespace brindlestat
