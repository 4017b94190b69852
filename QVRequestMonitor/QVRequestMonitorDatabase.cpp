/*
 * Keeps pending monitor events in one SQLite table keyed by event id, with the identity columns
 * stored beside the compact JSON content. The constructor opens the store on a private serial
 * queue. Each public call hands its work to that queue through inDatabase and blocks until the
 * work has run, so the single connection is only touched from the queue. A file that is not a
 * database is set aside and the store is recreated once; if opening still fails, the handle stays
 * null and every operation returns its empty result. Inserts trim the table to maxEvents_ inside
 * the same transaction.
 */
#include "QVRequestMonitor/QVRequestMonitorDatabase.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/Console.h"
#include "Platform/DamagedFile.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/Sqlite.h"
#include "QVRequestMonitor/QVRequestMonitorSerialization.h"

namespace qvmonitor {

namespace fs = std::filesystem;

namespace {

// eventId is the primary key, so a second insert of the same id fails for that row alone.
constexpr const char* kCreateTable =
    "create table if not exists monitor_requests(eventId text primary key, mid  text,keyfrom text,model "
    "text,content "
    "text);";
constexpr const char* kInsert =
    "insert into monitor_requests (eventId, content, mid, keyfrom, model) values(?,?,?,?,?)";
// Selects every column; getPendingEvents locates the columns by name, not by position.
constexpr const char* kSelectAll = "select * from monitor_requests";
constexpr const char* kDelete = "delete from monitor_requests where eventId = ?";

using platform::sqlite::Statement;

// The rows of the table; nullopt when they cannot be counted.
std::optional<std::size_t> rowCount(sqlite3* db) {
    Statement count(db, "select count(1) from monitor_requests");
    if (!count || count.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(count.columnInt64(0));
}

// Moves a file that is not a usable store (and its journals, which belong to it) out of the way.
void setAside(const fs::path& file, const std::string& why) {
    // The console line gives the name the file was moved to and, if the rename failed, the reason.
    const auto setAside = platform::setAsideDamagedFile(file);
    platform::print("QVRequestMonitor store " + file.string() + " " + why + "; set aside as " +
                    setAside.aside.string() +
                    (setAside.error ? " (rename failed: " + setAside.error.message() + ")" : ""));
}

}  // namespace

// Keeps sqlite3 out of the header. The Closer lets unique_ptr close any handle, including the one
// sqlite3_open_v2 hands back on failure.
struct QVRequestMonitorDatabase::Connection {
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db;
};

QVRequestMonitorDatabase::QVRequestMonitorDatabase(fs::path dbPath, std::size_t maxEvents)
    : dbPath_(std::move(dbPath)),
      maxEvents_(maxEvents),
      connection_(std::make_unique<Connection>()),
      dbQueue_(std::make_unique<platform::SerialQueue>("QVRequestMonitorDatabase")) {
    // Opening runs on the database queue like every other access, and the constructor waits for
    // it, so isOpen is settled when construction returns.
    inDatabase([this](sqlite3*) { open_ = openStore(); });
}

QVRequestMonitorDatabase::~QVRequestMonitorDatabase() {
    // dbQueue_ is declared last and would be destroyed first anyway; resetting it here makes the
    // order explicit, so queued work completes while connection_ still holds the handle.
    dbQueue_.reset();  // finishes what is queued first
}

bool QVRequestMonitorDatabase::openStore() {
    std::error_code ec;
    // A bare file name has no parent. A failure of create_directories is ignored here because the
    // open below reports it.
    if (dbPath_.has_parent_path()) {
        fs::create_directories(dbPath_.parent_path(), ec);
    }
    const auto open = [this]() -> int {
        sqlite3* raw = nullptr;
        const int opened =
            sqlite3_open_v2(dbPath_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        connection_->db.reset(raw);  // a handle comes back even when opening failed
        if (opened != SQLITE_OK) {
            return opened;
        }
        // SQLite reads the file lazily, so creating the table is the first real access; a file
        // that is not a database fails here with SQLITE_NOTADB rather than at open.
        const int created = sqlite3_exec(raw, kCreateTable, nullptr, nullptr, nullptr);
        if (created == SQLITE_OK) {
            // One event is stored per captured request: a write-ahead log that is synced at
            // checkpoints keeps that from costing several disk syncs each. A crash of the process
            // loses nothing; only a crash of the whole system can lose the latest events.
            sqlite3_exec(raw, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
            sqlite3_exec(raw, "pragma synchronous=NORMAL", nullptr, nullptr, nullptr);
        }
        return created;
    };
    int result = open();
    // Only these two codes mean the file's contents are unusable. The handle is closed before the
    // file is moved, and one retry creates a fresh store. Other failures, such as permissions, are
    // not retried.
    if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT) {
        connection_->db.reset();
        setAside(dbPath_, "is not a database");
        result = open();
    }
    if (result != SQLITE_OK) {
        // The connection's own message is used when a handle exists; otherwise the code's generic
        // text is used.
        const std::string why =
            connection_->db ? sqlite3_errmsg(connection_->db.get()) : sqlite3_errstr(result);
        platform::print("QVRequestMonitor store " + dbPath_.string() + " cannot be opened: " + why);
        connection_->db.reset();
        return false;
    }
    return true;
}

void QVRequestMonitorDatabase::inDatabase(const std::function<void(sqlite3*)>& work) {
    // Work that is already on the queue runs inline, because queueing it and then waiting would
    // block the serial queue on itself.
    if (dbQueue_->isCurrent()) {
        work(connection_->db.get());
        return;
    }
    // The caller waits for its turn. The queue signals under the lock, so that the caller cannot
    // return (and take the lock and flag with it) before the queue is done with them.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    dbQueue_->async([&] {
        work(connection_->db.get());
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate covers spurious wake-ups and a signal that arrives before the wait begins.
    finished.wait(lock, [&] { return done; });
}

bool QVRequestMonitorDatabase::insertPendingEvent(const QVRequestMonitorEvent& event) {
    // A one-element batch, so the result is true only when that single row went in.
    return insertPendingEvents({event}) == 1;
}

std::size_t QVRequestMonitorDatabase::insertPendingEvents(const std::vector<QVRequestMonitorEvent>& events) {
    if (events.empty()) {
        return 0;
    }
    std::size_t inserted = 0;
    inDatabase([&](sqlite3* db) {
        // A null db means the store never opened. If the begin fails, inserted stays at 0.
        if (db == nullptr || sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return;
        }
        // Without a statement nothing is inserted and the empty transaction commits.
        if (Statement statement(db, kInsert); statement) {
            for (const auto& event : events) {
                const bool bound = statement.bindText(1, event.eventId) &&
                                   statement.bindText(2, compactJson(event.content)) &&
                                   statement.bindText(3, event.mid) && statement.bindText(4, event.keyfrom) &&
                                   statement.bindText(5, event.model);
                // A row that fails alone (a repeated id) leaves the others in the transaction.
                if (bound && statement.step() == SQLITE_DONE) {
                    ++inserted;
                }
                // Resetting lets the prepared statement be reused for the next event; all five
                // parameters are bound again each time.
                statement.reset();
            }
        }
        // Trimming runs inside the same transaction, so the new rows and the deletion commit
        // together. Example: with maxEvents_ 1000, 998 stored and 5 inserted, the table holds 1003
        // rows and the 3 oldest are dropped.
        if (inserted > 0) {
            dropOldest(db);
        }
        // A failed commit rolls everything back, trimming included, and reports 0 even though rows
        // were stepped.
        if (sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
            inserted = 0;
        }
    });
    return inserted;
}

std::size_t QVRequestMonitorDatabase::pendingEventCount() {
    std::size_t stored = 0;
    inDatabase([&](sqlite3* db) {
        if (db != nullptr) {
            // A table that cannot be counted reads as 0, the same as a closed store.
            stored = rowCount(db).value_or(0);
        }
    });
    return stored;
}

void QVRequestMonitorDatabase::dropOldest(sqlite3* db) {
    // Must run on the database queue, inside the caller's open transaction.
    dbQueue_->checkCurrent("QVRequestMonitorDatabase::dropOldest");
    const auto stored = rowCount(db);
    if (!stored || *stored <= maxEvents_) {
        return;
    }
    const std::size_t excess = *stored - maxEvents_;
    // Oldest means lowest rowid: the subquery picks the `excess` lowest rowids and deletes those
    // rows.
    Statement drop(db,
                   "delete from monitor_requests where rowid in "
                   "(select rowid from monitor_requests order by rowid limit ?)");
    // If this fails, the table stays over its limit; the next insert that adds a row tries the
    // trim again.
    if (drop && drop.bindInt64(1, static_cast<std::int64_t>(excess)) && drop.step() == SQLITE_DONE) {
        platform::print("QVRequestMonitor store holds more than " + std::to_string(maxEvents_) +
                        " events; dropped the " + std::to_string(excess) + " oldest");
    }
}

std::vector<QVRequestMonitorEvent> QVRequestMonitorDatabase::getPendingEvents() {
    std::vector<QVRequestMonitorEvent> events;
    inDatabase([&](sqlite3* db) {
        if (db == nullptr) {
            return;
        }
        Statement statement(db, kSelectAll);
        if (!statement) {
            return;
        }
        // -1 marks a column that was not found. If any of the five is missing, the table lacks the
        // expected shape and no events are returned.
        int eventId = -1, mid = -1, keyfrom = -1, model = -1, content = -1;
        for (int i = 0; i < statement.columnCount(); ++i) {
            const std::string name = statement.columnName(i);
            if (name == "eventId") {
                eventId = i;
            } else if (name == "mid") {
                mid = i;
            } else if (name == "keyfrom") {
                keyfrom = i;
            } else if (name == "model") {
                model = i;
            } else if (name == "content") {
                content = i;
            }
        }
        if (eventId < 0 || mid < 0 || keyfrom < 0 || model < 0 || content < 0) {
            return;
        }
        int skipped = 0;
        while (statement.step() == SQLITE_ROW) {
            QVRequestMonitorEvent event;
            event.eventId = statement.columnText(eventId);
            event.content = platform::parseJson(statement.columnText(content));
            event.mid = statement.columnText(mid);
            event.keyfrom = statement.columnText(keyfrom);
            event.model = statement.columnText(model);
            // A row with an empty id, or whose content does not come out as a JSON object, is
            // skipped but stays in the store.
            if (event.eventId.empty() || !event.content.is_object()) {
                ++skipped;
                continue;
            }
            events.push_back(std::move(event));
        }
        if (skipped > 0) {
            platform::print("QVRequestMonitor store: skipped " + std::to_string(skipped) +
                            " unreadable rows");
        }
    });
    return events;
}

bool QVRequestMonitorDatabase::removeEvents(const std::vector<QVRequestMonitorEvent>& events) {
    if (events.empty()) {
        return true;
    }
    bool removed = false;
    inDatabase([&](sqlite3* db) {
        // Same guard as for inserts: with no store, or if the begin fails, removed stays false.
        if (db == nullptr || sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return;
        }
        bool ok = false;
        if (Statement statement(db, kDelete); statement) {
            ok = true;
            for (const auto& event : events) {
                // The first failing delete stops the loop and rolls back every deletion, so the
                // call is all-or-nothing. Deleting an id that is not stored still steps to
                // SQLITE_DONE and counts as success.
                ok = statement.bindText(1, event.eventId) && statement.step() == SQLITE_DONE;
                statement.reset();
                if (!ok) {
                    break;
                }
            }
        }
        // The commit is only tried when every delete succeeded.
        removed = ok && sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!removed) {
            sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
        }
    });
    return removed;
}

}  // namespace qvmonitor
