#pragma once

#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLite C API: one connection, prepared statements with bound
// parameters only, and one exception type that carries SQLite's own message. The raw handle stays
// reachable (handle()) for the online backup interface.
namespace sqlite {

// Every database failure of the library: SQLite's message, its primary and extended result codes.
class StorageError : public std::runtime_error {
public:
    StorageError(const QString &message, int code, int extended_code = 0);

    QString message() const { return message_; }
    int code() const { return code_; }
    int extended_code() const { return extended_code_; }
    // True when the library itself failed (locked, read-only, full, damaged, an I/O error), as
    // opposed to one row that its constraints or limits refuse: the caller must hear of it.
    bool is_library_failure() const;

private:
    QString message_;
    int code_;
    int extended_code_;
};

// True when a read-only connection failed because the file needs a recovery only a connection that
// may write can make: a hot journal to roll back, or a write-ahead log to replay.
bool needs_writable_recovery(const StorageError &error);

class Database;

// Identifies what a database holds, for caches of query results: the rows this connection has
// changed so far and the commits other connections have made. Equal stamps mean unchanged content.
struct ChangeStamp {
    qint64 changes = -1;
    qint64 data_version = -1;
    bool operator==(const ChangeStamp &) const = default;
};

// One prepared statement. Parameters are numbered from 1, result columns from 0. A statement taken
// from the connection's cache is reset and unbound when this object goes away.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, double value);
    // A null QString binds SQL NULL; an empty one binds empty text.
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const std::optional<QString> &value);
    Statement &bind_null(int index);

    // Advances one row: true while a row is available, false when done. Failures throw.
    bool step();
    // Runs the statement to its end and returns the number of rows it changed.
    int run();
    void reset();

    int column_count() const;
    QString column_name(int column) const;
    // The column's index by name, or -1.
    int column_index(const char *name) const;
    bool is_null(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // NULL gives a null QString; text keeps embedded NUL characters.
    QString text(int column) const;
    // The column's text as SQLite holds it (UTF-8), valid until the next step; a null view for NULL.
    QByteArrayView utf8(int column) const;

private:
    friend class Database;
    Statement(Database *db, sqlite3_stmt *stmt, bool cached);
    void release();

    Database *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    bool cached_ = false;
};

class Database {
public:
    // ReadWrite opens an existing file only; ReadWriteCreate also makes a new one.
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (or creates) the file. A file that exists, is not empty and does not begin with the
    // SQLite header is refused before SQLite sees it, so it is never written to.
    void open(const QString &path, Mode mode = Mode::ReadWriteCreate);
    // Finalises every statement and closes; a second call does nothing.
    void close();
    bool is_open() const { return db_ != nullptr; }
    bool read_only() const;

    void set_busy_timeout(int ms);

    // Runs SQL text without parameters (one or more statements).
    void exec(const char *sql);
    // A new statement, owned by the caller.
    Statement prepare(const std::string &sql);
    // A statement from the connection's cache, prepared once and reused.
    Statement cached(const std::string &sql);

    qint64 last_insert_id() const;
    int changes() const;
    ChangeStamp change_stamp();
    bool in_transaction() const;

    // Copies this whole database into target with the online backup interface, replacing what target
    // held. Failures throw.
    void backup_to(Database &target);

    // The raw connection, for the online backup interface.
    sqlite3 *handle() const { return db_; }

    [[noreturn]] void raise(int rc) const;
    void check(int rc) const;

private:
    sqlite3_stmt *compile(const std::string &sql, bool persistent);
    sqlite3 *require() const;

    sqlite3 *db_ = nullptr;
    std::map<std::string, sqlite3_stmt *> cache_;
};

// Transaction scope: begins on construction, commit() ends it; leaving the scope without commit()
// (an exception on the way) rolls back. Inside another transaction the scope is a savepoint: its
// commit keeps its changes for the outer commit, its rollback undoes only its own changes.
class Transaction {
public:
    // immediate: take the write lock at once, so a busy database is met at the start (under the busy
    // timeout) and not halfway through the block.
    explicit Transaction(Database &db, bool immediate = true);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &db_;
    bool open_ = false;
    bool nested_ = false;
};

}  // namespace sqlite
