/*
 * Reads and writes JSON files with nlohmann's ordered JSON. Text from outside first passes a SAX
 * walk that only counts depth, so input nested past the limit is refused before any value is
 * built. dump writes either one line with widened separators or indented text, replacing invalid
 * UTF-8. Writes go through write_file, which refuses existing non-regular paths and hands the
 * bytes to durable_file; write_bytes_atomic first creates the parent folder.
 */
#include "core/common/json_file.h"

#include "platform/durable_file.h"

#include "core/common/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace json_file {

bool is_empty(const Json &value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return !value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // All three number kinds compare as double, so 0, 0u, 0.0 and -0.0 all count as empty.
            return value.get<double>() == 0.0;
        case Json::value_t::string:
            return value.get_ref<const std::string &>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return value.empty();
        case Json::value_t::null:
            return true;
        default:
            return false;  // binary and discarded values hold something or nothing we read
    }
}

namespace {

// Python's json.dumps(separators=(", ", ": ")) on one line: nlohmann writes "," and ":" there, so
// the separators are widened outside strings.
std::string widen_separators(const std::string &compact) {
    std::string out;
    // An eighth more than the input is a guess at the added blanks; the string still grows past it
    // if needed.
    out.reserve(compact.size() + compact.size() / 8);
    bool in_string = false;
    bool escaped = false;
    // Only separators outside strings gain a blank: {"a:b":[1,2]} becomes {"a:b": [1, 2]}. After a
    // backslash exactly one character is skipped, so \" does not end a string.
    for (const char c : compact) {
        out.push_back(c);
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == ',' || c == ':') {
            out.push_back(' ');
        }
    }
    return out;
}

// Walks the text without building anything and stops at the first level past the limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    explicit DepthCheck(int max_depth) : max_depth_(max_depth) {}
    bool too_deep() const { return too_deep_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool key(string_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Malformed text also stops the walk, with too_deep_ still false.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    bool enter() {
        // The level that exceeds the limit sets the flag and returning false stops sax_parse at
        // once: with max_depth 64, the 65th nested bracket stops it.
        too_deep_ = ++depth_ > max_depth_;
        return !too_deep_;
    }
    bool leave() {
        --depth_;
        return true;
    }

    int max_depth_;
    int depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

Parsed parse_bounded(std::string_view text, int max_depth) {
    Parsed parsed;
    DepthCheck check(max_depth);
    // sax_parse fails both for text nested too deep and for text that is not JSON; too_deep tells
    // them apart, and value stays empty either way.
    if (!Json::sax_parse(text, &check)) {
        parsed.too_deep = check.too_deep();
        return parsed;
    }
    // With exceptions off, bad text gives a discarded value instead of a throw; this second pass
    // runs only after the depth walk succeeded.
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        parsed.value = std::move(value);
    }
    return parsed;
}

std::string dump(const Json &value, int indent) {
    if (indent < 0) {
        return widen_separators(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Uses the default MAX_DEPTH; whether a failure was depth or bad text is dropped here.
    return parse_bounded(std::string_view(bytes.constData(), size_t(bytes.size()))).value;
}

bool write_bytes_atomic(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    // write_file returns an empty string on success, so empty maps to true.
    return write_file(path, bytes).isEmpty();
}

QString write_file(const QString &path, const QByteArray &bytes) {
    // A device, a pipe or a folder would be replaced by a file (a device node destroyed, as root).
    const QFileInfo existing(path);
    // A missing path passes; an existing folder, device or pipe is refused before anything is
    // written.
    if (existing.exists() && !existing.isFile()) {
        return QStringLiteral("not a regular file");
    }
    // The owner's only from its first byte, flushed, and put in place in one step.
    if (durable_file::write_replacing(QFileInfo(path).filesystemFilePath(),
                                      std::string_view(bytes.constData(), size_t(bytes.size())))) {
        return {};
    }
    return QString::fromStdString(durable_file::describe_error(durable_file::last_error()));
}

}  // namespace json_file
