/*
 * Keeps the server's files, tokens, tasks, covers, settings, attribution, telemetry and task
 * leases in PostgreSQL, in a database that several processes can share. open takes an advisory
 * lock, brings the schema up to the last entry of kUpgrades and puts its first connection into a
 * small pool. Most methods then run their SQL through Pool::attempt, which borrows a session,
 * turns any database error into the method's fallback value, and retries once when a pooled
 * connection turns out to be broken. Statements go through run, which prepares each SQL text once
 * per connection. Every change needing more than one statement runs in one transaction, and
 * workers coordinate through leases on task rows and through runExclusive's advisory locks.
 */
#include "PostgresStore.h"

#include <pqxx/pqxx>

#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "StorageFailures.h"

namespace refserver {

using nlohmann::json;

namespace {

// Taken by every process that creates or upgrades the schema, so that processes starting together
// take turns.
constexpr std::int64_t kSchemaLockKey = 0x4c756d6f7261;
// The most connections the pool holds at once, idle and borrowed together; when all are out,
// callers wait in Borrowed. runExclusive's own connection is not counted.
constexpr std::size_t kPoolSize = 8;

// Each entry upgrades the schema from the version before it.
const std::vector<const char*> kUpgrades = {
    R"SQL(
CREATE TABLE files(
    name TEXT PRIMARY KEY, device TEXT NOT NULL, role TEXT NOT NULL, task_id TEXT NOT NULL DEFAULT '',
    size BIGINT NOT NULL, created_ms BIGINT NOT NULL);
CREATE INDEX files_task ON files(task_id);
CREATE INDEX files_role_created ON files(role, created_ms);
CREATE TABLE tokens(hash TEXT PRIMARY KEY, device TEXT NOT NULL, expires_ms BIGINT NOT NULL);
CREATE TABLE tasks(
    id TEXT COLLATE "C" PRIMARY KEY, device TEXT NOT NULL, kind TEXT NOT NULL, tag_id TEXT NOT NULL,
    title TEXT NOT NULL, cover TEXT NOT NULL, created_ms BIGINT NOT NULL, stage_ms BIGINT NOT NULL,
    outcome TEXT NOT NULL, fail_reason TEXT NOT NULL, finished_ms BIGINT NOT NULL, gender TEXT NOT NULL,
    ethnicity TEXT NOT NULL, style TEXT NOT NULL, request TEXT NOT NULL,
    lease_owner TEXT NOT NULL DEFAULT '', lease_until BIGINT NOT NULL DEFAULT 0,
    claims INTEGER NOT NULL DEFAULT 0);
CREATE INDEX tasks_device ON tasks(device, id);
CREATE INDEX tasks_created ON tasks(created_ms);
CREATE INDEX tasks_pending ON tasks(id) WHERE outcome = 'pending';
CREATE TABLE task_files(
    task_id TEXT NOT NULL, role TEXT NOT NULL, position INTEGER NOT NULL, label TEXT NOT NULL,
    file TEXT NOT NULL, PRIMARY KEY(task_id, role, position));
CREATE TABLE covers(
    seed TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, file TEXT NOT NULL,
    PRIMARY KEY(seed, width, height));
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE attribution(
    device TEXT PRIMARY KEY, conversion TEXT, deeplink TEXT, first_seen_ms BIGINT NOT NULL);
CREATE TABLE log_batches(
    id BIGSERIAL PRIMARY KEY, received_ms BIGINT NOT NULL, format TEXT NOT NULL, raw TEXT NOT NULL,
    record_count BIGINT NOT NULL);
CREATE TABLE log_records(
    id BIGSERIAL PRIMARY KEY, batch_id BIGINT NOT NULL, event_id TEXT NOT NULL, uts TEXT NOT NULL,
    content TEXT NOT NULL);
CREATE INDEX log_records_event ON log_records(event_id);
CREATE TABLE monitor_batches(
    id BIGSERIAL PRIMARY KEY, received_ms BIGINT NOT NULL, fields TEXT NOT NULL, raw TEXT NOT NULL,
    event_count BIGINT NOT NULL);
CREATE TABLE monitor_events(
    id BIGSERIAL PRIMARY KEY, batch_id BIGINT NOT NULL, api TEXT NOT NULL, result TEXT NOT NULL,
    content TEXT NOT NULL);
CREATE TABLE pixel_requests(
    id BIGSERIAL PRIMARY KEY, received_ms BIGINT NOT NULL, network TEXT NOT NULL, query TEXT NOT NULL,
    body TEXT NOT NULL);
CREATE TABLE pixel_events(id BIGSERIAL PRIMARY KEY, request_id BIGINT NOT NULL, content TEXT NOT NULL);
CREATE TABLE device_reports(
    id BIGSERIAL PRIMARY KEY, received_ms BIGINT NOT NULL, email_event_id TEXT NOT NULL,
    event_data TEXT NOT NULL, fields TEXT NOT NULL);
)SQL",
    // A pixel request's body is no longer kept beside its events; indexes for the telemetry's retention.
    R"SQL(
ALTER TABLE pixel_requests DROP COLUMN body;
CREATE INDEX log_batches_received ON log_batches(received_ms);
CREATE INDEX log_records_batch ON log_records(batch_id);
CREATE INDEX monitor_batches_received ON monitor_batches(received_ms);
CREATE INDEX monitor_events_batch ON monitor_events(batch_id);
CREATE INDEX pixel_requests_received ON pixel_requests(received_ms);
CREATE INDEX pixel_events_request ON pixel_events(request_id);
CREATE INDEX device_reports_received ON device_reports(received_ms);
)SQL",
    kBatchesStoredOnceSql,
};

// readTask reads these columns by position, so their order here must match its indexes 0 to 15.
const std::string kTaskColumns =
    "id, device, kind, tag_id, title, cover, created_ms, stage_ms, outcome, fail_reason, finished_ms, "
    "gender, ethnicity, style, request, claims";

// Keeps a page size within 1..10000: 0 or a negative limit becomes 1, and 50000 becomes 10000.
std::int64_t clampLimit(std::int64_t limit) {
    return limit < 1 ? 1 : (limit > 10000 ? 10000 : limit);
}

// The rows of a listing (`sql`, ordered by its column "id") up to kListingBytes of `size` (an expression
// of its columns), given as parameter `$bound`: the database sums the sizes, so rows past the bound are
// never sent.
std::string sizeBounded(const std::string& sql, const std::string& size, int bound) {
    // The running total includes the row's own size, so subtracting that size gives the bytes
    // listed before the row. With sizes 400, 700 and 300 and a bound of 1000, the totals are 400,
    // 1100 and 1400 and the amounts before each row are 0, 400 and 1100. The first two rows are
    // kept, so a listing may pass the bound by its last row, and it always holds at least one row
    // when the bound is positive.
    return "SELECT * FROM (SELECT page.*, SUM(" + size + ") OVER (ORDER BY page.id) AS listed_bytes FROM (" +
           sql + ") page) sized WHERE listed_bytes - (" + size + ") < $" + std::to_string(bound) +
           " ORDER BY id";
}

// One connection and the statements prepared on it (by their text).
struct Session {
    // Owned by the session; prepared statements live on this connection alone, which is why their
    // names are kept beside it.
    std::unique_ptr<pqxx::connection> connection;
    // Maps SQL text to the name it was prepared under. The transparent comparator lets lookups use
    // the text without making a copy.
    std::map<std::string, std::string, std::less<>> prepared;
};

// Prepares a statement the first time its text is run on this connection and reuses it afterwards.
// Names are q0, q1 and so on from the map's size, which stays unique because entries are never
// removed. If prepare throws, nothing is recorded, and attempt discards the session anyway.
template <typename... Args>
pqxx::result run(Session& session, pqxx::transaction_base& tx, const std::string& sql, const Args&... args) {
    auto found = session.prepared.find(sql);
    if (found == session.prepared.end()) {
        const std::string name = "q" + std::to_string(session.prepared.size());
        session.connection->prepare(name, sql);
        found = session.prepared.emplace(sql, name).first;
    }
    return tx.exec_prepared(found->second, args...);
}

TaskRecord readTask(const pqxx::row& row) {
    TaskRecord t;
    t.id = row[0].as<std::string>();
    t.device = row[1].as<std::string>();
    // A kind name the program does not recognise is read as a sticker rather than failing the
    // whole row.
    t.kind = kindFromWire(row[2].as<std::string>()).value_or(GenerationKind::Sticker);
    t.tagId = row[3].as<std::string>();
    t.title = row[4].as<std::string>();
    t.coverFile = row[5].as<std::string>();
    t.createdMs = row[6].as<std::int64_t>();
    t.stageMs = row[7].as<std::int64_t>();
    t.outcome = outcomeFromName(row[8].as<std::string>());
    t.failReason = row[9].as<std::string>();
    t.finishedMs = row[10].as<std::int64_t>();
    t.gender = row[11].as<std::string>();
    t.ethnicity = row[12].as<std::string>();
    t.style = row[13].as<std::string>();
    t.request = row[14].as<std::string>();
    t.claims = row[15].as<std::int64_t>();
    return t;
}

// With inputs true the $2 condition keeps every role; with it false, only results are read.
// Ordering by role puts "input" before "result", and position restores the order addTaskFiles
// gave. Any role other than "input" lands in results.
void readTaskFiles(Session& s, pqxx::transaction_base& tx, TaskRecord& task, bool inputs) {
    const auto rows = run(s, tx,
                          "SELECT role, label, file FROM task_files WHERE task_id = $1 AND ($2 OR role = "
                          "'result') ORDER BY role, position",
                          task.id, inputs);
    for (const auto& row : rows) {
        TaskFile file{row[1].as<std::string>(), row[2].as<std::string>()};
        (row[0].as<std::string>() == "input" ? task.inputs : task.results).push_back(std::move(file));
    }
}

// Each file gets a task_files row at positions 0..n-1 and a files row with the same role and task
// id; deleteTask relies on that task id to remove both. A file name already present in files
// violates its primary key, which throws and aborts the caller's transaction.
bool addTaskFiles(Session& s, pqxx::transaction_base& tx, const std::string& id, const std::string& device,
                  const std::vector<TaskFile>& files, const char* role, std::int64_t nowMs) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        run(s, tx, "INSERT INTO task_files(task_id, role, position, label, file) VALUES($1,$2,$3,$4,$5)", id,
            role, static_cast<int>(i), files[i].label, files[i].file);
        run(s, tx,
            "INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES($1,$2,$3,$4,$5,$6)",
            files[i].file, device, role, id, files[i].size, nowMs);
    }
    return true;
}

}  // namespace

// State shared by every call on one store. The mutex guards idle and created, and freed is
// signalled whenever a slot or an idle session becomes available.
struct PostgresStore::Pool {
    // The connection string, kept so that new sessions and runExclusive can open connections of
    // their own.
    std::string connection;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Session>> idle;
    // Sessions in existence, whether idle or borrowed, together with slots reserved by a connect
    // in progress; it never passes kPoolSize.
    std::size_t created = 0;

    std::unique_ptr<Session> connect() {
        auto session = std::make_unique<Session>();
        session->connection = std::make_unique<pqxx::connection>(connection);
        return session;
    }

    // A session for the duration of one call. A session whose call failed is not given back: its
    // connection may be broken, and a new one costs little.
    class Borrowed {
      public:
        explicit Borrowed(Pool& pool) : pool_(pool) {
            std::unique_lock lock(pool_.mutex);
            // Waits until an idle session exists or a new one may be opened; the predicate also
            // guards against spurious wake-ups.
            pool_.freed.wait(lock, [&] { return !pool_.idle.empty() || pool_.created < kPoolSize; });
            if (!pool_.idle.empty()) {
                session_ = std::move(pool_.idle.back());
                pool_.idle.pop_back();
                reused_ = true;
                return;
            }
            // The slot is reserved before the lock is released, so concurrent borrowers cannot
            // open more than kPoolSize connections. Connecting then happens outside the lock, so a
            // slow server blocks only this caller.
            ++pool_.created;
            lock.unlock();
            try {
                session_ = pool_.connect();
            } catch (...) {
                // session_ is still empty here, so giveBack releases the reserved slot and wakes a
                // waiter before the exception passes on.
                giveBack();
                throw;
            }
        }
        ~Borrowed() { giveBack(); }
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;
        Session& operator*() { return *session_; }
        // True when the connection came from the pool rather than being opened for this call.
        bool reused() const { return reused_; }
        // Makes giveBack drop this session instead of returning it to the pool.
        void discard() { session_.reset(); }

      private:
        void giveBack() {
            {
                std::lock_guard lock(pool_.mutex);
                // Only a present session with an open connection goes back to idle; anything else
                // gives up its slot so that a fresh connection can replace it.
                if (session_ && session_->connection->is_open()) {
                    pool_.idle.push_back(std::move(session_));
                } else {
                    --pool_.created;
                }
            }
            pool_.freed.notify_one();
        }
        Pool& pool_;
        std::unique_ptr<Session> session_;
        bool reused_ = false;
    };

    // Closes every idle connection: when one connection found the server gone, the others that were
    // open at the time are gone too.
    void dropIdle() {
        // The idle sessions are moved out under the lock and destroyed when this vector goes out
        // of scope, so the connections are closed without holding the mutex.
        std::vector<std::unique_ptr<Session>> dropped;
        {
            std::lock_guard lock(mutex);
            created -= idle.size();
            dropped.swap(idle);
        }
        // Several slots may have been freed at once, so every waiter is woken.
        freed.notify_all();
    }

    // Runs `body` with a session; an error from the database becomes `fallback`, is logged and is
    // reported to the thread's storage watch. A pooled connection found broken is replaced and the call
    // made once more on a new one.
    template <typename T, typename Body>
    T attempt(const char* what, T fallback, Body&& body) {
        // At most two rounds are run: a second only when the first used a pooled connection that
        // turned out broken. A broken connection that was opened for this call fails at once, as
        // does a connect failure raised inside Borrowed, because reused is then still false.
        for (int round = 0;; ++round) {
            bool reused = false;
            try {
                Borrowed session(*this);
                reused = session.reused();
                try {
                    return body(*session);
                } catch (...) {
                    // A failed call never returns its session to the pool, whatever the error was.
                    session.discard();
                    throw;
                }
            } catch (const pqxx::broken_connection& e) {
                dropIdle();
                if (reused && round == 0) {
                    continue;
                }
                return fail(what, e, std::move(fallback));
            } catch (const std::exception& e) {
                return fail(what, e, std::move(fallback));
            }
        }
    }

    // Static so that runExclusive, which uses no pooled session, reports its failures the same
    // way.
    template <typename T>
    static T fail(const char* what, const std::exception& e, T fallback) {
        std::cerr << "lumora-server: database error in " << what << ": " << e.what() << "\n";
        noteStorageFailure(std::string("postgresql: ") + what + ": " + e.what());
        return fallback;
    }
};

// Runs the whole upgrade in one transaction, so a failing step also rolls back the version write
// and the next start retries from the same point. For example, a stored version of 1 with three
// upgrades runs entries 1 and 2 and then stores 3. An empty schema_version table counts as version
// 0 and runs every entry.
std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& connection, std::string& error) {
    auto pool = std::make_unique<Pool>();
    pool->connection = connection;
    try {
        auto session = pool->connect();
        pqxx::work tx(*session->connection);
        // Keeps notices, such as the one from CREATE TABLE IF NOT EXISTS on an existing table, out
        // of the output for this transaction only.
        tx.exec("SET LOCAL client_min_messages = warning");
        // The transaction-scoped lock is released at commit or rollback, so a second process
        // starting together blocks here until the first has finished upgrading. It then reads the
        // new version and runs nothing.
        tx.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + ")");
        tx.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
        const auto rows = tx.exec("SELECT version FROM schema_version");
        std::size_t version = rows.empty() ? 0 : rows[0][0].as<std::size_t>();
        if (version > kUpgrades.size()) {
            error = "the database's schema (version " + std::to_string(version) +
                    ") is newer than this program knows";
            return nullptr;
        }
        for (; version < kUpgrades.size(); ++version) {
            tx.exec(kUpgrades[version]);
        }
        tx.exec("DELETE FROM schema_version");
        tx.exec("INSERT INTO schema_version(version) VALUES(" + std::to_string(version) + ")");
        tx.commit();
        // The connection used for the upgrade becomes the pool's first idle session, which is why
        // created starts at 1.
        pool->idle.push_back(std::move(session));
        pool->created = 1;
    } catch (const std::exception& e) {
        error = std::string("cannot open the PostgreSQL database: ") + e.what();
        return nullptr;
    }
    return std::unique_ptr<PostgresStore>(new PostgresStore(std::move(pool)));
}

PostgresStore::PostgresStore(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}

PostgresStore::~PostgresStore() = default;

// ---- files ----

bool PostgresStore::addFile(const FileRecord& file) {
    // A single statement in autocommit. A duplicate name raises a key violation, which attempt
    // turns into false.
    return pool_->attempt("addFile", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        run(s, tx,
            "INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES($1,$2,$3,$4,$5,$6)",
            file.name, file.device, file.role, file.taskId, file.size, file.createdMs);
        return true;
    });
}

std::optional<FileRecord> PostgresStore::findFile(const std::string& name) {
    return pool_->attempt(
        "findFile", std::optional<FileRecord>(), [&](Session& s) -> std::optional<FileRecord> {
            pqxx::nontransaction tx(*s.connection);
            const auto rows =
                run(s, tx, "SELECT name, device, role, task_id, size, created_ms FROM files WHERE name = $1",
                    name);
            if (rows.empty()) {
                return std::nullopt;
            }
            const auto& r = rows[0];
            return FileRecord{r[0].as<std::string>(), r[1].as<std::string>(),  r[2].as<std::string>(),
                              r[3].as<std::string>(), r[4].as<std::int64_t>(), r[5].as<std::int64_t>()};
        });
}

// Deleting with RETURNING removes the records and reports their names in one statement. Every
// upload older than the cutoff is taken, whether or not a task is linked to it.
std::vector<std::string> PostgresStore::takeUploadsOlderThan(std::int64_t cutoffMs) {
    return pool_->attempt("takeUploadsOlderThan", std::vector<std::string>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<std::string> names;
        for (const auto& row :
             run(s, tx, "DELETE FROM files WHERE role = 'upload' AND created_ms < $1 RETURNING name",
                 cutoffMs)) {
            names.push_back(row[0].as<std::string>());
        }
        return names;
    });
}

std::int64_t PostgresStore::fileCount() {
    return pool_->attempt("fileCount", std::int64_t{0}, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        return run(s, tx, "SELECT COUNT(*) FROM files")[0][0].as<std::int64_t>();
    });
}

// Returns the given names that have a file record, in their given order. The empty optional,
// returned on a database error, is distinct from an empty list, which means none are recorded.
std::optional<std::vector<std::string>> PostgresStore::recordedFiles(const std::vector<std::string>& names) {
    return pool_->attempt("recordedFiles", std::optional<std::vector<std::string>>(),
                          [&](Session& s) -> std::optional<std::vector<std::string>> {
                              pqxx::nontransaction tx(*s.connection);
                              std::vector<std::string> recorded;
                              for (const auto& name : names) {
                                  if (!run(s, tx, "SELECT 1 FROM files WHERE name = $1", name).empty()) {
                                      recorded.push_back(name);
                                  }
                              }
                              return recorded;
                          });
}

// ---- tokens ----

bool PostgresStore::addToken(const std::string& tokenHash, const std::string& device,
                             std::int64_t expiresMs) {
    return pool_->attempt("addToken", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        run(s, tx, "INSERT INTO tokens(hash, device, expires_ms) VALUES($1,$2,$3)", tokenHash, device,
            expiresMs);
        return true;
    });
}

// A token whose expiry equals nowMs is already refused. The matching removal uses <=, so a token
// that no longer works is also one that can be removed.
std::optional<std::string> PostgresStore::tokenDevice(const std::string& tokenHash, std::int64_t nowMs) {
    return pool_->attempt(
        "tokenDevice", std::optional<std::string>(), [&](Session& s) -> std::optional<std::string> {
            pqxx::nontransaction tx(*s.connection);
            const auto rows =
                run(s, tx, "SELECT device FROM tokens WHERE hash = $1 AND expires_ms > $2", tokenHash, nowMs);
            if (rows.empty()) {
                return std::nullopt;
            }
            return rows[0][0].as<std::string>();
        });
}

void PostgresStore::removeExpiredTokens(std::int64_t nowMs) {
    pool_->attempt("removeExpiredTokens", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        run(s, tx, "DELETE FROM tokens WHERE expires_ms <= $1", nowMs);
        return true;
    });
}

// ---- tasks ----

bool PostgresStore::insertTask(const TaskRecord& task) {
    // The task row, its file rows and the links to its uploads are committed together or not at
    // all. The lease columns and claims take their defaults, so the new task is immediately
    // claimable.
    return pool_->attempt("insertTask", false, [&](Session& s) {
        pqxx::work tx(*s.connection);
        run(s, tx,
            "INSERT INTO tasks(id, device, kind, tag_id, title, cover, created_ms, stage_ms, outcome, "
            "fail_reason, finished_ms, gender, ethnicity, style, request) "
            "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15)",
            task.id, task.device, std::string(wireName(task.kind)), task.tagId, task.title, task.coverFile,
            task.createdMs, task.stageMs, std::string(outcomeName(task.outcome)), task.failReason,
            task.finishedMs, task.gender, task.ethnicity, task.style, task.request);
        addTaskFiles(s, tx, task.id, task.device, task.inputs, "input", task.createdMs);
        addTaskFiles(s, tx, task.id, task.device, task.results, "result", task.createdMs);
        // An upload is linked only when it is still an upload belonging to the same device; a name
        // that matches nothing updates no row and raises no error.
        for (const auto& upload : task.sourceUploads) {
            run(s, tx, "UPDATE files SET task_id = $1 WHERE name = $2 AND role = 'upload' AND device = $3",
                task.id, upload, task.device);
        }
        tx.commit();
        return true;
    });
}

std::optional<TaskRecord> PostgresStore::findTask(const std::string& id, bool withFiles) {
    return pool_->attempt("findTask", std::optional<TaskRecord>(),
                          [&](Session& s) -> std::optional<TaskRecord> {
                              const std::string sql = "SELECT " + kTaskColumns + " FROM tasks WHERE id = $1";
                              if (!withFiles) {
                                  // A status poll: one statement, one round trip.
                                  pqxx::nontransaction tx(*s.connection);
                                  const auto rows = run(s, tx, sql, id);
                                  return rows.empty() ? std::nullopt : std::optional(readTask(rows[0]));
                              }
                              // One snapshot for the task and its files.
                              pqxx::read_transaction tx(*s.connection);
                              const auto rows = run(s, tx, sql, id);
                              if (rows.empty()) {
                                  return std::nullopt;
                              }
                              TaskRecord task = readTask(rows[0]);
                              readTaskFiles(s, tx, task, true);
                              return task;
                          });
}

// id is collated "C", so MAX compares bytes. An empty table yields NULL, which is returned as an
// empty string.
std::string PostgresStore::newestTaskId() {
    return pool_->attempt("newestTaskId", std::string(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        const auto rows = run(s, tx, "SELECT MAX(id) FROM tasks");
        return rows[0][0].is_null() ? std::string() : rows[0][0].as<std::string>();
    });
}

bool PostgresStore::finishTask(const std::string& id, const std::vector<TaskFile>& results,
                               std::int64_t finishedMs) {
    // Returns false both when the task does not exist and when it has already left pending.
    // Succeeding also clears the lease, so the finishing worker keeps no claim on the row.
    return pool_->attempt("finishTask", false, [&](Session& s) {
        pqxx::work tx(*s.connection);
        // The row lock makes a second finisher wait and then see that the task is no longer pending.
        const auto rows =
            run(s, tx, "SELECT device FROM tasks WHERE id = $1 AND outcome = 'pending' FOR UPDATE", id);
        if (rows.empty()) {
            return false;
        }
        run(s, tx,
            "UPDATE tasks SET outcome = 'succeeded', finished_ms = $2, lease_owner = '', lease_until = 0 "
            "WHERE id = $1",
            id, finishedMs);
        // Result files are recorded under the device read from the locked row, not one supplied by
        // the caller.
        addTaskFiles(s, tx, id, rows[0][0].as<std::string>(), results, "result", finishedMs);
        tx.commit();
        return true;
    });
}

bool PostgresStore::endTask(const std::string& id, Outcome outcome, const std::string& reason,
                            std::int64_t finishedMs) {
    // The pending condition in the single UPDATE makes ending a task happen at most once. A task
    // that was already finished, or that does not exist, affects no rows and gives false.
    return pool_->attempt("endTask", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        const auto r =
            run(s, tx,
                "UPDATE tasks SET outcome = $1, fail_reason = $2, finished_ms = $3, lease_owner = '', "
                "lease_until = 0 WHERE id = $4 AND outcome = 'pending'",
                std::string(outcomeName(outcome)), reason, finishedMs, id);
        return r.affected_rows() == 1;
    });
}

std::vector<TaskRecord> PostgresStore::boardPage(const std::string& device,
                                                 const std::optional<std::string>& beforeId, int limit) {
    // Keyset paging: with beforeId set, only tasks with smaller ids are read, newest first, up to
    // limit. The limit is used as given, and only result files are loaded. The read transaction
    // gives the task query and the per-task file queries one snapshot.
    return pool_->attempt("boardPage", std::vector<TaskRecord>(), [&](Session& s) {
        pqxx::read_transaction tx(*s.connection);
        const auto rows =
            beforeId
                ? run(s, tx,
                      "SELECT " + kTaskColumns +
                          " FROM tasks WHERE device = $1 AND id < $2 ORDER BY id DESC LIMIT $3",
                      device, *beforeId, limit)
                : run(s, tx,
                      "SELECT " + kTaskColumns + " FROM tasks WHERE device = $1 ORDER BY id DESC LIMIT $2",
                      device, limit);
        std::vector<TaskRecord> tasks;
        for (const auto& row : rows) {
            tasks.push_back(readTask(row));
            readTaskFiles(s, tx, tasks.back(), false);
        }
        return tasks;
    });
}

std::optional<std::vector<std::string>> PostgresStore::deleteTask(const std::string& id,
                                                                  const std::string& device) {
    using Names = std::optional<std::vector<std::string>>;
    // An empty device deletes any owner's task; otherwise a task of another device is left alone
    // and reported like a missing one. The returned names are the task's input and result files
    // followed by the uploads linked to it.
    return pool_->attempt("deleteTask", Names(), [&](Session& s) -> Names {
        pqxx::work tx(*s.connection);
        const auto rows = run(s, tx, "SELECT device FROM tasks WHERE id = $1 FOR UPDATE", id);
        if (rows.empty() || (!device.empty() && rows[0][0].as<std::string>() != device)) {
            return std::nullopt;
        }
        std::vector<std::string> files;
        for (const auto& row : run(s, tx, "DELETE FROM task_files WHERE task_id = $1 RETURNING file", id)) {
            files.push_back(row[0].as<std::string>());
        }
        for (const auto& row :
             run(s, tx, "DELETE FROM files WHERE task_id = $1 AND role = 'upload' RETURNING name", id)) {
            files.push_back(row[0].as<std::string>());
        }
        // Removes the remaining file records of this task: the input and result rows whose names
        // were already collected from task_files.
        run(s, tx, "DELETE FROM files WHERE task_id = $1", id);
        run(s, tx, "DELETE FROM tasks WHERE id = $1", id);
        tx.commit();
        return files;
    });
}

// Only lists the ids; nothing is deleted here.
std::vector<std::string> PostgresStore::taskIdsOlderThan(std::int64_t cutoffMs) {
    return pool_->attempt("taskIdsOlderThan", std::vector<std::string>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<std::string> ids;
        for (const auto& row : run(s, tx, "SELECT id FROM tasks WHERE created_ms < $1", cutoffMs)) {
            ids.push_back(row[0].as<std::string>());
        }
        return ids;
    });
}

std::int64_t PostgresStore::taskCount() {
    return pool_->attempt("taskCount", std::int64_t{0}, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        return run(s, tx, "SELECT COUNT(*) FROM tasks")[0][0].as<std::int64_t>();
    });
}

std::vector<TaskRecord> PostgresStore::listTasks(const std::string& device, const ListQuery& page) {
    // An empty device lists every device's tasks. Each task is loaded with both its inputs and its
    // results, and the limit is clamped.
    return pool_->attempt("listTasks", std::vector<TaskRecord>(), [&](Session& s) {
        pqxx::read_transaction tx(*s.connection);
        const std::int64_t limit = clampLimit(page.limit);
        const auto rows =
            device.empty()
                ? run(s, tx, "SELECT " + kTaskColumns + " FROM tasks ORDER BY id DESC LIMIT $1", limit)
                : run(s, tx,
                      "SELECT " + kTaskColumns + " FROM tasks WHERE device = $1 ORDER BY id DESC LIMIT $2",
                      device, limit);
        std::vector<TaskRecord> found;
        for (const auto& row : rows) {
            found.push_back(readTask(row));
            readTaskFiles(s, tx, found.back(), true);
        }
        return found;
    });
}

// ---- covers ----

std::optional<std::string> PostgresStore::coverFile(const std::string& seed, int width, int height) {
    return pool_->attempt(
        "coverFile", std::optional<std::string>(), [&](Session& s) -> std::optional<std::string> {
            pqxx::nontransaction tx(*s.connection);
            const auto rows =
                run(s, tx, "SELECT file FROM covers WHERE seed = $1 AND width = $2 AND height = $3", seed,
                    width, height);
            if (rows.empty()) {
                return std::nullopt;
            }
            return rows[0][0].as<std::string>();
        });
}

bool PostgresStore::addCover(const std::string& seed, int width, int height, const std::string& file,
                             std::int64_t nowMs) {
    // The cover row is replaced when the same seed and size is stored again. If the file name
    // already has a record, the key violation rolls back the cover row as well and the call
    // returns false.
    return pool_->attempt("addCover", false, [&](Session& s) {
        pqxx::work tx(*s.connection);
        run(s, tx,
            "INSERT INTO covers(seed, width, height, file) VALUES($1,$2,$3,$4) "
            "ON CONFLICT (seed, width, height) DO UPDATE SET file = EXCLUDED.file",
            seed, width, height, file);
        run(s, tx,
            "INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES($1, '', 'cover', '', 0, "
            "$2)",
            file, nowMs);
        tx.commit();
        return true;
    });
}

// ---- settings ----

std::optional<std::string> PostgresStore::setting(const std::string& key) {
    return pool_->attempt("setting", std::optional<std::string>(),
                          [&](Session& s) -> std::optional<std::string> {
                              pqxx::nontransaction tx(*s.connection);
                              const auto rows = run(s, tx, "SELECT value FROM settings WHERE key = $1", key);
                              if (rows.empty()) {
                                  return std::nullopt;
                              }
                              return rows[0][0].as<std::string>();
                          });
}

bool PostgresStore::setSetting(const std::string& key, const std::string& value) {
    return pool_->attempt("setSetting", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        run(s, tx,
            "INSERT INTO settings(key, value) VALUES($1,$2) ON CONFLICT (key) DO UPDATE SET value = "
            "EXCLUDED.value",
            key, value);
        return true;
    });
}

// ---- attribution ----

AttributionEntry PostgresStore::attribution(const std::string& device, std::int64_t nowMs) {
    // The insert fixes first_seen_ms at the first call for a device and leaves it alone
    // afterwards, so every call finds a row to read. A NULL column leaves the matching optional
    // empty.
    return pool_->attempt("attribution", AttributionEntry(), [&](Session& s) {
        pqxx::work tx(*s.connection);
        run(s, tx, "INSERT INTO attribution(device, first_seen_ms) VALUES($1,$2) ON CONFLICT DO NOTHING",
            device, nowMs);
        const auto rows = run(
            s, tx, "SELECT conversion, deeplink, first_seen_ms FROM attribution WHERE device = $1", device);
        tx.commit();
        AttributionEntry entry;
        if (!rows.empty()) {
            if (!rows[0][0].is_null()) {
                entry.conversion = parseStored(rows[0][0].as<std::string>());
            }
            if (!rows[0][1].is_null()) {
                entry.deeplink = parseStored(rows[0][1].as<std::string>());
            }
            entry.firstSeenMs = rows[0][2].as<std::int64_t>();
        }
        return entry;
    });
}

bool PostgresStore::setAttribution(const std::string& device, const std::optional<json>& conversion,
                                   const std::optional<json>& deeplink, std::int64_t nowMs) {
    // Only the values given are overwritten; an empty optional keeps what is stored. A device seen
    // for the first time gets its row, with first_seen_ms set to nowMs.
    return pool_->attempt("setAttribution", false, [&](Session& s) {
        pqxx::work tx(*s.connection);
        run(s, tx, "INSERT INTO attribution(device, first_seen_ms) VALUES($1,$2) ON CONFLICT DO NOTHING",
            device, nowMs);
        if (conversion) {
            run(s, tx, "UPDATE attribution SET conversion = $1 WHERE device = $2", dumpJson(*conversion),
                device);
        }
        if (deeplink) {
            run(s, tx, "UPDATE attribution SET deeplink = $1 WHERE device = $2", dumpJson(*deeplink), device);
        }
        tx.commit();
        return true;
    });
}

// ---- telemetry ----

std::optional<std::int64_t> PostgresStore::addBatch(BatchKind kind, const std::string& format,
                                                    const std::string& raw,
                                                    const std::vector<BatchItem>& items, std::int64_t nowMs) {
    // The table and column names come from batchTables and are joined into the SQL text; only the
    // values travel as parameters.
    const BatchTables t = batchTables(kind);
    return pool_->attempt(
        "addBatch", std::optional<std::int64_t>(), [&](Session& s) -> std::optional<std::int64_t> {
            pqxx::work tx(*s.connection);
            // The batch row stores the item count, and its generated id ties each item row to it.
            const std::int64_t batchId =
                run(s, tx,
                    std::string("INSERT INTO ") + t.batches + "(received_ms, format, raw, " + t.count +
                        ") VALUES($1,$2,$3,$4) RETURNING id",
                    nowMs, format, raw, static_cast<std::int64_t>(items.size()))[0][0]
                    .as<std::int64_t>();
            const std::string insertItem = std::string("INSERT INTO ") + t.items + "(batch_id, " + t.name +
                                           ", " + t.detail + ", position) VALUES($1,$2,$3,$4)";
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Each item's position is its index in items, starting at 0.
                run(s, tx, insertItem, batchId, items[i].name, items[i].detail, static_cast<std::int64_t>(i));
            }
            tx.commit();
            return batchId;
        });
}

namespace {

StoredBatch readBatch(const pqxx::row& r) {
    return {r[0].as<std::int64_t>(), r[1].as<std::int64_t>(), r[2].as<std::string>(), r[3].as<std::string>(),
            r[4].as<std::int64_t>()};
}

}  // namespace

std::vector<StoredBatch> PostgresStore::listBatches(BatchKind kind, const ListQuery& page) {
    const BatchTables t = batchTables(kind);
    return pool_->attempt("listBatches", std::vector<StoredBatch>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<StoredBatch> rows;
        // The inner query pages by id after page.after and uses $1 and $2, so the byte bound
        // passed to sizeBounded is parameter 3, kListingBytes. Only the size of raw counts toward
        // the bound.
        for (const auto& r : run(s, tx,
                                 sizeBounded(std::string("SELECT id, received_ms, format, raw, ") + t.count +
                                                 " FROM " + t.batches + " WHERE id > $1 ORDER BY id LIMIT $2",
                                             "octet_length(raw)", 3),
                                 page.after, clampLimit(page.limit), kListingBytes)) {
            rows.push_back(readBatch(r));
        }
        return rows;
    });
}

std::vector<StoredItem> PostgresStore::listBatchItems(BatchKind kind, const ListQuery& page,
                                                      const std::string& name) {
    const BatchTables t = batchTables(kind);
    return pool_->attempt("listBatchItems", std::vector<StoredItem>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<StoredItem> rows;
        // An empty name matches every item through the "$2 = ''" test, so one prepared text serves
        // both filtered and unfiltered pages. Item listings are limited by count only, not by
        // bytes.
        for (const auto& r :
             run(s, tx,
                 std::string("SELECT id, batch_id, position, ") + t.name + ", " + t.detail + " FROM " +
                     t.items + " WHERE id > $1 AND ($2 = '' OR " + t.name + " = $2) ORDER BY id LIMIT $3",
                 page.after, name, clampLimit(page.limit))) {
            rows.push_back({r[0].as<std::int64_t>(), r[1].as<std::int64_t>(), r[2].as<std::int64_t>(),
                            r[3].as<std::string>(), r[4].as<std::string>()});
        }
        return rows;
    });
}

std::optional<StoredBatch> PostgresStore::findBatch(BatchKind kind, std::int64_t id) {
    const BatchTables t = batchTables(kind);
    return pool_->attempt("findBatch", std::optional<StoredBatch>(),
                          [&](Session& s) -> std::optional<StoredBatch> {
                              pqxx::nontransaction tx(*s.connection);
                              const auto rows = run(s, tx,
                                                    std::string("SELECT id, received_ms, format, raw, ") +
                                                        t.count + " FROM " + t.batches + " WHERE id = $1",
                                                    id);
                              if (rows.empty()) {
                                  return std::nullopt;
                              }
                              return readBatch(rows[0]);
                          });
}

std::optional<std::int64_t> PostgresStore::addPixelRequest(const std::string& network,
                                                           const std::string& query,
                                                           const std::vector<std::string>& events,
                                                           std::int64_t nowMs) {
    return pool_->attempt(
        "addPixelRequest", std::optional<std::int64_t>(), [&](Session& s) -> std::optional<std::int64_t> {
            pqxx::work tx(*s.connection);
            // The request row and all of its events are committed together; the returned id is the
            // request's.
            const std::int64_t requestId = run(s, tx,
                                               "INSERT INTO pixel_requests(received_ms, network, query) "
                                               "VALUES($1,$2,$3) RETURNING id",
                                               nowMs, network, query)[0][0]
                                               .as<std::int64_t>();
            for (const auto& event : events) {
                run(s, tx, "INSERT INTO pixel_events(request_id, content) VALUES($1,$2)", requestId, event);
            }
            tx.commit();
            return requestId;
        });
}

std::vector<PixelEventRow> PostgresStore::listPixelEvents(const ListQuery& page) {
    return pool_->attempt("listPixelEvents", std::vector<PixelEventRow>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<PixelEventRow> rows;
        // Each event row repeats its request's query, and that query counts toward the byte bound
        // once per event.
        for (const auto& r :
             run(s, tx,
                 sizeBounded("SELECT e.id, e.request_id, r.received_ms, r.network, r.query, e.content FROM "
                             "pixel_events e JOIN pixel_requests r ON r.id = e.request_id WHERE e.id > $1 "
                             "ORDER BY e.id LIMIT $2",
                             "octet_length(query) + octet_length(content)", 3),
                 page.after, clampLimit(page.limit), kListingBytes)) {
            rows.push_back({r[0].as<std::int64_t>(), r[1].as<std::int64_t>(), r[2].as<std::int64_t>(),
                            r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<std::string>()});
        }
        return rows;
    });
}

std::optional<std::int64_t> PostgresStore::addDeviceReport(const std::string& emailEventId,
                                                           const std::string& eventData,
                                                           const std::string& fields, std::int64_t nowMs) {
    return pool_->attempt(
        "addDeviceReport", std::optional<std::int64_t>(), [&](Session& s) -> std::optional<std::int64_t> {
            pqxx::nontransaction tx(*s.connection);
            return run(s, tx,
                       "INSERT INTO device_reports(received_ms, email_event_id, event_data, fields) "
                       "VALUES($1,$2,$3,$4) RETURNING id",
                       nowMs, emailEventId, eventData, fields)[0][0]
                .as<std::int64_t>();
        });
}

std::vector<DeviceReportRow> PostgresStore::listDeviceReports(const ListQuery& page) {
    return pool_->attempt("listDeviceReports", std::vector<DeviceReportRow>(), [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        std::vector<DeviceReportRow> rows;
        for (const auto& r :
             run(s, tx,
                 sizeBounded("SELECT id, received_ms, email_event_id, event_data, fields FROM device_reports "
                             "WHERE id > $1 ORDER BY id LIMIT $2",
                             "octet_length(event_data) + octet_length(fields)", 3),
                 page.after, clampLimit(page.limit), kListingBytes)) {
            rows.push_back({r[0].as<std::int64_t>(), r[1].as<std::int64_t>(), r[2].as<std::string>(),
                            r[3].as<std::string>(), r[4].as<std::string>()});
        }
        return rows;
    });
}

std::int64_t PostgresStore::removeTelemetryOlderThan(std::int64_t cutoffMs) {
    return pool_->attempt("removeTelemetryOlderThan", std::int64_t{0}, [&](Session& s) {
        // Each child delete finds its parents through their received_ms, so it must run before the
        // delete of those parents: run the other way round, the subquery would find no parents and
        // the children would stay. All seven statements share one transaction.
        static constexpr const char* kDeletes[] = {
            "DELETE FROM log_records WHERE batch_id IN (SELECT id FROM log_batches WHERE received_ms < $1)",
            "DELETE FROM log_batches WHERE received_ms < $1",
            "DELETE FROM monitor_events WHERE batch_id IN (SELECT id FROM monitor_batches WHERE received_ms "
            "< $1)",
            "DELETE FROM monitor_batches WHERE received_ms < $1",
            "DELETE FROM pixel_events WHERE request_id IN (SELECT id FROM pixel_requests WHERE received_ms < "
            "$1)",
            "DELETE FROM pixel_requests WHERE received_ms < $1",
            "DELETE FROM device_reports WHERE received_ms < $1",
        };
        pqxx::work tx(*s.connection);
        std::int64_t removed = 0;
        for (const char* sql : kDeletes) {
            // The total adds rows from every table, items included. A removed batch with three
            // records counts as 4.
            removed += static_cast<std::int64_t>(run(s, tx, sql, cutoffMs).affected_rows());
        }
        tx.commit();
        return removed;
    });
}

// ---- claiming ----

std::optional<std::string> PostgresStore::claimTask(const std::string& worker, std::int64_t nowMs,
                                                    std::int64_t leaseUntilMs) {
    return pool_->attempt(
        "claimTask", std::optional<std::string>(), [&](Session& s) -> std::optional<std::string> {
            // The statement runs in autocommit, so its row lock lasts only for this statement and
            // the lease takes over once it commits. lease_until <= nowMs matches both a task that
            // was never leased, whose lease_until is 0, and one whose lease has run out. The
            // smallest id is claimed first, and each claim increments claims.
            pqxx::nontransaction tx(*s.connection);
            // The inner select locks one claimable row and skips rows that other workers are claiming at
            // this moment; the lease keeps the row from the others once this statement commits.
            const auto rows =
                run(s, tx,
                    "UPDATE tasks SET lease_owner = $1, lease_until = $3, claims = claims + 1 "
                    "WHERE id = (SELECT id FROM tasks WHERE outcome = 'pending' AND lease_until <= $2 "
                    "ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING id",
                    worker, nowMs, leaseUntilMs);
            if (rows.empty()) {
                return std::nullopt;
            }
            return rows[0][0].as<std::string>();
        });
}

bool PostgresStore::renewLease(const std::string& id, const std::string& worker, std::int64_t leaseUntilMs) {
    return pool_->attempt("renewLease", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        // False means this worker no longer owns the lease or the task has left pending.
        return run(s, tx,
                   "UPDATE tasks SET lease_until = $1 WHERE id = $2 AND lease_owner = $3 AND outcome = "
                   "'pending'",
                   leaseUntilMs, id, worker)
                   .affected_rows() == 1;
    });
}

void PostgresStore::releaseLease(const std::string& id, const std::string& worker) {
    pool_->attempt("releaseLease", false, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        // Only the owner's lease is cleared; the task stays pending and becomes claimable at once.
        run(s, tx, "UPDATE tasks SET lease_owner = '', lease_until = 0 WHERE id = $1 AND lease_owner = $2",
            id, worker);
        return true;
    });
}

void PostgresStore::releaseAllLeases() {
    // Other processes may hold live leases: a dead worker's lease runs out instead.
}

std::int64_t PostgresStore::claimableCount(std::int64_t nowMs) {
    return pool_->attempt("claimableCount", std::int64_t{0}, [&](Session& s) {
        pqxx::nontransaction tx(*s.connection);
        // Uses the same condition as claimTask, so the count is the number of tasks a claim could
        // take at nowMs.
        return run(s, tx, "SELECT COUNT(*) FROM tasks WHERE outcome = 'pending' AND lease_until <= $1",
                   nowMs)[0][0]
            .as<std::int64_t>();
    });
}

bool PostgresStore::runExclusive(const std::string& name, const std::function<void()>& job) {
    // The lock is waited for on a connection of its own: a caller waiting here holds none of the pool's
    // connections, which the job (and everyone else) needs. Closing the connection releases the lock.
    try {
        pqxx::connection own(pool_->connection);
        pqxx::nontransaction tx(own);
        // A session-level lock on a hash of the name. This blocks until no other connection holds
        // it, and it is not tied to any transaction.
        tx.exec_params("SELECT pg_advisory_lock(hashtext($1))", name);
        // An exception from the job is also caught below and reported as a runExclusive failure
        // with false. Either way, the connection closes on leaving this scope.
        job();
        return true;
    } catch (const std::exception& e) {
        return Pool::fail("runExclusive", e, false);
    }
}

std::optional<std::int64_t> PostgresStore::databaseNowMs() {
    return pool_->attempt("databaseNowMs", std::optional<std::int64_t>(),
                          [&](Session& s) -> std::optional<std::int64_t> {
                              pqxx::nontransaction tx(*s.connection);
                              // clock_timestamp gives the database server's current time, not the
                              // start of a transaction. The epoch seconds are scaled to
                              // milliseconds and rounded.
                              return run(s, tx,
                                         "SELECT CAST(ROUND(EXTRACT(EPOCH FROM clock_timestamp()) * 1000) AS "
                                         "BIGINT)")[0][0]
                                  .as<std::int64_t>();
                          });
}

// Always true for this store, whatever database the connection string names.
bool PostgresStore::sharedByProcesses() const {
    return true;
}

}  // namespace refserver
