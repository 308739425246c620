#pragma once

#include "core/history/json_stream.h"
#include "core/library/history_import.h"

#include <functional>

// The prompts of one conversation of a service's export.
namespace history {

// What the readers left out on their own, before the library's gates.
struct ReadCounts {
    qint64 conversations = 0;
    qint64 prompts = 0;
    qint64 non_text = 0;      // images, files and other parts that are not text
    qint64 unknown_type = 0;  // messages of a content type that is not read
};

using RowSink = std::function<void(HistoryRow &&)>;

inline const QString CHATGPT = QStringLiteral("ChatGPT");
inline const QString CLAUDE = QStringLiteral("Claude");

// A conversation of the ChatGPT export: the user's messages, following the tree from its root so
// that each edited version of a message is kept, in the order of the conversation.
void read_chatgpt(const Json &conversation, ReadCounts &counts, const RowSink &sink);
// A conversation of the Claude export: the human messages, their text blocks or else their text.
void read_claude(const Json &conversation, ReadCounts &counts, const RowSink &sink);

// Service times: Unix seconds (fractional) or ISO 8601 text; invalid for anything else.
QDateTime time_of(const Json &value);

}  // namespace history
