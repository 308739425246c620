/*
 * Builds a zip archive in memory. add appends each local header, name and data to body_ and keeps
 * an Entry with the sizes and offset. bytes then appends a central directory built from those
 * entries and the end record. The archive can be read at any time, and entries added afterwards
 * appear in the next call. Sizes and counts are written as 32- and 16-bit fields, so the archive
 * must stay within those.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <vector>

#include <zlib.h>

// Writes small zip archives for tests: stored or deflated entries, no folders of their own.
class ZipWriter {
public:
    void add(const QByteArray &name, const QByteArray &data, bool deflate = true) {
        // The checksum is taken over the uncompressed data; method 8 marks a deflated entry, 0 a
        // stored one.
        Entry entry{name, data.size(), 0, deflate ? quint16(8) : quint16(0),
                    quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())))};
        QByteArray stored = deflate ? deflated(data) : data;
        entry.compressed = stored.size();
        // The offset of this local header, which the central directory entry points back to.
        entry.offset = body_.size();
        body_ += header(0x04034b50, entry, false) + name + stored;
        entries_.push_back(entry);
    }

    // The archive; `crc_damage` flips the checksum of every entry in the central directory.
    QByteArray bytes(bool crc_damage = false) const {
        QByteArray dir;
        for (Entry entry : entries_) {
            // XOR with all ones flips every bit of the checksum in the central directory only; the
            // local headers keep the true value.
            entry.crc ^= crc_damage ? 0xffffffffu : 0u;
            dir += header(0x02014b50, entry, true) + entry.name;
        }
        // The end record has both disk numbers 0, the entry count twice, the directory size, and
        // the directory offset, which is body_'s size because the directory follows the entries
        // directly.
        QByteArray end = le32(0x06054b50) + le16(0) + le16(0) + le16(quint16(entries_.size())) +
                         le16(quint16(entries_.size())) + le32(quint32(dir.size())) +
                         le32(quint32(body_.size())) + le16(0);
        return body_ + dir + end;
    }

    bool write(const QString &path, bool crc_damage = false) const {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes(crc_damage)) >= 0;
    }

private:
    struct Entry {
        QByteArray name;
        qsizetype size = 0;
        qsizetype compressed = 0;
        quint16 method = 0;
        quint32 crc = 0;
        qsizetype offset = 0;
    };

    static QByteArray le16(quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray le32(quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    }

    static QByteArray header(quint32 signature, const Entry &e, bool central) {
        QByteArray h = le32(signature);
        if (central) {
            // The central header has one extra leading field; both kinds use 20.
            h += le16(20);
        }
        // Time and date are fixed values, so the same entries always give the same bytes.
        h += le16(20) + le16(0) + le16(e.method) + le16(0) + le16(0x21) + le32(e.crc) +
             le32(quint32(e.compressed)) + le32(quint32(e.size)) + le16(quint16(e.name.size())) + le16(0);
        if (central) {
            // Comment length, disk, and internal and external attributes are all zero, followed by
            // the offset of the entry's local header.
            h += le16(0) + le16(0) + le16(0) + le32(0) + le32(quint32(e.offset));
        }
        return h;
    }

    static QByteArray deflated(const QByteArray &data) {
        z_stream zs{};
        // Negative window bits produce raw deflate with no zlib header, and deflateBound makes the
        // buffer big enough for one Z_FINISH call to finish.
        deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), 0);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zs.avail_in = uInt(data.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(qsizetype(zs.total_out));
        deflateEnd(&zs);
        return out;
    }

    QByteArray body_;
    std::vector<Entry> entries_;
};
