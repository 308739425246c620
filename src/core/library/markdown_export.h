#pragma once

#include "core/common/clock.h"
#include "core/library/prompt_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// The Markdown file a user exports records to: a title line with the time of export, a count line,
// then the records grouped by day (newest day first, undated records last), each under a heading with
// its source and time and its text between fences exactly as stored. UTF-8 without a byte-order mark,
// every line ending in CR LF (also those inside the texts).
namespace markdown_export {

// "Quillnest export" for "en", "笔巢导出" for every other language code.
QString title(const QString &language);

// The whole file for `records`, in the order given within each day. `now` is the local time shown in
// the title line.
QByteArray render(const std::vector<PromptRecord> &records, const QString &language, const QDateTime &now);

// Writes render(...) to `path`, replacing the file whole. False when it cannot be written.
bool write(const QString &path, const std::vector<PromptRecord> &records, const QString &language,
           const QDateTime &now = system_clock().now());

}  // namespace markdown_export
