#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Upper bounds on what Quillnest takes in from outside, so that a mistaken or hostile input ends in a
// clear message instead of exhausting memory.
namespace size_limits {

// The longest text one record may hold, in characters (code points): twenty times the longest capture
// the settings allow, far beyond any prompt a person types.
inline constexpr qsizetype MAX_RECORD_CHARS = 1'000'000;

// The largest file of records that is read whole: an import, or another device's sync snapshot.
inline constexpr qint64 MAX_RECORDS_FILE_BYTES = qint64(256) << 20;

// The largest reply taken from an AI service.
inline constexpr qint64 MAX_REPLY_BYTES = qint64(16) << 20;

// Whole mebibytes, for messages.
inline constexpr qint64 mib(qint64 bytes) {
    return bytes >> 20;
}

// A size as a message names it: whole mebibytes where it is one, else bytes.
inline QString describe(qint64 bytes) {
    return bytes % (qint64(1) << 20) == 0 ? QStringLiteral("%1 MiB").arg(mib(bytes))
                                          : QStringLiteral("%1 bytes").arg(bytes);
}

// Reads what the device holds, at most `cap` + 1 bytes (so a caller can tell "more than the cap"), in
// pieces: read(cap) would reserve the whole cap for every file, and a device without a size (a pipe,
// /dev/zero) would never end a readAll().
inline QByteArray read_at_most(QIODevice &device, qint64 cap) {
    QByteArray bytes;
    while (bytes.size() <= cap) {
        const QByteArray piece = device.read(qMin<qint64>(qint64(1) << 20, cap + 1 - bytes.size()));
        if (piece.isEmpty()) {
            break;
        }
        bytes += piece;
    }
    return bytes;
}

}  // namespace size_limits
