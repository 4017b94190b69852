/*
 * Keeps analytics records in one SQLite table until they are uploaded, opening a fresh connection
 * for each operation. Every operation runs through withDatabase. It recreates a missing table, and
 * when the file proves not to be a database it sets the file aside under recoveryMutex_ and runs
 * the work once more on a new file. Each work lambda therefore resets its outputs before running.
 * Every connection registers walCommitted, which moves checkpoints of a full write-ahead log onto
 * checkpointQueue_.
 */
#include "brindlestat/QVStatsDatabase.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "Platform/Console.h"
#include "Platform/DamagedFile.h"
#include "Platform/Services.h"
#include "Platform/SharedInstance.h"
#include "Platform/Sqlite.h"
#include "brindlestat/QVStatsUtils.h"

namespace brindlestat {

namespace fs = std::filesystem;

namespace {

// cacheable and ids are bound as text; the columns' integer affinity stores "1" and "0" as
// integers, which the counts' "cacheable = 1" and "cacheable = 0" tests rely on.
constexpr const char* kCreateStatement =
    "create table if not exists trans_logs(id integer primary key autoincrement, cacheable integer,params "
    "text);";
constexpr const char* kInsertStatement = "insert into trans_logs (cacheable, params) values (?,?)";
constexpr const char* kCountStatement = "select count(1) from trans_logs";
constexpr const char* kCountCacheableStatement = "select count(1) from trans_logs where cacheable = 1";
constexpr const char* kCountNotCacheableStatement = "select count(1) from trans_logs where cacheable = 0";
// At most 200 rows, the same number as kBatchSize.
constexpr const char* kBatchStatement = "select * from trans_logs limit 200";
constexpr const char* kDeleteStatement = "delete from trans_logs where id = ?";
constexpr const char* kNewestIdStatement = "select max(id) from trans_logs";
// With newest id 1000 and n 300, deletes ids below 700, so ids 700 to 1000 remain: at most 301
// rows.
constexpr const char* kTrimStatement = "delete from trans_logs where id < ?";

// How long a connection waits for another connection's lock (the periodic check and the upload
// queue both write) before giving up.
constexpr int kBusyTimeoutMs = 10000;
// SQLite's own threshold for a checkpoint: the log's pages after a commit.
constexpr int kCheckpointPages = 1000;

// The table was dropped behind the store's back (or never created): it is created again.
bool isMissingTable(int code, const std::string& message) {
    // code & 0xFF keeps the primary result code of an extended one; rfind at position 0 tests that
    // the message starts with the text.
    return (code & 0xFF) == SQLITE_ERROR && message.rfind("no such table: trans_logs", 0) == 0;
}

bool isNotADatabase(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

void printError(int code, const std::string& message) {
    platform::print("Err " + std::to_string(code) + ": " + message);
}

using platform::sqlite::execute;
using platform::sqlite::queryInteger;
using platform::sqlite::Statement;

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<QVStatsDatabase>& sharedSlot() {
    static std::shared_ptr<QVStatsDatabase> database;
    return database;
}

}  // namespace

QVStatsDatabase::Connection::~Connection() {
    if (handle_ != nullptr) {
        sqlite3_close_v2(handle_);
    }
}

// Closes the handle already held before taking over the other's, which is left empty so its
// destructor closes nothing.
QVStatsDatabase::Connection& QVStatsDatabase::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            sqlite3_close_v2(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

std::shared_ptr<QVStatsDatabase> QVStatsDatabase::sharedInstance() {
    static std::once_flag registered;
    platform::SharedInstances::registerResetOnce(registered, [] { resetSharedInstanceForTesting(); });
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        const auto& services = platform::services();
        slot = std::make_shared<QVStatsDatabase>(services.directories.documents, services.userDefaults);
    }
    return slot;
}

// Drops only the slot's reference; holders of the shared pointer keep their store, and the next
// sharedInstance call builds a new one.
void QVStatsDatabase::resetSharedInstanceForTesting() {
    std::lock_guard lock(sharedMutex());
    sharedSlot().reset();
}

QVStatsDatabase::QVStatsDatabase(fs::path documentsDirectory,
                                 std::shared_ptr<platform::UserDefaults> defaults)
    : dbPath_(std::move(documentsDirectory) / kFileName),
      defaults_(std::move(defaults)),
      checkpointQueue_(std::make_unique<platform::SerialQueue>("brindlestat.checkpoint")) {
    // needUpgrade runs first because it may delete the file, which createTable then creates anew.
    // checkpointQueue_, built in the initializer list, already exists when these connections
    // register walCommitted with this.
    needUpgrade();
    // A file that is not a database is set aside once and the table is created on a fresh file;
    // the second result is not checked, so a further failure is met by later operations.
    if (createTable() == Outcome::NotADatabase) {
        setAside(SQLITE_NOTADB, "file is not a database");
        createTable();
    }
    keeper_ = getDatabase();
}

QVStatsDatabase::~QVStatsDatabase() = default;

QVStatsDatabase::Connection QVStatsDatabase::getDatabase() {
    sqlite3* handle = nullptr;
    const int rc =
        sqlite3_open_v2(dbPath_.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        printError(rc, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        // sqlite3_open_v2 can hand back a handle even on failure, and that handle must be closed;
        // closing a null handle does nothing.
        sqlite3_close_v2(handle);
        return Connection();
    }
    // Set on every connection, since SQLite keeps the busy timeout, the synchronous level and the
    // log hook per connection rather than in the file.
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    // With the write-ahead log (set when the table is created) a commit is durable against the
    // process being killed as soon as it returns, without a disk sync each time; only a crash of
    // the whole system can lose the latest commits.
    sqlite3_exec(handle, "pragma synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Replaces SQLite's own checkpoint after the commit that fills the log.
    sqlite3_wal_hook(handle, &QVStatsDatabase::walCommitted, this);
    return Connection(handle);
}

int QVStatsDatabase::walCommitted(void* self, sqlite3*, const char*, int pages) {
    // pages is the number of frames in the log after the commit; 1000 or more asks for a
    // checkpoint, and returning SQLITE_OK leaves the commit's result as it is.
    if (pages >= kCheckpointPages) {
        static_cast<QVStatsDatabase*>(self)->scheduleCheckpoint();
    }
    return SQLITE_OK;
}

void QVStatsDatabase::scheduleCheckpoint() {
    // A checkpoint copies the log into the file and syncs it: tens of milliseconds on a disk. Inside
    // the commit it would hold postQueue, and the records logged meanwhile would wait in memory,
    // where a kill loses them. A passive checkpoint on a connection of its own lets commits go on.
    if (checkpointQueued_.exchange(true)) {
        return;
    }
    checkpointQueue_->async([this] {
        // Cleared before the checkpoint runs, so a commit that fills the log during it queues
        // another.
        checkpointQueued_ = false;
        auto db = getDatabase();
        if (db) {
            // Passive: copies what it can without waiting for readers or writers, so it never
            // blocks the upload queue's commits.
            sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
    });
}

void QVStatsDatabase::needUpgrade() {
    if (!defaults_) {
        return;  // no record of the schema version: leave the file as it is
    }
    const long long stored = defaults_->integerForKey(kSchemaVersionKey);
    // With kSchemaVersion 3, this test and the next pick the same stored values, 2 and below. The
    // current version is recorded first, then the old file and its journal, log and shared-memory
    // files are removed; errors from removal are ignored. A stored value of 3 or more leaves
    // everything alone.
    if (stored <= 2) {
        defaults_->setInteger(kSchemaVersionKey, kSchemaVersion);
        defaults_->synchronize();
    }
    if (stored < kSchemaVersion) {
        std::error_code ec;
        fs::remove(dbPath_, ec);
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            fs::remove(fs::path(dbPath_.string() + suffix), ec);
        }
    }
}

QVStatsDatabase::Outcome QVStatsDatabase::createTable() {
    auto db = getDatabase();
    if (!db) {
        return Outcome::Failed;
    }
    const int rc = execute(db.get(), kCreateStatement);
    if (rc != SQLITE_OK) {
        printError(rc, sqlite3_errmsg(db.get()));
        // Only a primary code of NOTADB or CORRUPT makes the constructor and withDatabase set the
        // file aside.
        return isNotADatabase(rc) ? Outcome::NotADatabase : Outcome::Failed;
    }
    // The journal mode is stored in the file, so later connections open in WAL mode; its result is
    // not checked.
    sqlite3_exec(db.get(), "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
    return Outcome::Done;
}

bool QVStatsDatabase::isDamaged() {
    auto db = getDatabase();
    if (!db) {
        return false;  // cannot tell; opening reports its own error
    }
    Statement check(db.get(), "pragma quick_check");
    if (!check.prepared()) {
        // A failure to prepare or step counts as damage only for NOTADB or CORRUPT; a busy file,
        // for one, is not reported as damaged.
        return isNotADatabase(check.code());
    }
    if (check.step() != SQLITE_ROW) {
        return isNotADatabase(check.code());
    }
    // quick_check returns the single row "ok" for a sound file; anything else, or null, counts as
    // damage.
    return check.columnIsNull(0) || check.columnText(0) != "ok";
}

void QVStatsDatabase::setAside(int code, const std::string& message) {
    // The idle connection belongs to the file that goes; it is opened again on the fresh one.
    keeper_ = Connection();
    const auto setAside = platform::setAsideDamagedFile(dbPath_);
    const std::string moved = setAside.error ? "could not be moved (" + setAside.error.message() + ")"
                                             : "set aside as " + setAside.aside.filename().string();
    // When the move failed the file is deleted instead, so the next createTable starts from an
    // empty file.
    if (setAside.error) {
        std::error_code ec;
        fs::remove(dbPath_, ec);
    }
    platform::print(dbPath_.filename().string() + " is not a database (Err " + std::to_string(code) + ": " +
                    message + "); " + moved + ", starting a fresh store");
}

template <typename Work>
QVStatsDatabase::Outcome QVStatsDatabase::withDatabase(Work&& work) {
    // At most two runs of work: the second follows either a recreated table or a set-aside file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int rc = SQLITE_OK;
        std::string message;
        {
            // The inner scope closes this connection before recovery, so no handle of the
            // operation stays on the file while it is checked or moved.
            auto db = getDatabase();
            if (!db) {
                return Outcome::Failed;
            }
            rc = work(db.get());
            if (rc == SQLITE_OK) {
                return Outcome::Done;
            }
            message = sqlite3_errmsg(db.get());
            if (isMissingTable(rc, message) && attempt == 0) {
                printError(rc, message);
                platform::print("brindlestat: the table trans_logs is missing; creating it again");
                db = Connection();
                createTable();
                continue;
            }
            // Any other error, or damage met a second time, ends the call without recovery.
            if (!isNotADatabase(rc) || attempt == 1) {
                printError(rc, message);
                return isNotADatabase(rc) ? Outcome::NotADatabase : Outcome::Failed;
            }
        }
        // The file is damaged. Another thread may have replaced it meanwhile: only the first one to
        // get here while the file is still damaged sets it aside.
        std::lock_guard recovery(recoveryMutex_);
        // Checked again under the lock: if another thread already replaced the file, this one only
        // recreates the table and reopens keeper_ if needed.
        if (isDamaged()) {
            setAside(rc, message);
        }
        createTable();
        // setAside emptied keeper_; it is reopened on the new file, while a keeper that is still
        // open stays as it is.
        if (!keeper_) {
            keeper_ = getDatabase();
        }
    }
    return Outcome::Failed;
}

bool QVStatsDatabase::insertLog(const QVStatsClientEvent& record) {
    const std::string params = QVStatsUtils::stringify(record.userParams);
    const std::string cacheable = record.isCachable ? "1" : "0";
    return withDatabase([&](sqlite3* db) {
               return execute(db, kInsertStatement, {cacheable, params});
           }) == Outcome::Done;
}

std::size_t QVStatsDatabase::insertLogs(const std::vector<QVStatsClientEvent>& records) {
    if (records.size() == 1) {
        return insertLog(records.front()) ? 1 : 0;
    }
    // Rows are serialized before the connection opens, and only once, even if withDatabase runs
    // the work twice.
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        rows.emplace_back(record.isCachable ? "1" : "0", QVStatsUtils::stringify(record.userParams));
    }
    std::size_t stored = 0;
    const auto outcome = withDatabase([&](sqlite3* db) {
        // Reset because withDatabase may run this work a second time.
        stored = 0;
        int rc = execute(db, "begin transaction");
        if (rc != SQLITE_OK) {
            return rc;
        }
        Statement statement(db, kInsertStatement);
        if (!statement.prepared()) {
            // Closing the connection rolls the transaction back; the error text stays readable.
            return statement.code();
        }
        for (const auto& [cacheable, params] : rows) {
            statement.bindText(1, cacheable);
            statement.bindText(2, params);
            // A row that fails alone (statement rollback) does not take the others with it.
            if (statement.step() == SQLITE_DONE) {
                ++stored;
            } else {
                printError(statement.code(), statement.message());
            }
            statement.reset();
        }
        rc = execute(db, "commit transaction");
        if (rc != SQLITE_OK) {
            execute(db, "rollback transaction");
        }
        return rc;
    });
    // A committed transaction reports only the rows that went in; a row that failed alone is not
    // retried.
    if (outcome == Outcome::Done) {
        return stored;
    }
    // The transaction did not commit: each record gets a chance of its own.
    stored = 0;
    // Each record then runs through insertLog, with its own recovery.
    for (const auto& record : records) {
        stored += insertLog(record) ? 1 : 0;
    }
    return stored;
}

std::int64_t QVStatsDatabase::logsCount() {
    std::int64_t count = 0;
    withDatabase([&](sqlite3* db) { return queryInteger(db, kCountStatement, count); });
    return count;
}

std::int64_t QVStatsDatabase::lastLogId() {
    std::int64_t id = 0;
    withDatabase(
        [&](sqlite3* db) { return queryInteger(db, "select ifnull(max(id), 0) from trans_logs", id); });
    return id;
}

std::int64_t QVStatsDatabase::logsCount(bool cacheable) {
    std::int64_t count = 0;
    withDatabase([&](sqlite3* db) {
        return queryInteger(db, cacheable ? kCountCacheableStatement : kCountNotCacheableStatement, count);
    });
    return count;
}

std::vector<QVStatsClientEvent> QVStatsDatabase::batchOfLog() {
    std::vector<QVStatsClientEvent> records;
    withDatabase([&](sqlite3* db) {
        // Cleared so a second run of the work does not keep the first run's rows.
        records.clear();
        Statement statement(db, kBatchStatement);
        if (!statement.prepared()) {
            return statement.code();
        }
        const int columns = statement.columnCount();
        int rc = SQLITE_ROW;
        while ((rc = statement.step()) == SQLITE_ROW) {
            QVStatsClientEvent record;
            // Columns are matched by name, so the order in which select * returns them does not
            // matter, and unknown columns are ignored.
            for (int c = 0; c < columns; ++c) {
                const std::string name = statement.columnName(c);
                if (name == "id") {
                    record.id = statement.columnInt64(c);
                } else if (name == "cacheable") {
                    record.isCachable = statement.columnInt64(c) != 0;
                } else if (name == "params") {
                    record.userParams = QVStatsUtils::parseObject(statement.columnText(c));
                }
            }
            records.push_back(std::move(record));
        }
        // An error partway through reports the statement's code, so withDatabase can recover and
        // read the batch again.
        return rc == SQLITE_DONE ? SQLITE_OK : statement.code();
    });
    return records;
}

std::optional<QVDBError> QVStatsDatabase::deleteLogs(const std::vector<QVStatsClientEvent>& records) {
    std::optional<QVDBError> error;
    withDatabase([&](sqlite3* db) {
        error.reset();
        int rc = execute(db, "begin transaction");
        if (rc != SQLITE_OK) {
            error = QVDBError{"QVDBException", "transact del fail", rc, sqlite3_errmsg(db)};
            return rc;
        }
        Statement statement(db, kDeleteStatement);
        // Stops at the first failing row; an id with no row is no failure, since the delete just
        // matches nothing.
        rc = statement.prepared() ? SQLITE_OK : statement.code();
        for (std::size_t i = 0; rc == SQLITE_OK && i < records.size(); ++i) {
            // The id is bound as text; comparing it with the integer primary key applies numeric
            // affinity, so "42" matches row 42.
            statement.bindText(1, std::to_string(records[i].id));
            rc = statement.step() == SQLITE_DONE ? SQLITE_OK : statement.code();
            statement.reset();
        }
        if (rc == SQLITE_OK) {
            rc = execute(db, "commit transaction");
        }
        if (rc != SQLITE_OK) {
            // The message is read before the rollback, which could replace it.
            error = QVDBError{"QVDBException", "transact del fail", rc, sqlite3_errmsg(db)};
            execute(db, "rollback transaction");
        }
        return rc;
    });
    return error;
}

void QVStatsDatabase::keepNewestLogs(std::int64_t n) {
    withDatabase([&](sqlite3* db) {
        std::int64_t newest = 0;
        const int rc = queryInteger(db, kNewestIdStatement, newest);
        if (rc != SQLITE_OK) {
            return rc;
        }
        return execute(db, kTrimStatement, {std::to_string(newest - n)});
    });
}

}  // namespace brindlestat
