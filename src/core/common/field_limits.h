#pragma once

#include "core/common/size_limits.h"

#include <QString>
#include <QStringList>

#include <string>

// The one table of how long each field of a record may be, in characters (code points), whichever way
// the record comes in: capture, the command line, an import or another device's snapshot. A text that
// is longer is cut to the limit, except the prompt itself, which is refused whole (cutting it would
// store a different prompt) and a uuid, which is refused (cut, it would name another record). NUL
// characters are never part of a stored text: no one types them, and half of the tools that read a
// text stop at the first one.
namespace field_limits {

enum class Field { Content, SourceApp, WindowTitle, ProcessName, Tags, TagName, Uuid, DeviceId };

struct Limit {
    Field field;
    const char *key;  // the record's field, or nullptr for a part of one
    qsizetype max_chars;
};

inline constexpr Limit LIMITS[] = {
    {Field::Content, "content", size_limits::MAX_RECORD_CHARS},
    {Field::SourceApp, "source_app", 200},
    {Field::WindowTitle, "window_title", 1000},
    {Field::ProcessName, "process_name", 260},
    {Field::Tags, "tags", 4000},  // the tags column's JSON array text
    {Field::TagName, nullptr, 100},
    {Field::Uuid, "uuid", 100},
    {Field::DeviceId, "device_id", 100},
};

// The most tags one record keeps.
inline constexpr qsizetype MAX_TAGS = 50;

constexpr qsizetype max_chars(Field field) {
    for (const Limit &limit : LIMITS) {
        if (limit.field == field) {
            return limit.max_chars;
        }
    }
    return 0;
}

// The text without NUL characters.
QString without_nul(const QString &text);
std::string without_nul(std::string text);

// The text without NUL characters and cut to the field's limit (the prompt and the uuid are not cut:
// check them with too_long). A null text stays null.
QString capped(Field field, const QString &text);
std::string capped(Field field, std::string text);

// True when the text has more characters than the field may hold.
bool too_long(Field field, const QString &text);
bool too_long(Field field, const std::string &utf8);

// Tag names as a record keeps them: each capped, empty ones dropped, at most MAX_TAGS.
QStringList capped_tags(const QStringList &names);

}  // namespace field_limits
