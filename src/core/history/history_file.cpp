/*
 * Reads a history file into rows: a ChatGPT or Claude data export, bare or as the
 * conversations.json of a zip, or a JSON-lines or CSV list. read_history checks the file and picks
 * the format from the options or, for Auto, from the file's first sign, then hands a capped stream
 * buffer to Reading. Reading runs the element reader over that stream, collects rows into its
 * result with the chosen source and reports progress. The progress callback can cancel the read.
 * When the buffer stopped early, its reason (the cap or a read failure) is raised ahead of any
 * error the reader raised.
 */
#include "core/history/history_file.h"

#include "core/history/byte_stream.h"
#include "core/history/history_error.h"
#include "core/history/plain_reader.h"
#include "core/history/zip_reader.h"

#include <QFile>
#include <QFileInfo>

#include <istream>
#include <memory>

namespace history {

namespace {

// The source passed to the plain-list readers when the options name none.
const QString DEFAULT_PLAIN_SOURCE = QStringLiteral("Imported");

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}

// The first byte that is not white space or a byte-order mark, without taking it from the file.
char first_sign(QFile &file) {
    // peek leaves the bytes in the file, so reading still starts from the beginning. Only the
    // first 4096 bytes are looked at, and a head of nothing but white space answers 0.
    const QByteArray head = file.peek(4096);
    // A UTF-8 byte-order mark at the start is skipped.
    for (qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0; i < head.size(); ++i) {
        if (!QByteArrayView(" \t\r\n").contains(head[i])) {
            return head[i];
        }
    }
    return 0;
}

// Which service wrote an export, from its first conversation.
Format service_of(const Json &conversation) {
    // A mapping marks a ChatGPT conversation and chat_messages a Claude one; an object holding
    // both is taken for ChatGPT.
    if (conversation.is_object() && conversation.contains("mapping")) {
        return Format::ChatGPT;
    }
    if (conversation.is_object() && conversation.contains("chat_messages")) {
        return Format::Claude;
    }
    throw HistoryError(QStringLiteral("the conversations are neither a ChatGPT nor a Claude export"));
}

class Reading {
public:
    Reading(const ReadOptions &options, const ReadProgress &progress, qint64 file_size)
        : options_(options), progress_(progress), file_size_(file_size) {}

    ReadResult result;

    RowSink sink() {
        return [this](HistoryRow &&row) {
            // A source given in the options replaces the row's own source_app.
            if (!options_.source.isEmpty()) {
                row.source_app = options_.source;
            }
            result.rows.push_back(std::move(row));
        };
    }

    // Reports progress every so often; throws ReadCancelled when the user stops.
    void tick(const CappedStreamBuf &buf) {
        // The callback is asked only every 64th tick, with the bytes consumed so far and the
        // file's size; false from it cancels the read.
        if (progress_ && ++ticks_ % 64 == 0 && !progress_(buf.consumed(), file_size_)) {
            throw ReadCancelled();
        }
    }

    void conversations(CappedStreamBuf &buf, Format format) {
        std::istream in(&buf);
        Format service = format;
        const RowSink rows = sink();
        run(buf, [&] {
            for_each_element(in, options_.max_item_bytes, QStringLiteral("conversation"), [&](Json &&item) {
                // Auto is settled by the first conversation, and every later conversation is read
                // as the same service.
                if (service == Format::Auto) {
                    service = service_of(item);
                }
                if (service == Format::ChatGPT) {
                    read_chatgpt(item, result.counts, rows);
                } else {
                    read_claude(item, result.counts, rows);
                }
                tick(buf);
            });
        });
        // A file with no conversation leaves service as it was passed in, possibly Auto.
        result.format = service;
    }

    void plain(CappedStreamBuf &buf, Format format) {
        std::istream in(&buf);
        // Plain lists are handed the options' source, or DEFAULT_PLAIN_SOURCE when that is empty,
        // as their fallback.
        const QString fallback = options_.source.isEmpty() ? DEFAULT_PLAIN_SOURCE : options_.source;
        run(buf, [&] {
            if (format == Format::Csv) {
                read_csv(in, options_.max_item_bytes, fallback, result.counts, sink(), [&] { tick(buf); });
            } else {
                read_json_lines(in, options_.max_item_bytes, fallback, result.counts, sink(),
                                [&] { tick(buf); });
            }
        });
        result.format = format;
    }

private:
    // Runs a reader; a stop of the bytes underneath (the cap, a damaged zip) is the reason given,
    // ahead of what the reader made of the bytes it saw.
    void run(CappedStreamBuf &buf, const std::function<void()> &read) {
        QString reader_error;
        // Only HistoryError is caught, so ReadCancelled and any other exception go straight up.
        try {
            read();
        } catch (const HistoryError &error) {
            reader_error = error.message();
        }
        // The buffer's reason comes first, so a document cut off at the cap is reported as too
        // large rather than as whatever the reader made of the cut-off bytes.
        if (buf.exceeded()) {
            throw HistoryError(QStringLiteral("the history is larger than %1 once read, more than an export "
                                              "holds; nothing imported")
                                   .arg(megabytes(options_.max_bytes)));
        }
        if (!buf.failure().isEmpty()) {
            throw HistoryError(buf.failure());
        }
        if (!reader_error.isEmpty()) {
            throw HistoryError(reader_error);
        }
    }

    const ReadOptions &options_;
    const ReadProgress &progress_;
    qint64 file_size_;
    qint64 ticks_ = 0;
};

}  // namespace

std::optional<Format> format_from_name(const QString &name) {
    // Names are matched regardless of case and outer white space. E.g. " CSV " gives Csv, and an
    // unknown name gives nullopt.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("auto")) {
        return Format::Auto;
    }
    if (n == QLatin1String("chatgpt")) {
        return Format::ChatGPT;
    }
    if (n == QLatin1String("claude")) {
        return Format::Claude;
    }
    if (n == QLatin1String("jsonl")) {
        return Format::JsonLines;
    }
    if (n == QLatin1String("csv")) {
        return Format::Csv;
    }
    return std::nullopt;
}

QString format_name(Format format) {
    switch (format) {
        case Format::ChatGPT:
            return QStringLiteral("chatgpt");
        case Format::Claude:
            return QStringLiteral("claude");
        case Format::JsonLines:
            return QStringLiteral("jsonl");
        case Format::Csv:
            return QStringLiteral("csv");
        // Auto, and any value outside the enum, gives "auto".
        case Format::Auto:
            break;
    }
    return QStringLiteral("auto");
}

ReadResult read_history(const QString &path, const ReadOptions &options, const ReadProgress &progress) {
    const QFileInfo info(path);
    // A path that does not exist passes this test and fails at open with the system's message.
    if (info.exists() && !info.isFile()) {
        throw HistoryError(QStringLiteral("%1 is not a regular file").arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HistoryError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    // The file's own size is checked before any reading. For a zip, the same cap applies again to
    // the bytes unpacked from its entry.
    if (file.size() > options.max_bytes) {
        throw HistoryError(QStringLiteral("%1 is larger than %2, more than an export holds; nothing imported")
                               .arg(path, megabytes(options.max_bytes)));
    }
    Reading reading(options, progress, file.size());
    // A zip is always read as conversations, so asking for JSON lines or CSV with a zip is
    // refused.
    const bool plain = options.format == Format::JsonLines || options.format == Format::Csv;
    if (ZipArchive::looks_like_zip(file)) {
        if (plain) {
            throw HistoryError(QStringLiteral("a zip file holds a ChatGPT or Claude export, not a %1 list")
                                   .arg(format_name(options.format)));
        }
        ZipArchive zip(file);
        const std::optional<ZipArchive::Entry> entry = zip.find(QByteArrayLiteral("conversations.json"));
        if (!entry) {
            throw HistoryError(
                QStringLiteral("the zip file holds no conversations.json: it is not a ChatGPT "
                               "or Claude data export"));
        }
        const std::unique_ptr<CappedStreamBuf> buf = zip.open(*entry, options.max_bytes);
        reading.conversations(*buf, options.format);
        // std::move takes the result out of reading instead of copying its rows.
        return std::move(reading.result);
    }
    // The buffer reads through the same QFile; first_sign only peeks, so the first fill still
    // starts at the beginning.
    FileStreamBuf buf(file, options.max_bytes);
    Format format = options.format;
    if (format == Format::Auto) {
        const char sign = first_sign(file);
        // '[' starts an export's array of conversations, '{' a JSON-lines object, and anything
        // else is taken for CSV. E.g. a byte-order mark, two spaces and "[" stay Auto and are read
        // as conversations.
        format = sign == '[' ? Format::Auto : sign == '{' ? Format::JsonLines : Format::Csv;
        // A file of only white space or a byte-order mark gives a sign of 0 and is refused as
        // empty.
        if (sign == 0) {
            throw HistoryError(QStringLiteral("%1 is empty").arg(path));
        }
    }
    if (format == Format::JsonLines || format == Format::Csv) {
        reading.plain(buf, format);
    } else {
        reading.conversations(buf, format);
    }
    return std::move(reading.result);
}

}  // namespace history
