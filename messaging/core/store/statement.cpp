/*
 * Wraps SQLite statements and transactions so that their cleanup follows scope. A use of
 * CStatement runs from construction through binds and steps to column reads, and its destructor
 * either finalizes the handle or returns it reset. Bind errors are remembered and stop the later
 * steps, so chained binds need no checks between them. Transaction runs its kept statements
 * through CStatement and falls back to plain SQL text where none is kept.
 */
#include "messaging/core/store/statement.h"

CStatement::CStatement(sqlite3_stmt* kept) : statement_(kept) {
    if (statement_ && sqlite3_stmt_busy(statement_)) {
        // Already stepping further up this thread's stack: a private copy
        // keeps that use intact.
        sqlite3_stmt* copy = nullptr;
        // sqlite3_sql returns the text with its placeholders, so the copy starts with no values
        // bound. If this fails, the copy is null and ok() turns false.
        status_ = sqlite3_prepare_v2(sqlite3_db_handle(statement_), sqlite3_sql(statement_), -1,
                                     &copy, nullptr);
        statement_ = copy;
        owned_ = true;
        return;
    }
    if (statement_) status_ = sqlite3_reset(statement_);
}

CStatement::CStatement(sqlite3* db, const char* sql) : owned_(true) {
    if (db == nullptr) {
        status_ = SQLITE_MISUSE;
        return;
    }
    status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    // ok() looks at the handle alone, so a failed prepare must leave it null.
    if (status_ != SQLITE_OK && statement_) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

CStatement::~CStatement() {
    if (statement_ == nullptr) return;
    if (owned_) {
        sqlite3_finalize(statement_);
    } else {
        // A reset keeps the bindings, so they are cleared separately; that also drops pointers
        // from BindBorrowedText.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

// Records failures alone: a later bind that succeeds does not clear an earlier error.
void CStatement::Check(int rc) {
    if (rc != SQLITE_OK) {
        bindFailed_ = true;
        status_ = rc;
    }
}

CStatement& CStatement::BindInt(int index, int32_t value) {
    Check(statement_ ? sqlite3_bind_int(statement_, index, value) : SQLITE_MISUSE);
    return *this;
}

CStatement& CStatement::BindInt64(int index, int64_t value) {
    Check(statement_ ? sqlite3_bind_int64(statement_, index, value) : SQLITE_MISUSE);
    return *this;
}

CStatement& CStatement::BindText(int index, const StoreText& text) {
    return BindText(index, text, SQLITE_TRANSIENT);
}

CStatement& CStatement::BindBorrowedText(int index, const StoreText& text) {
    // The use ends with the bindings cleared, so SQLite never keeps the
    // pointer past it.
    return BindText(index, text, SQLITE_STATIC);
}

CStatement& CStatement::BindText(int index, const StoreText& text, sqlite3_destructor_type keep) {
    if (statement_ == nullptr) {
        Check(SQLITE_MISUSE);
    } else if (text.IsNull()) {
        Check(sqlite3_bind_null(statement_, index));
    } else {
        // A default string_view is not null here but has a null data pointer, which SQLite would
        // bind as SQL null; "" keeps it an empty text. The size is in bytes, so no terminator is
        // needed.
        Check(sqlite3_bind_text64(statement_, index, text.data() ? text.data() : "", text.size(),
                                  keep, SQLITE_UTF8));
    }
    return *this;
}

CStatement& CStatement::BindNull(int index) {
    Check(statement_ ? sqlite3_bind_null(statement_, index) : SQLITE_MISUSE);
    return *this;
}

bool CStatement::Next() {
    if (statement_ == nullptr) {
        status_ = SQLITE_MISUSE;
        return false;
    }
    // status_ keeps the bind error, so Done() stays false and Run reports failure.
    if (bindFailed_) return false;
    status_ = sqlite3_step(statement_);
    return status_ == SQLITE_ROW;
}

// Discards rows. The loop also ends on an error, which Done() tells apart from the end.
bool CStatement::Run() {
    while (Next()) {
    }
    return Done();
}

// Columns count from 0, unlike bind indexes, and can be read only while Next has just returned
// true.
int32_t CStatement::ColumnInt(int index) const {
    return sqlite3_column_int(statement_, index);
}

int64_t CStatement::ColumnInt64(int index) const {
    return sqlite3_column_int64(statement_, index);
}

bool CStatement::ColumnIsNull(int index) const {
    return ColumnType(index) == SQLITE_NULL;
}

int CStatement::ColumnType(int index) const {
    return sqlite3_column_type(statement_, index);
}

std::string_view CStatement::ColumnView(int index) const {
    // The text must be fetched before the byte count, as it may convert the value to UTF-8 and
    // change its length. The view lasts until the next step or reset; ColumnText copies it.
    const unsigned char* text = sqlite3_column_text(statement_, index);
    if (text == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(statement_, index)));
}

std::string CStatement::ColumnText(int index) const {
    return std::string(ColumnView(index));
}

Transaction::Transaction(sqlite3* db, Statements kept) : db_(db), kept_(kept) {
    // Autocommit is off while a transaction is open. Marking a joined one ended makes Commit
    // return true and Rollback do nothing.
    if (db_ == nullptr || !sqlite3_get_autocommit(db_)) {
        ended_ = true;  // nothing to open, or an outer transaction owns the ending
        return;
    }
    own_ = Exec(kept_.begin, kept_.beginText);
    ended_ = !own_;
}

Transaction::~Transaction() {
    if (!ended_) Rollback();
}

bool Transaction::Commit() {
    if (ended_) return true;
    // Set before the attempt, so the destructor does not roll back a second time.
    ended_ = true;
    if (Exec(kept_.commit, "COMMIT")) return true;
    // A failed COMMIT can leave the transaction open; do not let it linger.
    if (!sqlite3_get_autocommit(db_)) Exec(kept_.rollback, "ROLLBACK");
    return false;
}

void Transaction::Rollback() {
    if (ended_) return;
    ended_ = true;
    // Some errors make SQLite roll back by itself, and a ROLLBACK would then fail for want of a
    // transaction.
    if (!sqlite3_get_autocommit(db_)) Exec(kept_.rollback, "ROLLBACK");
}

bool Transaction::Exec(sqlite3_stmt* kept, const char* sql) {
    if (kept) {
        // Going through CStatement resets the kept handle on return, ready for the next
        // transaction.
        CStatement statement(kept);
        return statement.Run();
    }
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
