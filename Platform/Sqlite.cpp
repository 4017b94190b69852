/*
 * Wraps one SQLite prepared statement: the constructor prepares it, the destructor finalizes it,
 * and code_ holds the preparation's result and then the extended code of any failed step. execute
 * and queryInteger each build a statement, bind or step it once, and turn the outcome into a
 * single SQLite code.
 */
#include "Platform/Sqlite.h"

#include <sqlite3.h>

namespace platform::sqlite {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    // Text holding only whitespace or comments prepares with SQLITE_OK but no statement; marking
    // it an error keeps prepared() false.
    if (code_ == SQLITE_OK && stmt_ == nullptr) {
        code_ = SQLITE_ERROR;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

bool Statement::prepared() const {
    return stmt_ != nullptr && code_ == SQLITE_OK;
}

int Statement::code() const {
    return code_;
}

std::string Statement::message() const {
    return db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code_);
}

bool Statement::bindText(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so `text` may end right after the call; the
    // size is passed, so embedded zeros bind too.
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool Statement::bindInt64(int index, std::int64_t value) {
    return sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)) == SQLITE_OK;
}

int Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Only failures overwrite code_: a row or the end of the rows leaves the earlier code in
        // place.
        code_ = sqlite3_extended_errcode(db_);
    }
    return rc;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? name : "";
}

std::int64_t Statement::columnInt64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::columnText(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::columnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int execute(sqlite3* db, const char* sql, std::initializer_list<std::string> texts) {
    Statement statement(db, sql);
    if (!statement.prepared()) {
        return statement.code();
    }
    int index = 1;
    for (const auto& text : texts) {
        statement.bindText(index++, text);
    }
    return statement.step() == SQLITE_DONE ? SQLITE_OK : statement.code();
}

int queryInteger(sqlite3* db, const char* sql, std::int64_t& out) {
    // out is zeroed first, so every failure path leaves it 0.
    out = 0;
    Statement statement(db, sql);
    if (!statement.prepared()) {
        return statement.code();
    }
    const int rc = statement.step();
    if (rc == SQLITE_ROW) {
        out = statement.columnInt64(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : statement.code();
}

}  // namespace platform::sqlite
