#pragma once

#include "core/common/capture_limits.h"
#include "core/library/database.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// Prompts taken from another service's history (a chat export) into the library, through the same
// gates as capture: length limits, the secret guard and de-duplication, with the service's own times.
namespace history {

// One prompt as a service kept it.
struct HistoryRow {
    QString content;
    QDateTime time;      // when it was sent; invalid when the export gave no usable time
    QString source_app;  // the name the source table uses (ChatGPT, Claude, ...)
    QString title;       // the conversation's title, kept as the window title
    QString thread;      // the conversation's identity: drafts fold within one conversation
};

struct ImportOptions {
    int min_chars = capture_limits::MIN_CHARS;
    int max_chars = capture_limits::MAX_CHARS;
    bool block_sensitive = true;
    bool dry_run = false;  // count only, write nothing
    QDateTime since;       // when valid, older prompts are left out
    int batch_size = 500;  // rows per transaction
};

// What became of the prompts of one source (or of all).
struct ImportCounts {
    qint64 added = 0;
    qint64 folded = 0;   // a draft of another prompt of the file or of the library
    qint64 already = 0;  // the same text from the same source is in the library already
    qint64 too_short = 0;
    qint64 too_long = 0;
    qint64 sensitive = 0;
    qint64 empty = 0;
    qint64 bad_time = 0;  // no time, or one before 2000 or days in the future
    qint64 older = 0;     // before the --since date

    ImportCounts &operator+=(const ImportCounts &other);
    qint64 skipped() const { return too_short + too_long + sensitive + empty + bad_time + older; }
};

struct ImportSummary {
    ImportCounts total;
    std::map<QString, ImportCounts> per_source;
    bool cancelled = false;
};

// Called between batches with the prompts handled so far and the number in all; false cancels. Batches
// committed before stay whole, the rest is not written.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Imports rows into `store` (which must be open for writing) in transactions of options.batch_size.
// The identity of an imported prompt is its text and source: importing the same history again adds
// nothing. Throws StorageError when the library cannot be written; batches committed before stay.
ImportSummary import_rows(PromptStorage &store, std::vector<HistoryRow> rows, const ImportOptions &options,
                          const Progress &progress = {});

}  // namespace history
