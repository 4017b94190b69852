/*
 * Wraps one SQLite connection. Database prepares each distinct SQL text once, caches the
 * statement, and hands out Query objects that borrow it. A Query binds parameters, steps through
 * rows and reads columns; when destroyed it resets the statement and clears its bindings for the
 * next user of the same SQL. Failures are sticky within a Query and are reported through
 * noteError. Two live Query objects for one SQL text would share one statement. The connection is
 * opened with NOMUTEX, so SQLite does not serialize calls on it.
 */
#include "Database.h"

#include "StorageFailures.h"

namespace refserver {

// A null statement comes from a failed prepare, and marks the Query failed so that step() and
// run() return false without calling SQLite.
Query::Query(Database& db, sqlite3_stmt* statement) : db_(db), statement_(statement) {
    failed_ = statement_ == nullptr;
}

// Reset, then clear the bindings, so the cached statement starts fresh and holds no old values
// when the same SQL is queried again.
Query::~Query() {
    if (statement_ != nullptr) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

Query& Query::bind(int index, std::int64_t value) {
    if (statement_ != nullptr && sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        failed_ = true;
        db_.noteError();
    }
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view needs to stay valid only during this
// call.
Query& Query::bind(int index, std::string_view value) {
    if (statement_ != nullptr && sqlite3_bind_text64(statement_, index, value.data(), value.size(),
                                                     SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        failed_ = true;
        db_.noteError();
    }
    return *this;
}

Query& Query::bindNull(int index) {
    if (statement_ != nullptr && sqlite3_bind_null(statement_, index) != SQLITE_OK) {
        failed_ = true;
        db_.noteError();
    }
    return *this;
}

// Returns true for each row. SQLITE_DONE returns false without marking failure; any other code
// marks the Query failed and records the error.
bool Query::step() {
    if (failed_) {
        return false;
    }
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        failed_ = true;
        db_.noteError();
    }
    return false;
}

// Drains all rows, then reports success only if no bind or step has failed.
bool Query::run() {
    while (step()) {
    }
    return !failed_;
}

// The column readers are meaningful only after step() returned true. A NULL column reads as 0
// here.
std::int64_t Query::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

// The byte count is taken after sqlite3_column_text so that it matches the returned text. NULL
// gives an empty string; isNull tells the two apart.
std::string Query::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// On failure SQLite may still have allocated a handle, which supplies the message and is then
// closed. Busy connections wait up to 5000 ms.
std::unique_ptr<Database> Database::open(const std::string& path, std::string& error) {
    sqlite3* connection = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = connection != nullptr ? sqlite3_errmsg(connection) : "cannot open database";
        sqlite3_close(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, 5000);
    return std::unique_ptr<Database>(new Database(connection));
}

Database::Database(sqlite3* connection) : connection_(connection) {}

Database::~Database() {
    // The cached statements are released before the connection is closed.
    statements_.clear();
    sqlite3_close(connection_);
}

bool Database::execute(std::string_view sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(connection_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        lastError_ = message != nullptr ? message : "sqlite error";
        sqlite3_free(message);
        noteStorageFailure("sqlite: " + lastError_);
        return false;
    }
    return true;
}

// The first use of an SQL text prepares it with SQLITE_PREPARE_PERSISTENT; later uses reuse the
// cached statement. A failed prepare is not cached, so the next call tries again.
Query Database::query(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(connection_, sql.c_str(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            noteError();
            sqlite3_finalize(statement);
            return Query(*this, nullptr);
        }
        found = statements_.emplace(sql, std::unique_ptr<sqlite3_stmt, StatementDeleter>(statement)).first;
    }
    return Query(*this, found->second.get());
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(connection_);
}

int Database::changes() const {
    return sqlite3_changes(connection_);
}

void Database::noteError() {
    lastError_ = sqlite3_errmsg(connection_);
    noteStorageFailure("sqlite: " + lastError_);
}

}  // namespace refserver
