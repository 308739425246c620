/*
 * Feeds a std::istream from a source in 64 KiB pieces while counting the bytes against a cap.
 * underflow asks the subclass's fill for the next piece and ends the stream for good at the cap or
 * after a failure. FileStreamBuf's fill reads from a QFile and records a read error as the
 * failure.
 */
#include "core/history/byte_stream.h"

#include <algorithm>

namespace history {

CappedStreamBuf::int_type CappedStreamBuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // Once the stream has stopped, every later read sees the end of the stream.
    if (exceeded_ || !failure_.isEmpty()) {
        return traits_type::eof();
    }
    const qint64 room = cap_ - delivered_;
    // One byte beyond the cap tells a file of exactly the cap from a longer one.
    const qint64 want = std::min<qint64>(qint64(buffer_.size()), room + 1);
    const qint64 got = fill(buffer_.data(), want);
    if (got <= 0) {
        return traits_type::eof();
    }
    // E.g. with a cap of 100 and 100 bytes delivered, room is 0 and want is 1. Getting that one
    // byte means the source is longer than the cap, and the piece is not delivered.
    if (got > room) {
        exceeded_ = true;
        return traits_type::eof();
    }
    delivered_ += got;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

qint64 FileStreamBuf::fill(char *out, qint64 size) {
    const qint64 got = file_.read(out, size);
    if (got < 0) {
        fail(file_.errorString());
    }
    return got;
}

}  // namespace history
