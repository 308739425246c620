/*
 * Wraps one SQLite connection. Database opens the file after refusing folders and non-SQLite
 * files, compiles statements either fresh or into a per-connection cache keyed by SQL text, and
 * turns every failing result code into a StorageError carrying the connection's message and
 * extended code. A Statement borrows its compiled handle from Database, and a cached one is only
 * reset and unbound on release, so a connection's Statements should be gone before it closes and
 * its cache is finalised. Transaction pairs BEGIN and COMMIT, or a savepoint when a transaction is
 * already open, with a rollback in its destructor.
 */
#include "core/library/sqlite_db.h"

#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace sqlite {

// A zero extended code means none was given; the primary code is used, so extended_code() is
// non-zero whenever code is.
StorageError::StorageError(const QString &message, int code, int extended_code)
    : std::runtime_error(message.toStdString()),
      message_(message),
      code_(code),
      extended_code_(extended_code ? extended_code : code) {}

// Constraint, too-big, mismatch and range codes concern one row's values or bindings; every other
// code, including any this switch does not name, counts as a failure of the library.
bool StorageError::is_library_failure() const {
    switch (code_) {
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return false;
        default:
            return true;
    }
}

// Only these four extended read-only codes mean the file awaits a recovery; plain SQLITE_READONLY
// is not one of them.
bool needs_writable_recovery(const StorageError &error) {
    switch (error.extended_code()) {
        case SQLITE_READONLY_ROLLBACK:
        case SQLITE_READONLY_RECOVERY:
        case SQLITE_READONLY_CANTINIT:
        case SQLITE_READONLY_CANTLOCK:
            return true;
        default:
            return false;
    }
}

// ---- Statement ---------------------------------------------------------------------------------

Statement::Statement(Database *db, sqlite3_stmt *stmt, bool cached) : db_(db), stmt_(stmt), cached_(cached) {}

Statement::~Statement() {
    release();
}

// The moved-from object keeps no handle, so its destructor releases nothing.
Statement::Statement(Statement &&other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_) {}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        release();
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        cached_ = other.cached_;
    }
    return *this;
}

// A cached statement stays owned by Database::cache_ and is only reset and unbound for its next
// user; an uncached one is finalised. Nulling stmt_ makes a second release do nothing.
void Statement::release() {
    if (!stmt_) {
        return;
    }
    if (cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

Statement &Statement::bind(int index, qint64 value) {
    db_->check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value) {
    db_->check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement &Statement::bind(int index, const QString &value) {
    if (value.isNull()) {
        return bind_null(index);
    }
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 dies when this returns;
    // passing the length keeps embedded NUL characters.
    db_->check(sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &value) {
    if (!value) {
        return bind_null(index);
    }
    // An optional holding a null QString still means "given": bind empty text.
    return bind(index, value->isNull() ? QStringLiteral("") : *value);
}

Statement &Statement::bind_null(int index) {
    db_->check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Resetting before raising leaves a cached statement ready for its next use; raise then reads
    // the message and extended code from the connection.
    sqlite3_reset(stmt_);
    db_->raise(rc);
}

int Statement::run() {
    while (step()) {
    }
    // sqlite3_changes counts the rows of the connection's latest INSERT, UPDATE or DELETE, so the
    // count describes this statement only when it is such a write.
    return db_->changes();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // Bindings are cleared too, so every parameter must be bound again before the next step.
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

QString Statement::column_name(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

int Statement::column_index(const char *name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        // Exact, case-sensitive comparison; with duplicate column names the first one wins.
        if (std::strcmp(sqlite3_column_name(stmt_, i), name) == 0) {
            return i;
        }
    }
    return -1;
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

QString Statement::text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return {};
    }
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    // Zero bytes give an empty but non-null QString, so callers can tell empty text from NULL.
    if (bytes == 0) {
        return QStringLiteral("");  // empty, not null
    }
    return QString::fromUtf8(data, bytes);
}

QByteArrayView Statement::utf8(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return {};
    }
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    // The view points into SQLite's own buffer, which the next step, reset or type conversion may
    // replace.
    return bytes == 0 ? QByteArrayView("", 0) : QByteArrayView(data, bytes);
}

// ---- Database ----------------------------------------------------------------------------------

Database::~Database() {
    close();
}

namespace {

// True when the file exists with content that is not a SQLite database. SQLite itself would refuse it
// too, but only after opening it; checking first keeps such a file out of SQLite's hands entirely.
bool is_foreign_file(const QString &path) {
    QFile file(path);
    // A missing or empty file passes: SQLite treats an empty file as a new database.
    if (!file.exists() || file.size() == 0) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;  // SQLite reports why it cannot open it
    }
    static const char header[] = "SQLite format 3";  // 16 bytes with its terminating NUL
    const QByteArray head = file.read(16);
    // A file shorter than the 16-byte header, such as a 10-byte text file, also counts as foreign.
    return head.size() < 16 || std::memcmp(head.constData(), header, 16) != 0;
}

}  // namespace

void Database::open(const QString &path, Mode mode) {
    // Closing first lets the same object be opened again.
    close();
    if (QFileInfo(path).isDir()) {
        throw StorageError(QStringLiteral("unable to open database file: %1 is a folder").arg(path),
                           SQLITE_CANTOPEN);
    }
    if (is_foreign_file(path)) {
        throw StorageError(QStringLiteral("file is not a database"), SQLITE_NOTADB);
    }
    // An empty path is left out because SQLite takes it as a temporary database; if the owner-only
    // file cannot be created, sqlite3_open_v2 still creates the file or reports why it cannot.
    if (mode == Mode::ReadWriteCreate && !path.isEmpty() && !QFileInfo::exists(path)) {
        // The library holds everything the user typed: a new one is owner-only from its first byte
        // (SQLite gives its journal files the library's rights).
        const durable_file::Handle created = durable_file::create_new(QFileInfo(path).filesystemFilePath());
        if (created != durable_file::NO_HANDLE) {
            durable_file::close(created);
        }
    }
    // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection locking, so one Database must not be used
    // from two threads at once.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // SQLite may hand back a handle even on failure; it carries the message and must still be
    // closed. rc & 0xff keeps the primary code.
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int extended = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw StorageError(message, rc & 0xff, extended);
    }
    // Extended codes let raise and needs_writable_recovery see the specific cause.
    sqlite3_extended_result_codes(db, 1);
    db_ = db;
}

void Database::backup_to(Database &target) {
    sqlite3_backup *backup = sqlite3_backup_init(target.require(), "main", require(), "main");
    if (backup == nullptr) {
        target.raise(sqlite3_errcode(target.db_));
    }
    // A count of -1 copies every page in one pass; finish always runs to free the backup object,
    // and step's error is raised before finish's code is checked.
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        target.raise(step);
    }
    target.check(finish);
}

void Database::close() {
    if (!db_) {
        return;
    }
    // Cached statements are finalised before closing; sqlite3_close_v2 would otherwise defer the
    // close while they remain.
    for (auto &entry : cache_) {
        sqlite3_finalize(entry.second);
    }
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Database::read_only() const {
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

void Database::set_busy_timeout(int ms) {
    sqlite3_busy_timeout(require(), ms);
}

sqlite3 *Database::require() const {
    if (!db_) {
        throw StorageError(QStringLiteral("the library is closed"), SQLITE_MISUSE);
    }
    return db_;
}

void Database::raise(int rc) const {
    // Without a connection the message is SQLite's generic text for rc; otherwise the connection's
    // latest extended code replaces rc and its low byte gives the primary code.
    if (!db_) {
        throw StorageError(QString::fromUtf8(sqlite3_errstr(rc)), rc & 0xff, rc);
    }
    const int extended = sqlite3_extended_errcode(db_);
    throw StorageError(QString::fromUtf8(sqlite3_errmsg(db_)), extended & 0xff, extended);
}

void Database::check(int rc) const {
    if (rc != SQLITE_OK) {
        raise(rc);
    }
}

void Database::exec(const char *sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(require(), sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        // The message is copied into a QString before SQLite's allocation is freed.
        sqlite3_free(error);
        const int extended = sqlite3_extended_errcode(db_);
        throw StorageError(message, extended & 0xff, extended);
    }
}

sqlite3_stmt *Database::compile(const std::string &sql, bool persistent) {
    sqlite3_stmt *stmt = nullptr;
    // Passing the length including the terminator lets SQLite skip copying the text; only the
    // first statement of sql is compiled, and any text after it is ignored.
    const int rc = sqlite3_prepare_v3(require(), sql.c_str(), int(sql.size()) + 1,
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        raise(rc);
    }
    return stmt;
}

Statement Database::prepare(const std::string &sql) {
    return Statement(this, compile(sql, false), false);
}

Statement Database::cached(const std::string &sql) {
    // Checks the connection even when the SQL is already cached. Every Statement made from one SQL
    // text shares a single handle, so that text must not be in use twice at once.
    require();
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        it = cache_.emplace(sql, compile(sql, true)).first;
    }
    return Statement(this, it->second, true);
}

qint64 Database::last_insert_id() const {
    return sqlite3_last_insert_rowid(require());
}

int Database::changes() const {
    return sqlite3_changes(require());
}

ChangeStamp Database::change_stamp() {
    ChangeStamp stamp;
    stamp.changes = sqlite3_total_changes64(require());
    auto version = cached("PRAGMA data_version");
    if (version.step()) {
        stamp.data_version = version.int64(0);
    }
    return stamp;
}

bool Database::in_transaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction -------------------------------------------------------------------------------

Transaction::Transaction(Database &db, bool immediate) : db_(db) {
    // The savepoint name is fixed; SQLite resolves ROLLBACK TO and RELEASE to the innermost
    // savepoint of that name, so nested scopes still pair up.
    if (db_.in_transaction()) {
        db_.exec("SAVEPOINT nested_scope");
        nested_ = true;
    } else {
        db_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    open_ = true;
}

Transaction::~Transaction() {
    // sqlite3_exec is called directly so the destructor never throws, and errors are ignored. The
    // in_transaction check skips the rollback when SQLite has already ended the transaction.
    // ROLLBACK TO followed by RELEASE undoes the savepoint's changes and removes it, leaving the
    // outer transaction open.
    if (open_ && db_.in_transaction()) {
        sqlite3_exec(db_.handle(), nested_ ? "ROLLBACK TO nested_scope; RELEASE nested_scope" : "ROLLBACK",
                     nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    db_.exec(nested_ ? "RELEASE nested_scope" : "COMMIT");
    // open_ is cleared only after success, so a failed COMMIT is still rolled back by the
    // destructor.
    open_ = false;
}

}  // namespace sqlite
