#include "SqliteStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace refserver {

using nlohmann::json;

namespace {

// Every statement uses IF NOT EXISTS, so running this at each open is harmless on an existing
// file. It describes the first version; the upgrades below alter it, such as dropping
// `pixel_requests.body` in version 3.
constexpr const char* kSchema = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS files(
    name TEXT PRIMARY KEY, device TEXT NOT NULL, role TEXT NOT NULL, task_id TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL, created_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS files_task ON files(task_id);
CREATE INDEX IF NOT EXISTS files_role_created ON files(role, created_ms);
CREATE TABLE IF NOT EXISTS tokens(
    hash TEXT PRIMARY KEY, device TEXT NOT NULL, expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tasks(
    id TEXT PRIMARY KEY, device TEXT NOT NULL, kind TEXT NOT NULL, tag_id TEXT NOT NULL, title TEXT NOT NULL,
    cover TEXT NOT NULL, created_ms INTEGER NOT NULL, stage_ms INTEGER NOT NULL, outcome TEXT NOT NULL,
    fail_reason TEXT NOT NULL, finished_ms INTEGER NOT NULL, gender TEXT NOT NULL, ethnicity TEXT NOT NULL,
    style TEXT NOT NULL, request TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS tasks_device ON tasks(device, id);
CREATE INDEX IF NOT EXISTS tasks_created ON tasks(created_ms);
CREATE INDEX IF NOT EXISTS tasks_outcome ON tasks(outcome);
CREATE TABLE IF NOT EXISTS task_files(
    task_id TEXT NOT NULL, role TEXT NOT NULL, position INTEGER NOT NULL, label TEXT NOT NULL,
    file TEXT NOT NULL, PRIMARY KEY(task_id, role, position));
CREATE TABLE IF NOT EXISTS covers(
    seed TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, file TEXT NOT NULL,
    PRIMARY KEY(seed, width, height));
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS attribution(
    device TEXT PRIMARY KEY, conversion TEXT, deeplink TEXT, first_seen_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS log_batches(
    id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, format TEXT NOT NULL,
    raw TEXT NOT NULL, record_count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS log_records(
    id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id INTEGER NOT NULL, event_id TEXT NOT NULL,
    uts TEXT NOT NULL, content TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS log_records_event ON log_records(event_id);
CREATE TABLE IF NOT EXISTS monitor_batches(
    id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, fields TEXT NOT NULL,
    raw TEXT NOT NULL, event_count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS monitor_events(
    id INTEGER PRIMARY KEY AUTOINCREMENT, batch_id INTEGER NOT NULL, api TEXT NOT NULL, result TEXT NOT NULL,
    content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pixel_requests(
    id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, network TEXT NOT NULL,
    query TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pixel_events(
    id INTEGER PRIMARY KEY AUTOINCREMENT, request_id INTEGER NOT NULL, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS device_reports(
    id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, email_event_id TEXT NOT NULL,
    event_data TEXT NOT NULL, fields TEXT NOT NULL);
)SQL";

// Version 2: leases, so that workers claim tasks.
constexpr const char* kUpgradeTo2 = R"SQL(
ALTER TABLE tasks ADD COLUMN lease_owner TEXT NOT NULL DEFAULT '';
ALTER TABLE tasks ADD COLUMN lease_until INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tasks ADD COLUMN claims INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS tasks_claimable ON tasks(outcome, lease_until);
PRAGMA user_version = 2;
)SQL";

// Has no `claims` column: a new task takes the column defaults, 0 claims and no lease.
constexpr const char* kInsertColumns =
    "id, device, kind, tag_id, title, cover, created_ms, stage_ms, outcome, fail_reason, finished_ms, "
    "gender, ethnicity, style, request";
// The column order here is the index order that `readTask` reads, with `claims` at index 15; both
// must change together.
constexpr const char* kTaskColumns =
    "id, device, kind, tag_id, title, cover, created_ms, stage_ms, outcome, fail_reason, finished_ms, "
    "gender, ethnicity, style, request, claims";

// Version 3: a pixel request's body is no longer kept beside its events; indexes for the telemetry's
// retention.
constexpr const char* kUpgradeTo3 = R"SQL(
ALTER TABLE pixel_requests DROP COLUMN body;
CREATE INDEX IF NOT EXISTS log_batches_received ON log_batches(received_ms);
CREATE INDEX IF NOT EXISTS log_records_batch ON log_records(batch_id);
CREATE INDEX IF NOT EXISTS monitor_batches_received ON monitor_batches(received_ms);
CREATE INDEX IF NOT EXISTS monitor_events_batch ON monitor_events(batch_id);
CREATE INDEX IF NOT EXISTS pixel_requests_received ON pixel_requests(received_ms);
CREATE INDEX IF NOT EXISTS pixel_events_request ON pixel_events(request_id);
CREATE INDEX IF NOT EXISTS device_reports_received ON device_reports(received_ms);
PRAGMA user_version = 3;
)SQL";

// Keeps a listing between 1 and 10000 rows: 0 becomes 1 and 50000 becomes 10000.
std::int64_t clampLimit(std::int64_t limit) {
    return limit < 1 ? 1 : (limit > 10000 ? 10000 : limit);
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path, std::string& error) {
    // The lock is taken before the file is opened: what the holder does to it is not disturbed.
    const std::string lockPath = path + ".lock";
    // `O_CLOEXEC` keeps the lock descriptor out of any child process, so the lock ends with this
    // process.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    // `LOCK_NB` makes a second process fail at once with a message instead of blocking until the
    // first one exits.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        error = "another process is using " + path +
                " (SQLite belongs to one process; run several on "
                "PostgreSQL)";
        return nullptr;
    }
    auto db = Database::open(path, error);
    if (!db) {
        ::close(lockFd);
        return nullptr;
    }
    // From here the store owns `lockFd`, and its destructor closes it, including when
    // `createSchema` fails below.
    std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(db), lockFd));
    if (!store->createSchema(error)) {
        return nullptr;
    }
    return store;
}

SqliteStore::SqliteStore(std::unique_ptr<Database> db, int lockFd) : db_(std::move(db)), lockFd_(lockFd) {}

SqliteStore::~SqliteStore() {
    // The database is closed before the lock is released, so no other process can open the file
    // while this one still holds it.
    db_.reset();
    ::close(lockFd_);
}

bool SqliteStore::createSchema(std::string& error) {
    if (!db_->execute(kSchema)) {
        error = "cannot create the schema: " + db_->lastError();
        return false;
    }
    std::int64_t version = 0;
    {
        auto q = db_->query("PRAGMA user_version");
        // A file that reports no version is treated as version 0 and gets every upgrade.
        version = q.step() ? q.integer(0) : 0;
    }
    // `kUpgradeTo2` sets `user_version` itself, unlike the loop below, which sets it after each
    // script.
    if (version < 2) {
        Transaction tx(*db_);
        if (!tx.active() || !db_->execute(kUpgradeTo2) || !tx.commit()) {
            error = "cannot upgrade the schema: " + db_->lastError();
            return false;
        }
    }
    // Version 4: each telemetry batch stored once.
    for (const auto& [target, upgrade] : {std::pair{3, kUpgradeTo3}, std::pair{4, kBatchesStoredOnceSql}}) {
        // Upgrades apply in order, each in its own transaction. A database at version 2 runs the
        // upgrades to 3 and then to 4, and a failure leaves the version at the last step that
        // committed.
        if (version >= target) {
            continue;
        }
        Transaction tx(*db_);
        if (!tx.active() || !db_->execute(upgrade) ||
            !db_->execute("PRAGMA user_version = " + std::to_string(target)) || !tx.commit()) {
            error = "cannot upgrade the schema: " + db_->lastError();
            return false;
        }
    }
    return true;
}

// ---- files ----

bool SqliteStore::addFile(const FileRecord& file) {
    std::lock_guard lock(mutex_);
    return db_->query("INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES(?,?,?,?,?,?)")
        .bind(1, file.name)
        .bind(2, file.device)
        .bind(3, file.role)
        .bind(4, file.taskId)
        .bind(5, file.size)
        .bind(6, file.createdMs)
        .run();
}

std::optional<FileRecord> SqliteStore::findFile(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT name, device, role, task_id, size, created_ms FROM files WHERE name = ?");
    q.bind(1, name);
    if (!q.step()) {
        return std::nullopt;
    }
    return FileRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5)};
}

// Names are read before any row is deleted, because the SELECT must finish before the DELETEs run.
// If the commit fails the result is empty, so no name is returned whose row still exists.
std::vector<std::string> SqliteStore::takeUploadsOlderThan(std::int64_t cutoffMs) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    {
        auto q = db_->query("SELECT name FROM files WHERE role = 'upload' AND created_ms < ?");
        q.bind(1, cutoffMs);
        while (q.step()) {
            names.push_back(q.text(0));
        }
    }
    Transaction tx(*db_);
    for (const auto& name : names) {
        db_->query("DELETE FROM files WHERE name = ?").bind(1, name).run();
    }
    if (!tx.commit()) {
        return {};
    }
    return names;
}

std::int64_t SqliteStore::fileCount() {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT COUNT(*) FROM files");
    return q.step() ? q.integer(0) : 0;
}

// Returns the given names that have a `files` row, in input order. It returns nullopt only when a
// lookup fails, which tells a storage failure apart from a missing name.
std::optional<std::vector<std::string>> SqliteStore::recordedFiles(const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> recorded;
    for (const auto& name : names) {
        auto q = db_->query("SELECT 1 FROM files WHERE name = ?");
        q.bind(1, name);
        if (q.step()) {
            recorded.push_back(name);
        } else if (q.failed()) {
            return std::nullopt;
        }
    }
    return recorded;
}

// ---- tokens ----

bool SqliteStore::addToken(const std::string& tokenHash, const std::string& device, std::int64_t expiresMs) {
    std::lock_guard lock(mutex_);
    return db_->query("INSERT INTO tokens(hash, device, expires_ms) VALUES(?,?,?)")
        .bind(1, tokenHash)
        .bind(2, device)
        .bind(3, expiresMs)
        .run();
}

// A token is valid while `expires_ms` is greater than now, the exact complement of the `<=` used
// by `removeExpiredTokens`, so each token is either usable or removable.
std::optional<std::string> SqliteStore::tokenDevice(const std::string& tokenHash, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT device FROM tokens WHERE hash = ? AND expires_ms > ?");
    q.bind(1, tokenHash).bind(2, nowMs);
    if (!q.step()) {
        return std::nullopt;
    }
    return q.text(0);
}

void SqliteStore::removeExpiredTokens(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    db_->query("DELETE FROM tokens WHERE expires_ms <= ?").bind(1, nowMs).run();
}

// ---- tasks ----

bool SqliteStore::insertTask(const TaskRecord& task) {
    // The task row, its file rows and its upload links are written in one transaction, so a
    // failure at any step leaves no partial task.
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    if (!tx.active()) {
        return false;
    }
    bool ok = db_->query(std::string("INSERT INTO tasks(") + kInsertColumns +
                         ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                  .bind(1, task.id)
                  .bind(2, task.device)
                  .bind(3, wireName(task.kind))
                  .bind(4, task.tagId)
                  .bind(5, task.title)
                  .bind(6, task.coverFile)
                  .bind(7, task.createdMs)
                  .bind(8, task.stageMs)
                  .bind(9, outcomeName(task.outcome))
                  .bind(10, task.failReason)
                  .bind(11, task.finishedMs)
                  .bind(12, task.gender)
                  .bind(13, task.ethnicity)
                  .bind(14, task.style)
                  .bind(15, task.request)
                  .run();
    ok = ok && addTaskFiles(task.id, task.device, task.inputs, "input", task.createdMs) &&
         addTaskFiles(task.id, task.device, task.results, "result", task.createdMs);
    // Each link is filtered by device and by the upload role, so an upload belonging to another
    // device or with another role is never attached to this task.
    for (const auto& upload : task.sourceUploads) {
        ok =
            ok && db_->query("UPDATE files SET task_id = ? WHERE name = ? AND role = 'upload' AND device = ?")
                      .bind(1, task.id)
                      .bind(2, upload)
                      .bind(3, task.device)
                      .run();
    }
    return ok && tx.commit();
}

// Takes no lock and opens no transaction: callers hold `mutex_` and their own transaction. Each
// file gets a `task_files` row at its list position (results [a, b] get positions 0 and 1) and a
// `files` row owned by the task's device.
bool SqliteStore::addTaskFiles(const std::string& id, const std::string& device,
                               const std::vector<TaskFile>& files, const char* role, std::int64_t nowMs) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool ok =
            db_->query("INSERT INTO task_files(task_id, role, position, label, file) VALUES(?,?,?,?,?)")
                .bind(1, id)
                .bind(2, role)
                .bind(3, static_cast<std::int64_t>(i))
                .bind(4, files[i].label)
                .bind(5, files[i].file)
                .run() &&
            db_->query("INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES(?,?,?,?,?,?)")
                .bind(1, files[i].file)
                .bind(2, device)
                .bind(3, role)
                .bind(4, id)
                .bind(5, files[i].size)
                .bind(6, nowMs)
                .run();
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A kind stored under an unknown wire name is read as `Sticker` rather than failing the whole row.
TaskRecord SqliteStore::readTask(Query& q) {
    TaskRecord t;
    t.id = q.text(0);
    t.device = q.text(1);
    t.kind = kindFromWire(q.text(2)).value_or(GenerationKind::Sticker);
    t.tagId = q.text(3);
    t.title = q.text(4);
    t.coverFile = q.text(5);
    t.createdMs = q.integer(6);
    t.stageMs = q.integer(7);
    t.outcome = outcomeFromName(q.text(8));
    t.failReason = q.text(9);
    t.finishedMs = q.integer(10);
    t.gender = q.text(11);
    t.ethnicity = q.text(12);
    t.style = q.text(13);
    t.request = q.text(14);
    t.claims = q.integer(15);
    return t;
}

// Takes no lock; every caller already holds `mutex_`.
std::vector<TaskFile> SqliteStore::taskFiles(const std::string& id, const char* role) {
    std::vector<TaskFile> files;
    auto q =
        db_->query("SELECT label, file FROM task_files WHERE task_id = ? AND role = ? ORDER BY position");
    q.bind(1, id).bind(2, role);
    while (q.step()) {
        files.push_back({q.text(0), q.text(1)});
    }
    return files;
}

std::optional<TaskRecord> SqliteStore::findTask(const std::string& id, bool withFiles) {
    std::lock_guard lock(mutex_);
    std::optional<TaskRecord> task;
    {
        // The query lives in its own scope so its statement is finished before `taskFiles` runs
        // further queries.
        auto q = db_->query(std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id = ?");
        q.bind(1, id);
        if (!q.step()) {
            return std::nullopt;
        }
        task = readTask(q);
    }
    if (withFiles) {
        task->inputs = taskFiles(id, "input");
        task->results = taskFiles(id, "result");
    }
    return task;
}

std::string SqliteStore::newestTaskId() {
    std::lock_guard lock(mutex_);
    // MAX compares identifiers as text. With no tasks it yields NULL, which becomes an empty
    // string.
    auto q = db_->query("SELECT MAX(id) FROM tasks");
    return q.step() && !q.isNull(0) ? q.text(0) : std::string();
}

bool SqliteStore::finishTask(const std::string& id, const std::vector<TaskFile>& results,
                             std::int64_t finishedMs) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    if (!tx.active()) {
        return false;
    }
    std::string device;
    {
        // Only a task that is still pending can be finished; a task that is absent or already
        // ended returns false without writing anything.
        auto q = db_->query("SELECT device FROM tasks WHERE id = ? AND outcome = 'pending'");
        q.bind(1, id);
        if (!q.step()) {
            return false;
        }
        device = q.text(0);
    }
    const bool ok = db_->query("UPDATE tasks SET outcome = 'succeeded', finished_ms = ? WHERE id = ?")
                        .bind(1, finishedMs)
                        .bind(2, id)
                        .run() &&
                    addTaskFiles(id, device, results, "result", finishedMs);
    return ok && tx.commit();
}

bool SqliteStore::endTask(const std::string& id, Outcome outcome, const std::string& reason,
                          std::int64_t finishedMs) {
    std::lock_guard lock(mutex_);
    auto q = db_->query(
        "UPDATE tasks SET outcome = ?, fail_reason = ?, finished_ms = ? WHERE id = ? AND outcome = "
        "'pending'");
    q.bind(1, outcomeName(outcome)).bind(2, reason).bind(3, finishedMs).bind(4, id);
    // `changes() == 1` makes the result false when no pending task had that id, so a task can be
    // ended only once.
    return q.run() && db_->changes() == 1;
}

std::vector<TaskRecord> SqliteStore::boardPage(const std::string& device,
                                               const std::optional<std::string>& beforeId, int limit) {
    std::lock_guard lock(mutex_);
    std::vector<TaskRecord> tasks;
    {
        // Pages by id in descending order, with `beforeId` excluded, so the last id of one page is
        // the next page's `beforeId`. This limit is used as given, without `clampLimit`.
        auto q = beforeId ? db_->query(std::string("SELECT ") + kTaskColumns +
                                       " FROM tasks WHERE device = ? AND id < ? ORDER BY id DESC LIMIT ?")
                          : db_->query(std::string("SELECT ") + kTaskColumns +
                                       " FROM tasks WHERE device = ? ORDER BY id DESC LIMIT ?");
        q.bind(1, device);
        if (beforeId) {
            q.bind(2, *beforeId).bind(3, limit);
        } else {
            q.bind(2, limit);
        }
        while (q.step()) {
            tasks.push_back(readTask(q));
        }
    }
    // The board carries only the result files; inputs are not loaded.
    for (auto& task : tasks) {
        task.results = taskFiles(task.id, "result");
    }
    return tasks;
}

std::optional<std::vector<std::string>> SqliteStore::deleteTask(const std::string& id,
                                                                const std::string& device) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    if (!tx.active()) {
        return std::nullopt;
    }
    {
        auto q = db_->query("SELECT device FROM tasks WHERE id = ?");
        q.bind(1, id);
        // An empty `device` skips the ownership check; any other device must match the owner, or
        // nothing is deleted.
        if (!q.step() || (!device.empty() && q.text(0) != device)) {
            return std::nullopt;
        }
    }
    std::vector<std::string> files;
    {
        auto q = db_->query("SELECT file FROM task_files WHERE task_id = ?");
        q.bind(1, id);
        while (q.step()) {
            files.push_back(q.text(0));
        }
    }
    {
        auto q = db_->query("SELECT name FROM files WHERE task_id = ? AND role = 'upload'");
        q.bind(1, id);
        while (q.step()) {
            files.push_back(q.text(0));
        }
    }
    // Deleting by `task_id` in `files` removes the input, result and linked upload rows together.
    // Their names, gathered above, are returned once the commit succeeds.
    const bool ok = db_->query("DELETE FROM task_files WHERE task_id = ?").bind(1, id).run() &&
                    db_->query("DELETE FROM files WHERE task_id = ?").bind(1, id).run() &&
                    db_->query("DELETE FROM tasks WHERE id = ?").bind(1, id).run();
    if (!ok || !tx.commit()) {
        return std::nullopt;
    }
    return files;
}

// Only lists the ids; it deletes nothing.
std::vector<std::string> SqliteStore::taskIdsOlderThan(std::int64_t cutoffMs) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    auto q = db_->query("SELECT id FROM tasks WHERE created_ms < ?");
    q.bind(1, cutoffMs);
    while (q.step()) {
        ids.push_back(q.text(0));
    }
    return ids;
}

std::int64_t SqliteStore::taskCount() {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT COUNT(*) FROM tasks");
    return q.step() ? q.integer(0) : 0;
}

// Newest first with a clamped limit, and each task is loaded with both its input and result files.
std::vector<TaskRecord> SqliteStore::listTasks(const std::string& device, const ListQuery& page) {
    std::lock_guard lock(mutex_);
    std::vector<TaskRecord> tasks;
    {
        // Tasks are listed newest first; `after` does not apply to text identifiers.
        auto q =
            device.empty()
                ? db_->query(std::string("SELECT ") + kTaskColumns + " FROM tasks ORDER BY id DESC LIMIT ?")
                : db_->query(std::string("SELECT ") + kTaskColumns +
                             " FROM tasks WHERE device = ? ORDER BY id DESC LIMIT ?");
        if (device.empty()) {
            q.bind(1, clampLimit(page.limit));
        } else {
            q.bind(1, device).bind(2, clampLimit(page.limit));
        }
        while (q.step()) {
            tasks.push_back(readTask(q));
        }
    }
    for (auto& task : tasks) {
        task.inputs = taskFiles(task.id, "input");
        task.results = taskFiles(task.id, "result");
    }
    return tasks;
}

// ---- covers ----

std::optional<std::string> SqliteStore::coverFile(const std::string& seed, int width, int height) {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT file FROM covers WHERE seed = ? AND width = ? AND height = ?");
    q.bind(1, seed).bind(2, width).bind(3, height);
    if (!q.step()) {
        return std::nullopt;
    }
    return q.text(0);
}

bool SqliteStore::addCover(const std::string& seed, int width, int height, const std::string& file,
                           std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    // REPLACE keeps one cover per seed and size. Its file is also recorded in `files` with the
    // cover role, no device or task, and size 0.
    const bool ok = db_->query("INSERT OR REPLACE INTO covers(seed, width, height, file) VALUES(?,?,?,?)")
                        .bind(1, seed)
                        .bind(2, width)
                        .bind(3, height)
                        .bind(4, file)
                        .run() &&
                    db_->query(
                           "INSERT INTO files(name, device, role, task_id, size, created_ms) VALUES(?, '', "
                           "'cover', '', 0, ?)")
                        .bind(1, file)
                        .bind(2, nowMs)
                        .run();
    return ok && tx.commit();
}

// ---- settings ----

std::optional<std::string> SqliteStore::setting(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto q = db_->query("SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    if (!q.step()) {
        return std::nullopt;
    }
    return q.text(0);
}

bool SqliteStore::setSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    return db_->query("INSERT OR REPLACE INTO settings(key, value) VALUES(?,?)")
        .bind(1, key)
        .bind(2, value)
        .run();
}

// ---- attribution ----

AttributionEntry SqliteStore::attribution(const std::string& device, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // The row is created only on a device's first call, so `first_seen_ms` keeps that first time:
    // a first call at 1000 and a later one at 5000 both report 1000.
    db_->query("INSERT OR IGNORE INTO attribution(device, first_seen_ms) VALUES(?,?)")
        .bind(1, device)
        .bind(2, nowMs)
        .run();
    AttributionEntry entry;
    auto q = db_->query("SELECT conversion, deeplink, first_seen_ms FROM attribution WHERE device = ?");
    q.bind(1, device);
    if (q.step()) {
        // A NULL column, meaning nothing was set by the operator, leaves that optional empty.
        if (!q.isNull(0)) {
            entry.conversion = parseStored(q.text(0));
        }
        if (!q.isNull(1)) {
            entry.deeplink = parseStored(q.text(1));
        }
        entry.firstSeenMs = q.integer(2);
    }
    return entry;
}

bool SqliteStore::setAttribution(const std::string& device, const std::optional<json>& conversion,
                                 const std::optional<json>& deeplink, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    // Creates the row if needed so the updates have a row to change. An absent optional leaves its
    // stored column as it was.
    bool ok = db_->query("INSERT OR IGNORE INTO attribution(device, first_seen_ms) VALUES(?,?)")
                  .bind(1, device)
                  .bind(2, nowMs)
                  .run();
    if (ok && conversion) {
        ok = db_->query("UPDATE attribution SET conversion = ? WHERE device = ?")
                 .bind(1, dumpJson(*conversion))
                 .bind(2, device)
                 .run();
    }
    if (ok && deeplink) {
        ok = db_->query("UPDATE attribution SET deeplink = ? WHERE device = ?")
                 .bind(1, dumpJson(*deeplink))
                 .bind(2, device)
                 .run();
    }
    return ok && tx.commit();
}

// ---- telemetry ----

std::optional<std::int64_t> SqliteStore::addBatch(BatchKind kind, const std::string& format,
                                                  const std::string& raw, const std::vector<BatchItem>& items,
                                                  std::int64_t nowMs) {
    const BatchTables t = batchTables(kind);
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    bool ok = db_->query(std::string("INSERT INTO ") + t.batches + "(received_ms, format, raw, " + t.count +
                         ") VALUES(?,?,?,?)")
                  .bind(1, nowMs)
                  .bind(2, format)
                  .bind(3, raw)
                  .bind(4, static_cast<std::int64_t>(items.size()))
                  .run();
    // Read straight after the insert, under the lock, so it is this batch's id that every item
    // points to.
    const std::int64_t batchId = db_->lastInsertId();
    const std::string insertItem = std::string("INSERT INTO ") + t.items + "(batch_id, " + t.name + ", " +
                                   t.detail + ", position) VALUES(?,?,?,?)";
    // Each item stores its index as `position`, which keeps the batch's original order.
    for (std::size_t i = 0; ok && i < items.size(); ++i) {
        ok = db_->query(insertItem)
                 .bind(1, batchId)
                 .bind(2, items[i].name)
                 .bind(3, items[i].detail)
                 .bind(4, static_cast<std::int64_t>(i))
                 .run();
    }
    if (!ok || !tx.commit()) {
        return std::nullopt;
    }
    return batchId;
}

namespace {

StoredBatch readBatch(Query& q) {
    return {q.integer(0), q.integer(1), q.text(2), q.text(3), q.integer(4)};
}

}  // namespace

std::vector<StoredBatch> SqliteStore::listBatches(BatchKind kind, const ListQuery& page) {
    const BatchTables t = batchTables(kind);
    std::lock_guard lock(mutex_);
    std::vector<StoredBatch> rows;
    auto q = db_->query(std::string("SELECT id, received_ms, format, raw, ") + t.count + " FROM " +
                        t.batches + " WHERE id > ? ORDER BY id LIMIT ?");
    q.bind(1, page.after).bind(2, clampLimit(page.limit));
    std::int64_t bytes = 0;
    // The byte count starts at 0, so one row is always returned when any exists, and the row that
    // crosses `kListingBytes` is still included.
    while (bytes < kListingBytes && q.step()) {
        rows.push_back(readBatch(q));
        bytes += static_cast<std::int64_t>(rows.back().raw.size());
    }
    return rows;
}

std::vector<StoredItem> SqliteStore::listBatchItems(BatchKind kind, const ListQuery& page,
                                                    const std::string& name) {
    const BatchTables t = batchTables(kind);
    std::lock_guard lock(mutex_);
    std::vector<StoredItem> rows;
    auto q = db_->query(std::string("SELECT id, batch_id, position, ") + t.name + ", " + t.detail + " FROM " +
                        t.items + " WHERE id > ? AND (? = '' OR " + t.name + " = ?) ORDER BY id LIMIT ?");
    q.bind(1, page.after).bind(2, name).bind(3, name).bind(4, clampLimit(page.limit));
    while (q.step()) {
        rows.push_back({q.integer(0), q.integer(1), q.integer(2), q.text(3), q.text(4)});
    }
    return rows;
}

std::optional<StoredBatch> SqliteStore::findBatch(BatchKind kind, std::int64_t id) {
    const BatchTables t = batchTables(kind);
    std::lock_guard lock(mutex_);
    auto q = db_->query(std::string("SELECT id, received_ms, format, raw, ") + t.count + " FROM " +
                        t.batches + " WHERE id = ?");
    q.bind(1, id);
    if (!q.step()) {
        return std::nullopt;
    }
    return readBatch(q);
}

std::optional<std::int64_t> SqliteStore::addPixelRequest(const std::string& network, const std::string& query,
                                                         const std::vector<std::string>& events,
                                                         std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    bool ok = db_->query("INSERT INTO pixel_requests(received_ms, network, query) VALUES(?,?,?)")
                  .bind(1, nowMs)
                  .bind(2, network)
                  .bind(3, query)
                  .run();
    const std::int64_t requestId = db_->lastInsertId();
    for (std::size_t i = 0; ok && i < events.size(); ++i) {
        ok = db_->query("INSERT INTO pixel_events(request_id, content) VALUES(?,?)")
                 .bind(1, requestId)
                 .bind(2, events[i])
                 .run();
    }
    if (!ok || !tx.commit()) {
        return std::nullopt;
    }
    return requestId;
}

std::vector<PixelEventRow> SqliteStore::listPixelEvents(const ListQuery& page) {
    std::lock_guard lock(mutex_);
    std::vector<PixelEventRow> rows;
    auto q = db_->query(
        "SELECT e.id, e.request_id, r.received_ms, r.network, r.query, e.content FROM pixel_events e "
        "JOIN pixel_requests r ON r.id = e.request_id WHERE e.id > ? ORDER BY e.id LIMIT ?");
    q.bind(1, page.after).bind(2, clampLimit(page.limit));
    std::int64_t bytes = 0;
    // The budget counts each row's query and event text, the parts that can be large.
    while (bytes < kListingBytes && q.step()) {
        rows.push_back({q.integer(0), q.integer(1), q.integer(2), q.text(3), q.text(4), q.text(5)});
        bytes += static_cast<std::int64_t>(rows.back().query.size() + rows.back().event.size());
    }
    return rows;
}

std::optional<std::int64_t> SqliteStore::addDeviceReport(const std::string& emailEventId,
                                                         const std::string& eventData,
                                                         const std::string& fields, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (!db_->query(
                "INSERT INTO device_reports(received_ms, email_event_id, event_data, fields) VALUES(?,?,?,?)")
             .bind(1, nowMs)
             .bind(2, emailEventId)
             .bind(3, eventData)
             .bind(4, fields)
             .run()) {
        return std::nullopt;
    }
    return db_->lastInsertId();
}

std::vector<DeviceReportRow> SqliteStore::listDeviceReports(const ListQuery& page) {
    std::lock_guard lock(mutex_);
    std::vector<DeviceReportRow> rows;
    auto q = db_->query(
        "SELECT id, received_ms, email_event_id, event_data, fields FROM device_reports WHERE id > ? "
        "ORDER BY id LIMIT ?");
    q.bind(1, page.after).bind(2, clampLimit(page.limit));
    std::int64_t bytes = 0;
    while (bytes < kListingBytes && q.step()) {
        rows.push_back({q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4)});
        bytes += static_cast<std::int64_t>(rows.back().eventData.size() + rows.back().fields.size());
    }
    return rows;
}

std::int64_t SqliteStore::removeTelemetryOlderThan(std::int64_t cutoffMs) {
    // Each item table is cleared before its batch table, because the item deletes find their rows
    // through batch ids that must still exist.
    static constexpr const char* kDeletes[] = {
        "DELETE FROM log_records WHERE batch_id IN (SELECT id FROM log_batches WHERE received_ms < ?)",
        "DELETE FROM log_batches WHERE received_ms < ?",
        "DELETE FROM monitor_events WHERE batch_id IN (SELECT id FROM monitor_batches WHERE received_ms < ?)",
        "DELETE FROM monitor_batches WHERE received_ms < ?",
        "DELETE FROM pixel_events WHERE request_id IN (SELECT id FROM pixel_requests WHERE received_ms < ?)",
        "DELETE FROM pixel_requests WHERE received_ms < ?",
        "DELETE FROM device_reports WHERE received_ms < ?",
    };
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    std::int64_t removed = 0;
    for (const char* sql : kDeletes) {
        if (!db_->query(sql).bind(1, cutoffMs).run()) {
            // Any failed delete returns 0 without reaching the commit.
            return 0;
        }
        removed += db_->changes();
    }
    // The count is the sum of rows removed from all seven tables, or 0 when the commit fails.
    return tx.commit() ? removed : 0;
}

// ---- claiming ----

std::optional<std::string> SqliteStore::claimTask(const std::string& worker, std::int64_t nowMs,
                                                  std::int64_t leaseUntilMs) {
    std::lock_guard lock(mutex_);
    Transaction tx(*db_);
    if (!tx.active()) {
        return std::nullopt;
    }
    std::string id;
    {
        // Takes the lowest pending id whose lease has run out. A task never claimed, or whose
        // lease was released, has `lease_until` 0 and qualifies at any time.
        auto q = db_->query(
            "SELECT id FROM tasks WHERE outcome = 'pending' AND lease_until <= ? ORDER BY id LIMIT 1");
        q.bind(1, nowMs);
        if (!q.step()) {
            return std::nullopt;
        }
        id = q.text(0);
    }
    // Each claim sets a new owner and expiry and counts one more claim, so repeated expiries show
    // up in `claims`.
    const bool ok =
        db_->query("UPDATE tasks SET lease_owner = ?, lease_until = ?, claims = claims + 1 WHERE id = ?")
            .bind(1, worker)
            .bind(2, leaseUntilMs)
            .bind(3, id)
            .run();
    if (!ok || !tx.commit()) {
        return std::nullopt;
    }
    return id;
}

bool SqliteStore::renewLease(const std::string& id, const std::string& worker, std::int64_t leaseUntilMs) {
    std::lock_guard lock(mutex_);
    // Fails, with no rows changed, once the task has ended or another worker has claimed it after
    // this worker's lease ran out.
    auto q = db_->query(
        "UPDATE tasks SET lease_until = ? WHERE id = ? AND lease_owner = ? AND outcome = 'pending'");
    q.bind(1, leaseUntilMs).bind(2, id).bind(3, worker);
    return q.run() && db_->changes() == 1;
}

void SqliteStore::releaseLease(const std::string& id, const std::string& worker) {
    std::lock_guard lock(mutex_);
    // Filtered by owner, so a worker cannot release a lease that another worker has taken over.
    db_->query("UPDATE tasks SET lease_owner = '', lease_until = 0 WHERE id = ? AND lease_owner = ?")
        .bind(1, id)
        .bind(2, worker)
        .run();
}

void SqliteStore::releaseAllLeases() {
    std::lock_guard lock(mutex_);
    // Clears every lease, so every pending task becomes claimable again at once.
    db_->execute("UPDATE tasks SET lease_owner = '', lease_until = 0 WHERE lease_until <> 0");
}

std::int64_t SqliteStore::claimableCount(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Uses the same condition as `claimTask`, so it counts exactly the tasks a claim could take
    // now.
    auto q = db_->query("SELECT COUNT(*) FROM tasks WHERE outcome = 'pending' AND lease_until <= ?");
    q.bind(1, nowMs);
    return q.step() ? q.integer(0) : 0;
}

// The job's name is ignored. `exclusive_` is a separate mutex from `mutex_`, so a job can still
// call the store's other methods.
bool SqliteStore::runExclusive(const std::string&, const std::function<void()>& job) {
    // One process owns the file; within it, one job at a time.
    std::lock_guard lock(exclusive_);
    job();
    return true;
}

std::optional<std::int64_t> SqliteStore::databaseNowMs() {
    // The clock of the machine that holds the file: the only process using it runs there.
    std::lock_guard lock(mutex_);
    // 2440587.5 is the Julian day of the Unix epoch, so the difference times 86400000 gives Unix
    // milliseconds: a Julian day of 2440588.5 gives 86400000.
    auto q = db_->query("SELECT CAST(ROUND((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER)");
    if (!q.step()) {
        return std::nullopt;
    }
    return q.integer(0);
}

bool SqliteStore::sharedByProcesses() const {
    // The file lock confines the database to one process, so no other process can share it.
    return false;
}

}  // namespace refserver
