/*
 * Turns one conversation object from a ChatGPT or Claude export into prompt rows, and converts
 * service time values. member and text_of make every lookup on the JSON yield null or an empty
 * string instead of throwing, so lookups can be chained. Each reader picks the user's messages,
 * gathers their text and counts what it skips in ReadCounts. It then passes one HistoryRow per
 * prompt to the sink, tagged with the service name, the conversation title and a thread key.
 */
#include "core/history/service_readers.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace history {

namespace {

const Json &member(const Json &object, const char *name) {
    // One shared null value answers every missing member, so callers get a reference that stays
    // valid and reads as null.
    static const Json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

QString text_of(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The text parts of a ChatGPT message joined by line breaks; other parts are counted. No value when
// the content type is not one that holds the user's words.
std::optional<QString> chatgpt_text(const Json &content, ReadCounts &counts) {
    const QString type = text_of(member(content, "content_type"));
    // Code messages keep their text in "text", not in parts. A missing content_type reads as empty
    // and is counted as unknown below.
    if (type == QLatin1String("code")) {
        return text_of(member(content, "text"));
    }
    if (type != QLatin1String("text") && type != QLatin1String("multimodal_text")) {
        ++counts.unknown_type;
        return std::nullopt;
    }
    QStringList parts;
    const Json &all = member(content, "parts");
    if (all.is_array()) {
        for (const Json &part : all) {
            if (part.is_string()) {
                parts << QString::fromStdString(part.get<std::string>());
            } else {
                ++counts.non_text;
            }
        }
    }
    // Example: the parts "a", an image object and "b" give "a" and "b" on two lines and add one to
    // non_text. No parts at all give an empty prompt, which is still read.
    return parts.join(QLatin1Char('\n'));
}

QDateTime sent_time(const Json &value, const QDateTime &conversation_time);

}  // namespace

QDateTime time_of(const Json &value) {
    if (value.is_number()) {
        const double seconds = value.get<double>();
        // Anything past the year 9999 or before 1970 is not a time of an export.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 253402300799.0) {
            return {};
        }
        // Rounded to whole milliseconds: 1700000000.1234 becomes 1700000000123 ms.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool is_number = false;
        const double seconds = text.toDouble(&is_number);
        // Numbers sent as text, such as "1700000000.5", take the numeric path and its range check.
        if (is_number) {
            return time_of(Json(seconds));
        }
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        return time.isValid() ? time : QDateTime::fromString(text, Qt::ISODate);
    }
    return {};
}

namespace {

// A message without a time of its own was sent when its conversation began; one whose time is not a
// time stays without.
QDateTime sent_time(const Json &value, const QDateTime &conversation_time) {
    // member gives null for a missing field too, so only a present, non-null value is parsed.
    return value.is_null() ? conversation_time : time_of(value);
}

}  // namespace

void read_chatgpt(const Json &conversation, ReadCounts &counts, const RowSink &sink) {
    const Json &mapping = member(conversation, "mapping");
    // Without a mapping object the conversation is skipped and not counted.
    if (!mapping.is_object()) {
        return;
    }
    ++counts.conversations;
    const QString title = text_of(member(conversation, "title"));
    const QDateTime started = time_of(member(conversation, "create_time"));
    QString thread = text_of(member(conversation, "id"));
    if (thread.isEmpty()) {
        thread = text_of(member(conversation, "conversation_id"));
    }
    // An invalid start time turns into empty text, so untitled conversations without an id or a
    // time all share the key "|".
    if (thread.isEmpty()) {
        thread = title + QLatin1Char('|') + started.toString(Qt::ISODateWithMs);
    }

    // The roots are the nodes whose parent is missing; a depth-first walk from each, children in the
    // order given, visits a shared beginning once and every edited branch after it.
    std::vector<std::string> roots;
    // nlohmann::json keeps object members sorted by key, so roots are taken in key order.
    for (auto it = mapping.begin(); it != mapping.end(); ++it) {
        const Json &parent = member(it.value(), "parent");
        if (!parent.is_string() || !mapping.contains(parent.get<std::string>())) {
            roots.push_back(it.key());
        }
    }
    std::unordered_set<std::string> visited;
    // Roots and children are pushed in reverse so that the first is popped first, giving a
    // pre-order walk. A root R with children A and B yields R, then A and everything below A, then
    // B.
    std::vector<std::string> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(id).second) {
            continue;  // a node reached twice (a damaged tree) is read once
        }
        const Json &node = mapping.at(id);
        // Children are queued before the role check, so system and assistant nodes still lead on
        // to the user messages below them.
        const Json &children = member(node, "children");
        if (children.is_array()) {
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                if (child->is_string() && mapping.contains(child->get<std::string>())) {
                    stack.push_back(child->get<std::string>());
                }
            }
        }
        const Json &message = member(node, "message");
        if (text_of(member(member(message, "author"), "role")) != QLatin1String("user")) {
            continue;
        }
        const std::optional<QString> text = chatgpt_text(member(message, "content"), counts);
        if (!text) {
            continue;
        }
        ++counts.prompts;
        sink({*text, sent_time(member(message, "create_time"), started), CHATGPT, title, thread});
    }
}

void read_claude(const Json &conversation, ReadCounts &counts, const RowSink &sink) {
    const Json &messages = member(conversation, "chat_messages");
    if (!messages.is_array()) {
        return;
    }
    ++counts.conversations;
    const QString title = text_of(member(conversation, "name"));
    const QDateTime started = time_of(member(conversation, "created_at"));
    QString thread = text_of(member(conversation, "uuid"));
    if (thread.isEmpty()) {
        thread = title + QLatin1Char('|') + started.toString(Qt::ISODateWithMs);
    }
    for (const Json &message : messages) {
        if (text_of(member(message, "sender")) != QLatin1String("human")) {
            continue;
        }
        QStringList blocks;
        const Json &content = member(message, "content");
        if (content.is_array()) {
            for (const Json &block : content) {
                if (text_of(member(block, "type")) == QLatin1String("text")) {
                    blocks << text_of(member(block, "text"));
                } else {
                    ++counts.non_text;
                }
            }
        }
        // Text blocks win; only a message with none falls back to its plain "text". Every human
        // message counts as a prompt, even one with empty text.
        const QString text =
            !blocks.isEmpty() ? blocks.join(QLatin1Char('\n')) : text_of(member(message, "text"));
        ++counts.prompts;
        sink({text, sent_time(member(message, "created_at"), started), CLAUDE, title, thread});
    }
}

}  // namespace history
