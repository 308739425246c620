/*
 * Streams a JSON array through nlohmann's SAX interface so that each top-level element is rebuilt
 * alone, handed to a callback and then dropped. ElementReader turns parser events into values. The
 * first array start only marks that the array was entered. Containers inside it go on a stack of
 * pointers, and whatever completes while that stack is empty goes to the sink. A per-element byte
 * budget and a depth limit stop the parse by returning false from a callback, and for_each_element
 * turns the recorded reason into a HistoryError.
 */
#include "core/history/json_stream.h"

#include "core/history/history_error.h"

#include <QString>

#include <vector>

namespace history {

namespace {

// Counts the containers open within one element. The outer array is not on the stack, so 64 nested
// levels pass and the 65th is refused.
constexpr std::size_t MAX_DEPTH = 64;
// What a value costs beyond its text, so that an element of many tiny values meets the cap too.
constexpr qint64 VALUE_COST = 16;

// Builds each element of the top-level array as a value and hands it on once it is complete.
class ElementReader : public nlohmann::json_sax<Json> {
public:
    ElementReader(qint64 cap, const std::function<void(Json &&)> &sink) : cap_(cap), sink_(sink) {}

    enum class Stop { None, NotArray, TooLarge, TooDeep, Syntax };
    Stop stop = Stop::None;
    std::size_t error_at = 0;
    bool finished = false;

    bool null() override { return value(Json(nullptr), 0); }
    bool boolean(bool v) override { return value(Json(v), 0); }
    bool number_integer(number_integer_t v) override { return value(Json(v), 0); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v), 0); }
    bool number_float(number_float_t v, const string_t &) override { return value(Json(v), 0); }
    bool string(string_t &v) override {
        const qint64 size = qint64(v.size());
        return value(Json(std::move(v)), size);
    }
    bool binary(binary_t &) override { return false; }
    // Keys are charged like values. The name waits in key_ for the next value or container, and a
    // repeated key overwrites the earlier member.
    bool key(string_t &v) override {
        if (!charge(qint64(v.size()))) {
            return false;
        }
        key_ = std::move(v);
        return true;
    }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // The outer array is never built: it only opens the stream, so its elements become separate
    // roots.
    bool start_array(std::size_t) override {
        if (!in_array_) {
            in_array_ = true;
            return true;
        }
        return open(Json::array());
    }
    bool end_object() override { return close(); }
    bool end_array() override {
        if (stack_.empty()) {
            finished = true;
            return true;
        }
        return close();
    }
    // Before the outer array has opened, any error means the text is not an array.
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &) override {
        error_at = position;
        stop = in_array_ ? Stop::Syntax : Stop::NotArray;
        return false;
    }

private:
    // The budget is per element: each value, key and container adds its text length plus
    // VALUE_COST, and used_ returns to zero when an element is handed on. An element of 1000 empty
    // strings thus costs 16000 bytes.
    bool charge(qint64 bytes) {
        used_ += bytes + VALUE_COST;
        if (used_ > cap_) {
            stop = Stop::TooLarge;
            return false;
        }
        return true;
    }

    // Places a value in the object or array being built, or hands a complete element on.
    bool value(Json &&v, qint64 size) {
        if (!in_array_) {
            stop = Stop::NotArray;
            return false;
        }
        if (!charge(size)) {
            return false;
        }
        if (stack_.empty()) {
            used_ = 0;
            sink_(std::move(v));
            return true;
        }
        Json &top = *stack_.back();
        if (top.is_object()) {
            top[key_] = std::move(v);
        } else {
            top.push_back(std::move(v));
        }
        return true;
    }

    bool open(Json &&container) {
        if (!in_array_) {
            stop = Stop::NotArray;
            return false;
        }
        if (stack_.size() >= MAX_DEPTH) {
            stop = Stop::TooDeep;
            return false;
        }
        if (!charge(0)) {
            return false;
        }
        // Only the last child of each open container is on the stack. Adding a sibling may move
        // earlier, already closed children, but never a container the stack points at.
        if (stack_.empty()) {
            root_ = std::move(container);
            stack_.push_back(&root_);
            return true;
        }
        Json &top = *stack_.back();
        Json *child = nullptr;
        if (top.is_object()) {
            child = &(top[key_] = std::move(container));
        } else {
            top.push_back(std::move(container));
            child = &top.back();
        }
        stack_.push_back(child);
        return true;
    }

    // Emptying the stack means an element has just closed. root_ is reset so the next element
    // starts as a null value.
    bool close() {
        stack_.pop_back();
        if (stack_.empty()) {
            used_ = 0;
            sink_(std::move(root_));
            root_ = Json();
        }
        return true;
    }

    qint64 cap_;
    const std::function<void(Json &&)> &sink_;
    bool in_array_ = false;
    qint64 used_ = 0;
    Json root_;
    std::vector<Json *> stack_;
    std::string key_;
};

}  // namespace

void for_each_element(std::istream &in, qint64 element_cap, const QString &what,
                      const std::function<void(Json &&)> &sink) {
    ElementReader reader(element_cap, sink);
    // Strict parsing makes any text after the closing bracket a syntax error. The last argument
    // lets comments in the input be skipped.
    Json::sax_parse(in, &reader, nlohmann::detail::input_format_t::json, true, true);
    switch (reader.stop) {
        case ElementReader::Stop::None:
            break;
        case ElementReader::Stop::NotArray:
            throw HistoryError(QStringLiteral("the file does not hold a JSON array"));
        case ElementReader::Stop::TooLarge:
            throw HistoryError(QStringLiteral("a %1 is larger than %2 MB, more than an export holds")
                                   .arg(what)
                                   .arg(element_cap >> 20));
        case ElementReader::Stop::TooDeep:
            throw HistoryError(QStringLiteral("a %1 nests deeper than an export does").arg(what));
        case ElementReader::Stop::Syntax:
            throw HistoryError(
                QStringLiteral("the JSON is cut short or not valid near byte %1").arg(reader.error_at));
    }
    if (!reader.finished) {
        throw HistoryError(QStringLiteral("the JSON is cut short"));
    }
}

}  // namespace history
