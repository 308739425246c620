// Stands for a writer that is stopped in the middle of a change: opens the library, rewrites every
// prompt inside one transaction with a page cache small enough that changed pages reach the file
// before the commit, prints "ready" and waits to be killed. The transaction is never committed, so
// what the file holds afterwards needs SQLite's recovery.
//
//   library_writer <prompts.db> [wal]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool run(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "library_writer: %s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_writer <prompts.db> [wal]\n");
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::fprintf(stderr, "library_writer: cannot open %s\n", argv[1]);
        return 1;
    }
    const bool wal = argc > 2 && std::strcmp(argv[2], "wal") == 0;
    if (wal && !run(db, "PRAGMA journal_mode = WAL")) {
        return 1;
    }
    // WAL: one committed change that only the log holds (no checkpoint), then the unfinished one.
    if (wal && !(run(db, "PRAGMA wal_autocheckpoint = 0") &&
                 run(db, "UPDATE prompts SET window_title = 'committed in the log'"))) {
        return 1;
    }
    if (!(run(db, "PRAGMA cache_size = 1") && run(db, "BEGIN IMMEDIATE") &&
          run(db, "UPDATE prompts SET content = 'half-written ' || hex(randomblob(200))") &&
          run(db, "DELETE FROM prompts WHERE id % 2 = 0"))) {
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
