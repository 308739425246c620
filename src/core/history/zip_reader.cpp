/*
 * Reads a ZIP archive's central directory from the end of the file, then streams one entry's
 * bytes, inflating Deflate data with zlib and checking its CRC-32 at the end. The constructor
 * finds the end record and lists each entry's method, sizes, checksum and local header offset.
 * find picks an entry by name. open reads that entry's local header to locate its data and returns
 * an EntryStreamBuf that reads from the same QFile.
 */
#include "core/history/zip_reader.h"

#include "core/history/history_error.h"

#include <QtEndian>

#include <algorithm>

#include <zlib.h>

namespace history {

namespace {

constexpr quint32 END_SIGNATURE = 0x06054b50;
constexpr quint32 ENTRY_SIGNATURE = 0x02014b50;
constexpr quint32 LOCAL_SIGNATURE = 0x04034b50;
// The end record is 22 bytes followed by a comment of at most 0xffff bytes, so it lies within the
// file's last 65557 bytes.
constexpr qint64 END_SIZE = 22;
constexpr qint64 MAX_COMMENT = 0xffff;
constexpr int MAX_ENTRIES = 200000;
constexpr quint16 STORED = 0;
constexpr quint16 DEFLATED = 8;

quint16 u16(const char *p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char *p) {
    return qFromLittleEndian<quint32>(p);
}

HistoryError damaged() {
    return HistoryError(QStringLiteral("the zip file is damaged or incomplete"));
}

// An entry's bytes as they are stored, checked against its CRC-32 at the end.
class EntryStreamBuf : public CappedStreamBuf {
public:
    EntryStreamBuf(QFile &file, const ZipArchive::Entry &entry, qint64 data_offset, qint64 cap)
        : CappedStreamBuf(cap), file_(file), entry_(entry), offset_(data_offset) {
        if (entry_.method == DEFLATED) {
            // Negative window bits select raw Deflate without a zlib header, which is how ZIP
            // stores it. inflating_ lets the destructor end the stream only after a successful
            // init.
            if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) {
                throw HistoryError(QStringLiteral("cannot start decompressing the zip file"));
            }
            inflating_ = true;
        }
    }
    ~EntryStreamBuf() override {
        if (inflating_) {
            inflateEnd(&zs_);
        }
    }
    EntryStreamBuf(const EntryStreamBuf &) = delete;
    EntryStreamBuf &operator=(const EntryStreamBuf &) = delete;

    // Compressed bytes taken from the file, not expanded output.
    qint64 consumed() const override { return read_; }

protected:
    qint64 fill(char *out, qint64 size) override {
        const qint64 got = entry_.method == STORED ? read_raw(out, size) : inflate_into(out, size);
        // The checksum covers the expanded bytes and is compared only when the entry runs out, so
        // damage is reported at the end of the entry.
        if (got > 0) {
            crc_ = crc32(crc_, reinterpret_cast<const Bytef *>(out), uInt(got));
        } else if (got == 0 && crc_ != entry_.crc) {
            fail(QStringLiteral("the zip file is damaged (a checksum does not match)"));
            return -1;
        }
        return got;
    }

private:
    qint64 read_raw(char *out, qint64 size) {
        const qint64 want = std::min(size, entry_.compressed - read_);
        if (want <= 0) {
            return 0;
        }
        // Seeks on every call because the QFile is shared, so a read elsewhere between calls
        // cannot shift this entry's position.
        if (!file_.seek(offset_ + read_)) {
            fail(file_.errorString());
            return -1;
        }
        const qint64 got = file_.read(out, want);
        if (got <= 0) {
            fail(QStringLiteral("the zip file ends early"));
            return -1;
        }
        read_ += got;
        return got;
    }

    qint64 inflate_into(char *out, qint64 size) {
        zs_.next_out = reinterpret_cast<Bytef *>(out);
        zs_.avail_out = uInt(size);
        // Loops until some output exists or the stream has ended, since returning 0 means the
        // entry is over.
        while (zs_.avail_out == uInt(size) && !ended_) {
            if (zs_.avail_in == 0) {
                const qint64 got = read_raw(input_.data(), qint64(input_.size()));
                if (got < 0) {
                    return -1;
                }
                zs_.next_in = reinterpret_cast<Bytef *>(input_.data());
                zs_.avail_in = uInt(got);
            }
            // Any status other than OK or end fails, including the buffer error zlib gives when it
            // cannot progress. Spent input with every compressed byte read and still no output
            // fails too.
            const int status = inflate(&zs_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status != Z_OK ||
                       (zs_.avail_in == 0 && read_ >= entry_.compressed && zs_.avail_out == uInt(size))) {
                fail(QStringLiteral("the zip file is damaged (its compressed data cannot be read)"));
                return -1;
            }
        }
        // After the end marker the next call returns 0, and that is when fill compares the CRC.
        return size - qint64(zs_.avail_out);
    }

    QFile &file_;
    ZipArchive::Entry entry_;
    qint64 offset_;
    qint64 read_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    z_stream zs_{};
    bool inflating_ = false;
    bool ended_ = false;
    std::array<char, 1 << 16> input_{};
};

}  // namespace

bool ZipArchive::looks_like_zip(QFile &file) {
    const QByteArray head = file.peek(4);
    return head.size() == 4 && u32(head.constData()) == LOCAL_SIGNATURE;
}

ZipArchive::ZipArchive(QFile &file) : file_(file) {
    const qint64 size = file.size();
    const qint64 tail_size = std::min(size, END_SIZE + MAX_COMMENT);
    if (tail_size < END_SIZE || !file.seek(size - tail_size)) {
        throw damaged();
    }
    const QByteArray tail = file.read(tail_size);
    qint64 end = -1;
    // Searched backward from the last offset where 22 bytes fit, so the candidate nearest the end
    // wins. For a 100-byte file the search starts at offset 78.
    for (qint64 i = tail.size() - END_SIZE; i >= 0; --i) {
        if (u32(tail.constData() + i) == END_SIGNATURE) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        throw damaged();
    }
    const char *e = tail.constData() + end;
    const int count = u16(e + 10);
    const qint64 dir_size = u32(e + 12);
    const qint64 dir_offset = u32(e + 16);
    if (count == 0xffff || dir_offset == 0xffffffff) {
        throw HistoryError(QStringLiteral("the zip file uses the 64-bit layout, which is not read here"));
    }
    if (dir_offset + dir_size > size || count > MAX_ENTRIES || !file.seek(dir_offset)) {
        throw damaged();
    }
    const QByteArray dir = file.read(dir_size);
    if (dir.size() != dir_size) {
        throw damaged();
    }
    qint64 at = 0;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > dir.size() || u32(dir.constData() + at) != ENTRY_SIGNATURE) {
            throw damaged();
        }
        const char *p = dir.constData() + at;
        Entry entry;
        entry.method = u16(p + 10);
        entry.crc = u32(p + 16);
        entry.compressed = u32(p + 20);
        entry.size = u32(p + 24);
        const int name_length = u16(p + 28);
        const int extra_length = u16(p + 30);
        const int comment_length = u16(p + 32);
        entry.local_offset = u32(p + 42);
        // Only the name is bounds-checked here. The extra field and comment are skipped by their
        // lengths, and an overrun is caught by the next entry's size check.
        if (at + 46 + name_length > dir.size()) {
            throw damaged();
        }
        entry.name = dir.mid(at + 46, name_length);
        entries_.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
}

std::optional<ZipArchive::Entry> ZipArchive::find(const QByteArray &file_name) const {
    std::optional<Entry> best;
    qsizetype best_depth = 0;
    for (const Entry &entry : entries_) {
        // Matches the exact name or any path ending in a slash and the name. The entry with the
        // fewest slashes wins, and on a tie the first in directory order, so conversations.json
        // beats export/conversations.json.
        const bool match = entry.name == file_name || entry.name.endsWith(QByteArray('/' + file_name));
        const qsizetype depth = entry.name.count('/');
        if (match && (!best || depth < best_depth)) {
            best = entry;
            best_depth = depth;
        }
    }
    return best;
}

std::unique_ptr<CappedStreamBuf> ZipArchive::open(const Entry &entry, qint64 cap) {
    if (entry.method != STORED && entry.method != DEFLATED) {
        throw HistoryError(QStringLiteral("the zip file compresses %1 in a way that is not read here")
                               .arg(QString::fromUtf8(entry.name)));
    }
    char local[30];
    if (!file_.seek(entry.local_offset) || file_.read(local, 30) != 30 || u32(local) != LOCAL_SIGNATURE) {
        throw damaged();
    }
    // The data follows the 30-byte local header, its name and its extra field. The local lengths
    // at offsets 26 and 28 are read because they may differ from the directory's.
    const qint64 data = entry.local_offset + 30 + u16(local + 26) + u16(local + 28);
    if (data + entry.compressed > file_.size()) {
        throw damaged();
    }
    return std::make_unique<EntryStreamBuf>(file_, entry, data, cap);
}

}  // namespace history
