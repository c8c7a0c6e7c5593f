#pragma once
// Thin RAII over SQLite statements and transactions.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/core/store/store_text.h"

// One use of a prepared statement. A statement the store keeps prepared is
// borrowed and reset (bindings cleared) when the use ends, ready for the next
// one; a statement prepared for this use alone is finalized.
class CStatement {
  public:
    // Borrows a kept statement (null when it could not be prepared).
    explicit CStatement(sqlite3_stmt* kept);
    // Prepares `sql` for this use only.
    CStatement(sqlite3* db, const char* sql);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    // Last SQLite result: of the reset, or of the last step.
    int status() const { return status_; }

    // Indexes count from 1, as in SQL. A failed bind makes the statement fail.
    CStatement& BindInt(int index, int32_t value);
    CStatement& BindInt64(int index, int64_t value);
    CStatement& BindText(int index, const StoreText& text);
    // Binds without a copy: the text must stay as it is until this use ends.
    CStatement& BindBorrowedText(int index, const StoreText& text);
    CStatement& BindNull(int index);

    // One step; true when it gave a row.
    bool Next();
    // Steps to the end; true when the statement ran (an update that matched
    // nothing has run).
    bool Run();
    // True once a step reported the end.
    bool Done() const { return status_ == SQLITE_DONE; }

    int32_t ColumnInt(int index) const;
    int64_t ColumnInt64(int index) const;
    bool ColumnIsNull(int index) const;
    // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL and so on.
    int ColumnType(int index) const;
    // Empty for SQL null.
    std::string ColumnText(int index) const;
    std::string_view ColumnView(int index) const;

  private:
    void Check(int rc);
    CStatement& BindText(int index, const StoreText& text, sqlite3_destructor_type keep);

    sqlite3_stmt* statement_ = nullptr;
    bool owned_ = false;
    bool bindFailed_ = false;
    int status_ = SQLITE_OK;
};

// BEGIN IMMEDIATE (a plain BEGIN for reads) unless the connection is already
// inside a transaction, in which case this one joins it and leaves the ending
// to the outer one.
struct TransactionStatements {
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    const char* beginText = "BEGIN IMMEDIATE";  // when `begin` is not kept
};

class Transaction {
  public:
    using Statements = TransactionStatements;
    explicit Transaction(sqlite3* db) : Transaction(db, Statements()) {}
    Transaction(sqlite3* db, Statements kept);
    // Rolls back unless Commit ran.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // True when the work is committed (or left to the outer transaction); a
    // commit that fails is rolled back.
    bool Commit();
    void Rollback();

  private:
    bool Exec(sqlite3_stmt* kept, const char* sql);

    sqlite3* db_;
    Statements kept_;
    bool own_ = false;
    bool ended_ = false;
};
