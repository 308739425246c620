#pragma once

#include "core/common/size_limits.h"
#include "platform/durable_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// The files of the sync folder, opened and written as a folder that other computers and cloud clients
// write too: every name in it may be a link or a pipe planted to redirect or block a pass. Nothing here
// follows a link or opens anything but a regular file, and everything created here is the owner's only.
namespace sync_files {

using durable_file::Refusal;

// One file of the folder, read whole up to the size cap of a snapshot.
struct Read {
    std::optional<QByteArray> bytes;  // none when not opened or larger than the cap
    Refusal refusal = Refusal::failed;
    durable_file::FileTime modified{};
};

// True for what another program must have put at a snapshot's name: a link or something that is not a
// file. Such a name is reported and skipped, never read, never followed.
inline bool is_planted(Refusal refusal) {
    return refusal == Refusal::link || refusal == Refusal::not_regular;
}

// Opens a regular file for reading, never through a link, without waiting on a pipe. Null when it is
// anything else or cannot be opened; `refusal` (when given) says which.
std::unique_ptr<QFile> open_regular(const QString &path, Refusal *refusal = nullptr,
                                    durable_file::FileTime *modified = nullptr);

// The bytes of one file, at most `max_bytes` (by default the largest snapshot any device writes).
Read read_capped(const QString &path, qint64 max_bytes = size_limits::MAX_RECORDS_FILE_BYTES);

// Creates the sync folder `dir` for the owner only when it is missing (never its parents). True when a
// folder stands there now.
bool make_folder(const QString &dir);

// How writing the own snapshot ended.
enum class WriteOutcome {
    written,
    disk_full,  // the disk (or the quota) is full
    failed,     // anything else: the folder refused, the file is held by another program
};

// Puts `bytes` in place as the snapshot `own`: written whole to `<own>.tmp` and flushed, the current
// snapshot copied to `<own>.bak` when it reads correctly (`reads_back` decides), then the temporary
// file renamed over `own` in one step. On failure the temporary file is gone and `own` is as it was.
WriteOutcome write_snapshot(const QString &own, const QByteArray &bytes,
                            bool (*reads_back)(const QByteArray &bytes));

// Copies the snapshot `own` over its backup through `<own>.bak.tmp`, with the snapshot's modification
// time, so the backup is always a whole copy. False when `own` is not a regular file or a step failed.
bool replace_backup(const QString &own);
bool replace_backup(const QString &own, const Read &current);

}  // namespace sync_files
