#pragma once

#include "core/history/service_readers.h"

#include <istream>

namespace history {

// The fallback list for any service. JSON Lines: one object per line with "text", "time" (ISO 8601
// or Unix seconds) and an optional "source". CSV: a header row naming the columns text, time and
// source (any order, other columns ignored), fields quoted as RFC 4180 has them. A line or record
// may take at most `line_cap` bytes. Prompts without a source go under `default_source`. `tick` runs
// after every line. Throws HistoryError naming the line that cannot be read.
void read_json_lines(std::istream &in, qint64 line_cap, const QString &default_source, ReadCounts &counts,
                     const RowSink &sink, const std::function<void()> &tick);
void read_csv(std::istream &in, qint64 line_cap, const QString &default_source, ReadCounts &counts,
              const RowSink &sink, const std::function<void()> &tick);

}  // namespace history
