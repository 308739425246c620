#include "core/common/field_limits.h"

#include "core/common/text_utils.h"

#include <algorithm>

namespace field_limits {

namespace {

bool is_cut(Field field) {
    return field != Field::Content && field != Field::Uuid;
}

// Code points of UTF-8 text: every byte that does not continue a sequence starts one.
qsizetype utf8_length(const std::string &utf8) {
    return qsizetype(std::count_if(utf8.begin(), utf8.end(),
                                   [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n code points of UTF-8 text.
void utf8_cut(std::string &utf8, qsizetype n) {
    qsizetype seen = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == n) {
            utf8.resize(i);
            return;
        }
    }
}

}  // namespace

QString without_nul(const QString &text) {
    if (!text.contains(QChar(0))) {
        return text;
    }
    QString out = text;
    out.remove(QChar(0));
    return out;
}

std::string without_nul(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

QString capped(Field field, const QString &text) {
    if (text.isNull()) {
        return text;
    }
    QString out = without_nul(text);
    if (is_cut(field) && out.size() > max_chars(field)) {
        out = text::left(out, max_chars(field));
    }
    return out;
}

std::string capped(Field field, std::string text) {
    text = without_nul(std::move(text));
    // A byte is at most one character: only a text of more bytes than the limit can be too long.
    if (is_cut(field) && qsizetype(text.size()) > max_chars(field)) {
        utf8_cut(text, max_chars(field));
    }
    return text;
}

bool too_long(Field field, const QString &text) {
    return text.size() > max_chars(field) && text::length(text) > max_chars(field);
}

bool too_long(Field field, const std::string &utf8) {
    return qsizetype(utf8.size()) > max_chars(field) && utf8_length(utf8) > max_chars(field);
}

QStringList capped_tags(const QStringList &names) {
    QStringList out;
    for (const QString &name : names) {
        if (out.size() == MAX_TAGS) {
            break;
        }
        const QString tag = capped(Field::TagName, name);
        if (!tag.isEmpty() && !out.contains(tag)) {
            out << tag;
        }
    }
    return out;
}

}  // namespace field_limits
