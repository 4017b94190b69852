#pragma once

// The one wrapper of a SQLite statement, for the stores built on SQLite (the analytics library's
// and the request monitor's).

#include <cstdint>
#include <initializer_list>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// A prepared statement; finalized when it goes. The codes are SQLite's.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const;
    explicit operator bool() const { return prepared(); }
    // The preparation's code, then the extended code of the last step that failed; SQLITE_ERROR
    // when preparing yielded no statement without an error (empty text).
    int code() const;
    // The connection's message for its latest error.
    std::string message() const;

    // Each bind returns true when it took.
    bool bindText(int index, const std::string& text);
    bool bindInt64(int index, std::int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error code (also kept in code()).
    int step();
    // Ready for the next row of bindings: the statement is reset and its bindings cleared.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    std::int64_t columnInt64(int column) const;
    // The column's bytes ("" for null), embedded zeros kept.
    std::string columnText(int column) const;
    bool columnIsNull(int column) const;

    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = 0;
};

// Runs `sql` (one statement) with `texts` bound in order and no result rows; SQLITE_OK on success,
// else the failing code.
int execute(sqlite3* db, const char* sql, std::initializer_list<std::string> texts = {});

// The first column of the first row of `sql` as an integer in `out` (0 when there is no row or it
// is null); SQLITE_OK on success, else the failing code.
int queryInteger(sqlite3* db, const char* sql, std::int64_t& out);

}  // namespace platform::sqlite
