#pragma once

#include "core/history/service_readers.h"

#include <QString>

#include <optional>
#include <vector>

// Reading a history file: a service's export as downloaded (.zip), the conversations.json inside it,
// or a plain list of prompts (JSON Lines or CSV with text, time and an optional source).
namespace history {

enum class Format { Auto, ChatGPT, Claude, JsonLines, Csv };
// chatgpt, claude, jsonl, csv (and auto); no value for another name.
std::optional<Format> format_from_name(const QString &name);
QString format_name(Format format);

struct ReadOptions {
    Format format = Format::Auto;
    QString source;  // when not empty, every prompt is stored under this name
    // The most bytes read from the file, expanded: a bigger file or a zip bomb stops here.
    qint64 max_bytes = qint64(1) << 30;
    // The most bytes of one conversation or one line.
    qint64 max_item_bytes = qint64(64) << 20;
};

struct ReadResult {
    std::vector<HistoryRow> rows;
    ReadCounts counts;
    Format format = Format::Auto;
};

// Called now and then with the bytes of the file read so far and its size; false stops the reading
// (ReadCancelled).
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// Reads the whole file before anything is imported, so a file that turns out damaged halfway changes
// nothing. Throws HistoryError with the reason for the user.
ReadResult read_history(const QString &path, const ReadOptions &options, const ReadProgress &progress = {});

}  // namespace history
