#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Reading and writing the small JSON files Quillnest keeps. Key order is the order of insertion
// (nlohmann::ordered_json), non-ASCII characters are written as themselves, and a file is always
// replaced whole so that a crash never leaves half of one.
namespace json_file {

using Json = nlohmann::ordered_json;

// Serialises with the given indentation (-1: one line with ", " and ": " separators, as the snapshot
// format wants; n >= 0: n blanks per level). Invalid UTF-8 in strings is replaced, never thrown on.
std::string dump(const Json &value, int indent);

// Empty in the loose sense the files are read with: null, false, zero, or an empty text, list or map.
// (A setting read as a switch is on exactly when its value is not empty.)
bool is_empty(const Json &value);

// Deeper nesting than any file of ours holds. Building, copying or writing a value nested thousands
// deep recurses once a level and would exhaust the stack, so text from outside is held to this.
inline constexpr int MAX_DEPTH = 64;

// Text from outside, parsed: no value when it is not JSON or nests deeper than max_depth (then
// too_deep is set). The depth is checked before any value is built.
struct Parsed {
    std::optional<Json> value;
    bool too_deep = false;
};
Parsed parse_bounded(std::string_view text, int max_depth = MAX_DEPTH);

// The file's content parsed, or no value when it is missing, unreadable, not JSON or nested too deep.
std::optional<Json> read(const QString &path);

// Replaces the file's content atomically (temporary file and rename), owner-only (app_paths). Creates
// the parent folder.
// False when the file could not be written; the old content is then left as it was.
bool write_bytes_atomic(const QString &path, const QByteArray &bytes);

// The one way the program writes a whole file (settings, exports): `bytes` go to a new owner-only file
// beside `path` (0600 whatever the umask), are flushed and renamed over `path` in one step; a link at
// `path` is replaced, not followed. The parent folder must exist. Empty on success, else why it failed
// (the old content is then left as it was).
QString write_file(const QString &path, const QByteArray &bytes);

}  // namespace json_file
