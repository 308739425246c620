#pragma once

#include "core/history/byte_stream.h"

#include <QByteArray>
#include <QFile>

#include <memory>
#include <optional>
#include <vector>

namespace history {

// A zip archive read from its central directory. Entry names are only ever compared, never used as
// paths. Stored and deflated entries are read; anything else is refused.
class ZipArchive {
public:
    struct Entry {
        QByteArray name;
        quint16 method = 0;
        quint32 crc = 0;
        qint64 compressed = 0;
        qint64 size = 0;
        qint64 local_offset = 0;
    };

    // Reads the directory of the open file. Throws HistoryError when it is not a zip or is damaged.
    explicit ZipArchive(QFile &file);

    // True when the file begins like a zip archive (the position is left at the start).
    static bool looks_like_zip(QFile &file);

    const std::vector<Entry> &entries() const { return entries_; }
    // The entry of that name at the top of the archive, else the least deep one whose last part it is.
    std::optional<Entry> find(const QByteArray &file_name) const;
    // The entry's expanded bytes, at most `cap` of them. Throws HistoryError for a method or header
    // it cannot read.
    std::unique_ptr<CappedStreamBuf> open(const Entry &entry, qint64 cap);

private:
    QFile &file_;
    std::vector<Entry> entries_;
};

}  // namespace history
