/*
 * Turns a prompt record into JSON. to_json writes each column under its name in a fixed insertion
 * order, mapping null texts to JSON null. tags_json_text builds the tags column text by hand, with
 * a comma and a blank between items and every character outside printable ASCII escaped.
 */
#include "core/library/prompt_record.h"

namespace {

nlohmann::ordered_json text_or_null(const QString &s) {
    // Only a null QString becomes JSON null; an empty but non-null one becomes the empty string.
    if (s.isNull()) {
        return nullptr;
    }
    return s.toStdString();
}

void append_escaped(QString &out, const QString &s) {
    static const char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
            case u'"':
                out += QLatin1String("\\\"");
                break;
            case u'\\':
                out += QLatin1String("\\\\");
                break;
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            case u'\t':
                out += QLatin1String("\\t");
                break;
            case u'\b':
                out += QLatin1String("\\b");
                break;
            case u'\f':
                out += QLatin1String("\\f");
                break;
            default:
                if (u >= 0x20 && u <= 0x7e) {
                    out += c;
                } else {  // one \uXXXX per UTF-16 unit, so characters outside the BMP become a pair
                    out += QLatin1String("\\u");
                    // Four hex digits from the highest nibble down, using shifts 12, 8, 4 and 0.
                    for (int shift = 12; shift >= 0; shift -= 4) {
                        out += QLatin1Char(hex[(u >> shift) & 0xf]);
                    }
                }
        }
    }
    out += QLatin1Char('"');
}

}  // namespace

nlohmann::ordered_json PromptRecord::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["content"] = text_or_null(content);
    j["source_app"] = text_or_null(source_app);
    j["window_title"] = text_or_null(window_title);
    j["process_name"] = text_or_null(process_name);
    j["char_count"] = char_count;
    j["content_hash"] = text_or_null(content_hash);
    j["created_at"] = text_or_null(created_at);
    // tags is always written as an array, [] when the list is empty, next to the tag_list text.
    j["tags"] = nlohmann::ordered_json::array();
    for (const QString &tag : tags) {
        j["tags"].push_back(tag.toStdString());
    }
    j["tag_list"] = text_or_null(tag_list);
    j["starred"] = starred;
    j["is_deleted"] = is_deleted;
    j["uuid"] = text_or_null(uuid);
    j["updated_at"] = text_or_null(updated_at);
    j["deleted_at"] = text_or_null(deleted_at);
    j["norm_hash"] = text_or_null(norm_hash);
    j["device_id"] = text_or_null(device_id);
    return j;
}

QString tags_json_text(const QStringList &tags) {
    QString out = QStringLiteral("[");
    // Items are joined by ", " with nothing after the last, so two tags give ["a", "b"] and none
    // give [].
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (i > 0) {
            out += QLatin1String(", ");
        }
        append_escaped(out, tags[i]);
    }
    out += QLatin1Char(']');
    return out;
}
