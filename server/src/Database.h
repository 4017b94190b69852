#pragma once

// A thin RAII layer over one SQLite connection. Every statement is prepared once, cached by its text
// and bound by position; values never become part of SQL text.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace refserver {

class Database;

// A cached prepared statement in use. It is reset and its bindings cleared when it goes out of scope.
class Query {
  public:
    Query(Database& db, sqlite3_stmt* statement);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, std::int64_t value);
    Query& bind(int index, std::string_view value);
    Query& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Query& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Query& bindNull(int index);

    // Moves to the next row: true while a row is available. An error ends the rows and is kept.
    bool step();
    // Runs the statement to its end; false on error.
    bool run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

    bool failed() const { return failed_; }

  private:
    Database& db_;
    sqlite3_stmt* statement_;
    bool failed_ = false;
};

class Database {
  public:
    // Opens (creating when needed) the database file; on failure returns nothing and sets `error`.
    static std::unique_ptr<Database> open(const std::string& path, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL text without parameters (schema, pragmas); false on error.
    bool execute(std::string_view sql);
    Query query(const std::string& sql);

    bool begin() { return execute("BEGIN IMMEDIATE"); }
    bool commit() { return execute("COMMIT"); }
    void rollback() { execute("ROLLBACK"); }

    std::int64_t lastInsertId() const;
    int changes() const;
    const std::string& lastError() const { return lastError_; }

  private:
    explicit Database(sqlite3* connection);
    friend class Query;
    void noteError();

    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    sqlite3* connection_;
    std::map<std::string, std::unique_ptr<sqlite3_stmt, StatementDeleter>, std::less<>> statements_;
    std::string lastError_;
};

// Rolls back an open transaction unless it was committed.
class Transaction {
  public:
    explicit Transaction(Database& db) : db_(db), open_(db.begin()) {}
    ~Transaction() {
        if (open_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return open_; }
    bool commit() {
        if (!open_) {
            return false;
        }
        open_ = false;
        if (!db_.commit()) {
            db_.rollback();
            return false;
        }
        return true;
    }

  private:
    Database& db_;
    bool open_;
};

}  // namespace refserver
