/*
 * Reads the two plain prompt lists straight from a stream's buffer, one JSON Lines object or one
 * CSV record at a time, handing each prompt on as soon as it is read. Both readers keep a running
 * line number so that a HistoryError names the failing line. Each also caps every line or record
 * and falls back to the default source when a row names none.
 */
#include "core/history/plain_reader.h"

#include "core/history/history_error.h"

#include <QStringList>

namespace history {

namespace {

HistoryError line_error(qint64 line, const QString &why) {
    return HistoryError(QStringLiteral("line %1 %2").arg(line).arg(why));
}

// The next line without its line end; false at the end of the stream.
bool next_line(std::istream &in, qint64 cap, qint64 number, std::string &line) {
    line.clear();
    std::streambuf *buf = in.rdbuf();
    bool any = false;
    for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
        any = true;
        if (c == '\n') {
            break;
        }
        // Checked before each byte is added: a line of exactly cap bytes passes and one more byte
        // throws. The carriage return of a CRLF line end counts toward the cap.
        if (qint64(line.size()) >= cap) {
            throw line_error(number, QStringLiteral("is longer than %1 MB").arg(cap >> 20));
        }
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

void strip_bom(std::string &line) {
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        line.erase(0, 3);
    }
}

// One CSV record: its fields, quotes resolved; false at the end of the stream. A quoted field may
// hold line ends, so a record can span lines.
bool next_record(std::istream &in, qint64 cap, qint64 &line, QStringList &fields) {
    fields.clear();
    std::streambuf *buf = in.rdbuf();
    std::string field;
    qint64 size = 0;
    bool quoted = false;
    bool any = false;
    // line counts the lines consumed so far and is advanced here, line ends inside quotes
    // included, so later messages still name the right line.
    const qint64 first_line = line + 1;
    auto end_field = [&] {
        fields << QString::fromUtf8(field);
        field.clear();
    };
    for (int c = buf->sbumpc();; c = buf->sbumpc()) {
        if (c == std::char_traits<char>::eof()) {
            if (quoted) {
                throw line_error(first_line, QStringLiteral("opens a quoted field that never ends"));
            }
            if (any) {
                end_field();
                ++line;
            }
            return any;
        }
        any = true;
        if (++size > cap) {
            throw line_error(first_line, QStringLiteral("is longer than %1 MB").arg(cap >> 20));
        }
        if (quoted) {
            if (c == '"') {
                // Inside quotes, a doubled quote is one quote and a single one closes the quoting;
                // what follows, up to the next comma, joins the field unquoted. Example: a,"b
                // ""c""" gives the fields a and b "c".
                if (buf->sgetc() == '"') {
                    field.push_back('"');
                    buf->sbumpc();
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') {
                    ++line;
                }
                field.push_back(char(c));
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\n') {
            // Only an unquoted record end drops a carriage return; one inside quotes stays part of
            // the field.
            if (!field.empty() && field.back() == '\r') {
                field.pop_back();
            }
            end_field();
            ++line;
            return true;
        } else {
            field.push_back(char(c));
        }
    }
}

QString source_or(const QString &source, const QString &fallback) {
    const QString trimmed = source.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

}  // namespace

void read_json_lines(std::istream &in, qint64 line_cap, const QString &default_source, ReadCounts &counts,
                     const RowSink &sink, const std::function<void()> &tick) {
    std::string line;
    for (qint64 number = 1; next_line(in, line_cap, number, line); ++number) {
        if (number == 1) {
            strip_bom(line);
        }
        // Lines of only spaces or tabs are skipped yet still numbered, so messages keep the file's
        // line numbers.
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        // Without exceptions, bad JSON parses to a discarded value, which fails the object test
        // below like any other non-object line.
        const Json value = Json::parse(line, nullptr, false);
        if (!value.is_object()) {
            throw line_error(number, QStringLiteral("is not a JSON object"));
        }
        const auto text = value.find("text");
        const auto source = value.find("source");
        const QString source_name = source != value.end() && source->is_string()
                                        ? QString::fromStdString(source->get<std::string>())
                                        : QString();
        const QString name = source_or(source_name, default_source);
        // A line without a string "text" still counts and goes on with empty text. A missing
        // "time" reads as null and gives an invalid time.
        ++counts.prompts;
        sink({text != value.end() && text->is_string() ? QString::fromStdString(text->get<std::string>())
                                                       : QString(),
              time_of(value.value("time", Json())),
              name,
              {},
              name});
        if (tick) {
            tick();
        }
    }
}

void read_csv(std::istream &in, qint64 line_cap, const QString &default_source, ReadCounts &counts,
              const RowSink &sink, const std::function<void()> &tick) {
    qint64 line = 0;
    QStringList fields;
    // Only a file with no bytes fails here; a header without rows gives no prompts and no error.
    if (!next_record(in, line_cap, line, fields)) {
        throw HistoryError(QStringLiteral("the CSV file is empty"));
    }
    if (!fields.isEmpty() && fields.front().startsWith(QChar(0xFEFF))) {
        fields.front().remove(0, 1);
    }
    qsizetype text_column = -1;
    qsizetype time_column = -1;
    qsizetype source_column = -1;
    // Names match after trimming and lowercasing. A repeated name takes the later column, and
    // absent columns stay -1.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString name = fields[i].trimmed().toLower();
        if (name == QLatin1String("text")) {
            text_column = i;
        } else if (name == QLatin1String("time")) {
            time_column = i;
        } else if (name == QLatin1String("source")) {
            source_column = i;
        }
    }
    if (text_column < 0) {
        throw HistoryError(QStringLiteral("the CSV file has no \"text\" column in its first line"));
    }
    while (next_record(in, line_cap, line, fields)) {
        // A lone newline gives one empty field, and so does a record holding only an empty quoted
        // field; both are skipped.
        if (fields.size() == 1 && fields.front().isEmpty()) {
            continue;  // a blank line
        }
        auto field = [&](qsizetype column) {
            return column >= 0 && column < fields.size() ? fields[column] : QString();
        };
        const QString name = source_or(field(source_column), default_source);
        ++counts.prompts;
        // The time text goes through time_of, so Unix seconds and ISO 8601 both work, and an empty
        // field gives an invalid time.
        sink({field(text_column), time_of(Json(field(time_column).toStdString())), name, {}, name});
        if (tick) {
            tick();
        }
    }
}

}  // namespace history
