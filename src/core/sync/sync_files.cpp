#include "core/sync/sync_files.h"

#include "core/common/size_limits.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace sync_files {

namespace {

std::filesystem::path fs_path(const QString &path) {
    return QFileInfo(path).filesystemFilePath();
}

}  // namespace

std::unique_ptr<QFile> open_regular(const QString &path, Refusal *refusal, durable_file::FileTime *modified) {
    durable_file::Opened opened = durable_file::open_regular(fs_path(path));
    if (refusal != nullptr) {
        *refusal = opened.refusal;
    }
    if (opened.refusal != Refusal::none) {
        return nullptr;
    }
    if (modified != nullptr) {
        *modified = opened.modified;
    }
    const int fd = durable_file::to_descriptor(opened.handle);
    auto file = std::make_unique<QFile>(path);
    if (fd < 0 || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (refusal != nullptr) {
            *refusal = Refusal::failed;
        }
        return nullptr;
    }
    return file;
}

Read read_capped(const QString &path, qint64 max_bytes) {
    Read out;
    const std::unique_ptr<QFile> file = open_regular(path, &out.refusal, &out.modified);
    if (!file || file->size() > max_bytes) {
        return out;  // a file known to be too large: not a byte of it is read
    }
    QByteArray bytes = size_limits::read_at_most(*file, max_bytes);
    if (bytes.size() <= max_bytes) {
        out.bytes = std::move(bytes);
    }
    return out;
}

bool make_folder(const QString &dir) {
    const std::filesystem::path path = fs_path(dir);
    durable_file::create_folder(path);
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
}

bool replace_backup(const QString &own) {
    return replace_backup(own, read_capped(own));
}

bool replace_backup(const QString &own, const Read &current) {
    // Copied under a temporary name and renamed over the backup in one step, so a process killed during
    // the copy leaves the old backup whole, never half a new one.
    if (!current.bytes) {
        return false;
    }
    const std::filesystem::path part = fs_path(own + QStringLiteral(".bak.tmp"));
    const QByteArray &bytes = *current.bytes;
    if (durable_file::write_synced(part, std::string_view(bytes.constData(), size_t(bytes.size())),
                                   &current.modified) &&
        durable_file::replace(part, fs_path(own + QStringLiteral(".bak")))) {
        return true;
    }
    durable_file::remove_name(part);
    return false;
}

WriteOutcome write_snapshot(const QString &own, const QByteArray &bytes,
                            bool (*reads_back)(const QByteArray &bytes)) {
    const std::filesystem::path tmp = fs_path(own + QStringLiteral(".tmp"));
    if (durable_file::write_synced(tmp, std::string_view(bytes.constData(), size_t(bytes.size())))) {
        // Only a snapshot that reads correctly becomes the backup, so the backup is always a good one.
        const Read current = read_capped(own);
        if (current.bytes && reads_back(*current.bytes)) {
            replace_backup(own, current);
        }
        // Never delete-then-write: a cloud client that saw the snapshot missing for a moment would pass
        // the deletion on to every other device. A link at the snapshot's name is replaced, not followed.
        if (durable_file::replace(tmp, fs_path(own))) {
            return WriteOutcome::written;
        }
    }
    const int error = durable_file::last_error();
    durable_file::remove_name(tmp);
    return durable_file::is_disk_full(error) ? WriteOutcome::disk_full : WriteOutcome::failed;
}

}  // namespace sync_files
