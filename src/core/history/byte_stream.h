#pragma once

#include <QFile>
#include <QString>

#include <array>
#include <functional>
#include <streambuf>

namespace history {

// A read-only stream buffer that gives at most `cap` bytes: past it the stream ends and exceeded() is
// true, so a huge file or a zip bomb costs no more than the cap. Subclasses fill the buffer.
class CappedStreamBuf : public std::streambuf {
public:
    explicit CappedStreamBuf(qint64 cap) : cap_(cap) {}

    bool exceeded() const { return exceeded_; }
    // Why the bytes stopped before their end (a read error, damaged data); empty when they did not.
    const QString &failure() const { return failure_; }
    qint64 delivered() const { return delivered_; }
    // Bytes taken from the file underneath (for progress).
    virtual qint64 consumed() const = 0;

protected:
    // Fills out with up to `size` bytes; 0 at the end, -1 after setting a failure.
    virtual qint64 fill(char *out, qint64 size) = 0;
    void fail(const QString &why) { failure_ = why; }
    int_type underflow() override;

private:
    std::array<char, 1 << 16> buffer_{};
    qint64 cap_;
    qint64 delivered_ = 0;
    bool exceeded_ = false;
    QString failure_;
};

// The bytes of a file from a given offset.
class FileStreamBuf : public CappedStreamBuf {
public:
    FileStreamBuf(QFile &file, qint64 cap) : CappedStreamBuf(cap), file_(file) {}
    qint64 consumed() const override { return file_.pos(); }

protected:
    qint64 fill(char *out, qint64 size) override;

private:
    QFile &file_;
};

}  // namespace history
