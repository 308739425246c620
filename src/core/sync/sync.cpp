#include "core/sync/sync.h"

#include "core/common/clock.h"
#include "core/common/json_file.h"
#include "core/common/sensitive.h"
#include "core/common/size_limits.h"
#include "core/common/text_utils.h"
#include "core/library/record_checks.h"
#include "core/sync/snapshot_reader.h"
#include "core/sync/snapshot_text.h"
#include "core/sync/sync_files.h"
#include "platform/durable_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path fs_path(const QString &path) {
    return QFileInfo(path).filesystemFilePath();
}

// Texts in code-point order (QString's own order is by UTF-16 unit).
bool code_point_less(const QString &a, const QString &b) {
    return text::to_u32(a) < text::to_u32(b);
}

// Keeps one version per uuid while snapshots are read one after another, so that only the winners
// stay in memory and not every device's copy of every record.
class ConflictResolver {
public:
    void add(SyncRecords &&records) {
        for (SyncRecord &r : records) {
            add(std::move(r));
        }
        records.clear();
    }

    void add(SyncRecord &&r) {
        if (!r.is_object()) {
            return;
        }
        std::string id = sync_record::uuid(r);
        if (id.empty()) {
            no_uuid_.push_back(std::move(r));
            return;
        }
        sync_record::MergeKey key = sync_record::merge_key(r);
        const auto it = by_uuid_.find(id);
        if (it == by_uuid_.end()) {
            by_uuid_.emplace(std::move(id), Candidate{std::move(key), std::move(r)});
        } else if (key > it->second.key) {
            it->second = Candidate{std::move(key), std::move(r)};
        }
    }

    // Records without a uuid first, in their order, then the rest in ascending uuid order (std::string
    // compares bytes as unsigned, which for UTF-8 is code-point order). Leaves the resolver empty.
    SyncRecords take() {
        SyncRecords out = std::move(no_uuid_);
        out.reserve(out.size() + by_uuid_.size());
        for (auto &[id, candidate] : by_uuid_) {
            out.push_back(std::move(candidate.record));
        }
        no_uuid_.clear();
        by_uuid_.clear();
        return out;
    }

private:
    struct Candidate {
        sync_record::MergeKey key;
        SyncRecord record;
    };
    SyncRecords no_uuid_;
    std::map<std::string, Candidate> by_uuid_;
};

// What identifies one version of a file's bytes.
std::string fingerprint(const QByteArray &bytes) {
    return std::to_string(bytes.size()) + ':' +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Size and modification time of a file, or empty when it cannot be read.
std::string file_stamp(const fs::path &path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
        return {};  // a link in its place is never taken for the file this device wrote
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return {};
    }
    const auto when = fs::last_write_time(path, ec);
    if (ec) {
        return {};
    }
    return std::to_string(size) + ':' + std::to_string(when.time_since_epoch().count());
}

// Notes kept with the library: a remote snapshot merged in full, and the state the own one was written in.
std::string merged_note_key(const QString &name) {
    return "merged:" + name.toStdString();
}
std::string own_note_key(const QString &name) {
    return "own:" + name.toStdString();
}

// Whether a file is larger than a pass reads (for the message: such a file reads as no value).
bool over_byte_budget(const QString &path) {
    return QFileInfo(path).size() > snapshot_reader::MAX_FILE_BYTES;
}

// Reads every other device's snapshot in `names` (sorted, the own one skipped) into `winners`: one
// file at a time, one record at a time. A file whose bytes the library already merged in full is not
// read again; a file over the per-pass bounds is skipped; a file that gives no value is read through
// its backup. Records that cannot be ordered or counted are refused before they can win.
void read_remote(SyncRecordStore &store, const QString &folder, const std::vector<QString> &names,
                 SyncResult &result, ConflictResolver &winners,
                 std::vector<std::pair<QString, std::string>> &read_in_full) {
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        sync_files::Read read = sync_files::read_capped(path, snapshot_reader::MAX_FILE_BYTES);
        if (sync_files::is_planted(read.refusal)) {
            // A link could point the pass at any file of this user, a pipe would block it for ever.
            result.not_files << name;
            continue;
        }
        std::optional<QByteArray> bytes = std::move(read.bytes);
        if (!bytes && over_byte_budget(path)) {
            result.over_budget << name;
            continue;
        }
        std::string print = bytes && !bytes->isEmpty() ? fingerprint(*bytes) : std::string();
        if (!print.empty() && store.sync_note(merged_note_key(name)) == print) {
            ++result.files;
            continue;
        }
        snapshot_reader::Survey survey = bytes ? snapshot_reader::survey(*bytes) : snapshot_reader::Survey{};
        QString read_name = name;
        if (!survey.readable) {
            print.clear();
            read_name = name + QStringLiteral(".bak");
            bytes = CloudFolderSync::read_capped(path + QStringLiteral(".bak"));
            survey = bytes ? snapshot_reader::survey(*bytes) : snapshot_reader::Survey{};
            if (!survey.readable) {
                ++result.unreadable;  // a device whose snapshot cannot be read must show, not vanish
                continue;
            }
            result.from_backup << name;
        }
        if (survey.records > snapshot_reader::MAX_FILE_RECORDS) {
            result.over_budget << read_name;
            continue;
        }
        if (!print.empty()) {
            read_in_full.emplace_back(name, std::move(print));
        }
        if (survey.records == 0) {
            continue;
        }
        ++result.files;
        snapshot_reader::for_each_record(*bytes, survey, [&](SyncRecord &&record) {
            if (record_checks::is_valid(record)) {
                winners.add(std::move(record));
            } else {
                ++result.refused;
            }
        });
    }
}

}  // namespace

CloudFolderSync::CloudFolderSync(SyncRecordStore &store, const QString &device_id, const QString &sync_dir,
                                 bool exclude_sensitive, const QString &app_version)
    : store_(store),
      device_id_(device_id.isEmpty() ? QStringLiteral("unknown") : device_id),
      sync_dir_(sync_dir),
      exclude_sensitive_(exclude_sensitive),
      app_version_(app_version) {}

QString CloudFolderSync::folder() const {
    return QDir(sync_dir_).filePath(QString::fromUtf8(SYNC_SUBDIR));
}

QString CloudFolderSync::own_snapshot_path() const {
    return QDir(folder()).filePath(device_id_ + QString::fromUtf8(SNAPSHOT_EXT));
}

bool CloudFolderSync::active() const {
    return !sync_dir_.isEmpty();
}

bool CloudFolderSync::prepare() const {
    if (!active()) {
        return false;
    }
    // Only our own folder is created, and only inside a chosen folder that still exists: a cloud drive
    // that was unmounted or a folder the user removed is never brought back empty with its parents.
    std::error_code ec;
    if (!fs::is_directory(fs_path(sync_dir_), ec)) {
        return false;
    }
    return sync_files::make_folder(folder());
}

bool CloudFolderSync::is_snapshot_file(const QString &name) {
    if (name.isEmpty()) {
        return false;
    }
    const QString lower = name.toLower();
    if (!lower.endsWith(QLatin1String(SNAPSHOT_EXT))) {
        return false;
    }
    for (const char *ext : NON_SNAPSHOT_EXTS) {
        if (lower.endsWith(QLatin1String(ext))) {
            return false;
        }
    }
    return true;
}

bool CloudFolderSync::is_sensitive(const QString &text) {
    return sensitive::is_sensitive(text);
}

std::pair<SyncRecords, int> CloudFolderSync::sanitize(SyncRecords records) const {
    if (!exclude_sensitive_) {
        return {std::move(records), 0};
    }
    SyncRecords kept;
    kept.reserve(records.size());
    int left_out = 0;
    for (SyncRecord &r : records) {
        if (leaves_out(r)) {
            ++left_out;
        } else {
            kept.push_back(std::move(r));
        }
    }
    return {std::move(kept), left_out};
}

bool CloudFolderSync::leaves_out(const SyncRecord &record) const {
    if (!exclude_sensitive_ || !record.is_object()) {
        return false;
    }
    const auto content = record.find("content");
    return content != record.end() && content->is_string() &&
           is_sensitive(QString::fromStdString(content->get_ref<const std::string &>()));
}

// The bytes of a snapshot file; none when it cannot be opened (links and anything but a regular file are
// never opened) or is larger than a pass reads.
std::optional<QByteArray> CloudFolderSync::read_capped(const QString &path) {
    return sync_files::read_capped(path, snapshot_reader::MAX_FILE_BYTES).bytes;
}

std::optional<SyncRecords> CloudFolderSync::load_file(const QString &path) {
    const std::optional<QByteArray> bytes = read_capped(path);
    return bytes ? parse_bytes(*bytes) : std::nullopt;
}

std::optional<SyncRecords> CloudFolderSync::parse_bytes(const QByteArray &bytes) {
    // Strings must be valid UTF-8, or the parse fails.
    std::optional<SyncRecord> parsed =
        SyncRecord::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed->is_discarded()) {
        return std::nullopt;
    }
    if (parsed->is_array()) {
        return std::move(parsed->get_ref<SyncRecords &>());
    }
    if (!parsed->is_object()) {
        return std::nullopt;
    }
    const auto it = parsed->find("records");
    if (it == parsed->end() || json_file::is_empty(*it)) {
        return SyncRecords{};
    }
    if (!it->is_array()) {
        return std::nullopt;
    }
    return std::move(it->get_ref<SyncRecords &>());
}

SyncRecords CloudFolderSync::read_snapshot(const QString &path) {
    return read_snapshot_or_backup(path).value_or(SyncRecords{});
}

std::optional<SyncRecords> CloudFolderSync::read_snapshot_or_backup(const QString &path) {
    if (auto records = load_file(path)) {
        return records;
    }
    return load_file(path + QStringLiteral(".bak"));
}

bool CloudFolderSync::replace_backup(const QString &own) {
    return sync_files::replace_backup(own);
}

bool CloudFolderSync::write_snapshot(const SyncRecords &records) const {
    SnapshotText text;
    for (const SyncRecord &record : records) {
        if (!text.append(record)) {
            return false;
        }
    }
    return write_snapshot_bytes(snapshot_bytes(text));
}

std::string CloudFolderSync::snapshot_bytes(const SnapshotText &text) const {
    return text.finish(SCHEMA_VERSION, app_version_, device_id_,
                       system_clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

bool CloudFolderSync::write_snapshot_bytes(const std::string &bytes) const {
    last_write_ = sync_files::WriteOutcome::failed;
    if (!prepare()) {
        return false;
    }
    const QString own = own_snapshot_path();
    if (identity_.remember_digests) {
        // Remembered before the snapshot is in place, beside the one it replaces, so that a crash between
        // the two steps never makes this device take its own snapshot for a stranger's.
        QStringList digests;
        const QStringList known = identity_.written_digests ? identity_.written_digests() : QStringList();
        if (!known.isEmpty()) {
            digests << known.last();
        }
        digests << snapshot_digest(QByteArray::fromStdString(bytes));
        identity_.remember_digests(digests);
    }

    last_write_ = sync_files::write_snapshot(own, QByteArray::fromStdString(bytes), [](const QByteArray &b) {
        return snapshot_reader::survey(b).readable;
    });
    return last_write_ == sync_files::WriteOutcome::written;
}

QString CloudFolderSync::snapshot_digest(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

bool CloudFolderSync::own_snapshot_is_foreign() const {
    if (!identity_.written_digests) {
        return false;
    }
    const QStringList known = identity_.written_digests();
    const std::optional<QByteArray> read = known.isEmpty() ? std::nullopt : read_capped(own_snapshot_path());
    if (!read) {
        return false;
    }
    const QByteArray &bytes = *read;
    if (known.contains(snapshot_digest(bytes))) {
        return false;
    }
    // A damaged file is no proof of another writer: the write protocol replaces it as usual.
    return snapshot_reader::survey(bytes).readable;
}

std::optional<qsizetype> CloudFolderSync::last_pushed_count() const {
    const QString own = own_snapshot_path();
    for (const QString &path : {own, QString(own + QStringLiteral(".bak"))}) {
        const std::optional<QByteArray> bytes = read_capped(path);
        const snapshot_reader::Survey survey =
            bytes ? snapshot_reader::survey(*bytes) : snapshot_reader::Survey{};
        if (survey.readable) {
            return qsizetype(survey.records);
        }
    }
    return std::nullopt;
}

SyncRecords CloudFolderSync::resolve_conflicts(SyncRecords records) {
    ConflictResolver resolver;
    resolver.add(std::move(records));
    return resolver.take();
}

SyncResult CloudFolderSync::sync() {
    SyncResult result;
    if (!active()) {
        result.msg = QStringLiteral("未设置同步目录");
        return result;
    }
    std::error_code ec;
    if (!fs::is_directory(fs_path(sync_dir_), ec)) {
        result.msg = QStringLiteral("同步目录不存在: ") + sync_dir_;
        return result;
    }
    if (!prepare()) {
        result.msg = QStringLiteral("无法创建同步目录（检查权限）");
        return result;
    }

    if (store_.read_only()) {
        // Merges could not be kept, nor the notes that spare the next pass work: say so, even when
        // nothing would have needed merging this time.
        result.msg = QStringLiteral("写入本地数据失败: 本地数据库是只读的（检查数据文件和所在文件夹的权限）");
        return result;
    }

    if (own_snapshot_is_foreign()) {
        // Two computers share this device id (a copied profile) and overwrite one snapshot in turn. This
        // one moves to a new id; the other's snapshot is then merged like any other device's.
        const QString renewed = identity_.renew_device_id ? identity_.renew_device_id() : QString();
        if (renewed.isEmpty()) {
            result.msg =
                QStringLiteral("另一台电脑正在使用本机的设备 ID %1，且无法保存新的设备 ID，同步已停止")
                    .arg(device_id_);
            return result;
        }
        result.new_device_id = renewed;
        device_id_ = renewed;
    }

    std::vector<QString> names;
    {
        fs::directory_iterator it(fs_path(folder()), ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            QString name = QFileInfo(it->path()).fileName();
            if (is_snapshot_file(name)) {
                names.push_back(std::move(name));
            }
        }
        if (ec) {
            result.msg = QStringLiteral("读取同步目录失败: ") + QString::fromStdString(ec.message());
            return result;
        }
    }
    std::sort(names.begin(), names.end(), code_point_less);

    const QString own_name = device_id_ + QString::fromUtf8(SNAPSHOT_EXT);
    names.erase(std::remove(names.begin(), names.end(), own_name), names.end());
    // Snapshots are folded in one at a time: only the winning version of each record stays in memory.
    ConflictResolver resolver;
    std::vector<std::pair<QString, std::string>> read_in_full;
    read_remote(store_, folder(), names, result, resolver, read_in_full);

    bool merged = true;
    {
        const SyncRecords settled = resolver.take();
        std::vector<MergeOutcome> outcomes;
        try {
            outcomes = store_.upsert_sync_records(settled);
        } catch (const std::exception &e) {
            // Nothing was merged (another program holds the library, or it is read-only or full): the
            // own snapshot is not written either, so the next pass starts from the same state.
            result.msg = QStringLiteral("写入本地数据失败: ") + QString::fromUtf8(e.what());
            return result;
        }
        for (const MergeOutcome outcome : outcomes) {
            switch (outcome) {
                case MergeOutcome::Added:
                    ++result.added;
                    break;
                case MergeOutcome::Updated:
                    ++result.updated;
                    break;
                case MergeOutcome::Kept:
                    ++result.kept;
                    break;
                case MergeOutcome::Bad:
                    break;
            }
        }
        // Every record Bad is how a store reports a merge that did not stay: read those files again.
        merged = settled.empty() || std::any_of(outcomes.begin(), outcomes.end(),
                                                [](MergeOutcome o) { return o != MergeOutcome::Bad; });
    }
    if (merged) {
        for (const auto &[name, print] : read_in_full) {
            store_.set_sync_note(merged_note_key(name), print);
        }
    }

    // Nothing changed in the library since the own snapshot was written, and the file is as written:
    // writing it again would give the same records. The note ends with the counts of that write.
    const QString own = own_snapshot_path();
    const auto own_state = [&] {
        const std::string version = store_.library_version();
        const std::string stamp = file_stamp(fs_path(own));
        if (version.empty() || stamp.empty()) {
            return std::string();
        }
        return version + '|' + stamp + '|' + (exclude_sensitive_ ? "1" : "0") + '|' +
               app_version_.toStdString() + '|';
    };
    {
        const std::string note = store_.sync_note(own_note_key(own_name));
        const std::string state = note.empty() ? std::string() : own_state();
        int pushed = 0;
        int skipped = 0;
        if (!state.empty() && note.size() > state.size() && note.compare(0, state.size(), state) == 0 &&
            std::sscanf(note.c_str() + state.size(), "%d|%d", &pushed, &skipped) == 2) {
            result.skipped = skipped;
            return finish(result, pushed);
        }
    }

    // The library's rows go straight into the snapshot's text, one at a time.
    SnapshotText upload;
    int skipped = 0;
    bool fits = true;
    try {
        store_.for_each_record_for_sync([&](SyncRecord &&record) {
            if (leaves_out(record)) {
                ++skipped;
                return true;
            }
            fits = upload.append(record);
            return fits;
        });
    } catch (const std::exception &e) {
        result.msg = QStringLiteral("读取本地数据失败: ") + QString::fromUtf8(e.what());
        return result;
    } catch (...) {
        result.msg = QStringLiteral("读取本地数据失败: ") + QStringLiteral("unknown error");
        return result;
    }
    result.skipped = skipped;
    if (!fits) {
        // A snapshot no peer would read is not written: the last one stays for them, and the user hears
        // why this device's changes no longer travel.
        result.msg = QStringLiteral("本机的记录超过同步文件的上限（%1 条或 %2），同步文件未更新")
                         .arg(snapshot_reader::MAX_FILE_RECORDS)
                         .arg(size_limits::describe(snapshot_reader::MAX_FILE_BYTES)) +
                     file_notes(result);
        return result;
    }
    const int count = int(upload.count());
    if (!write_snapshot_bytes(snapshot_bytes(upload))) {
        result.msg = (last_write_ == sync_files::WriteOutcome::disk_full
                          ? QStringLiteral("写入同步文件失败：磁盘空间已满（释放空间后再同步）")
                          : QStringLiteral("写入同步文件失败（网盘忙或被占用？）")) +
                     file_notes(result);
        return result;
    }
    if (const std::string state = own_state(); !state.empty()) {
        store_.set_sync_note(own_note_key(own_name),
                             state + std::to_string(count) + '|' + std::to_string(skipped));
    }
    return finish(result, count);
}

SyncResult CloudFolderSync::finish(SyncResult result, int pushed) {
    result.pushed = pushed;
    result.ok = true;
    result.msg = QStringLiteral("新增 %1，更新 %2，上传 %3 条")
                     .arg(result.added)
                     .arg(result.updated)
                     .arg(result.pushed);
    if (result.skipped > 0) {
        result.msg += QStringLiteral("（%1 条含敏感内容未上传）").arg(result.skipped);
    }
    if (!result.new_device_id.isEmpty()) {
        result.msg +=
            QStringLiteral("（另一台电脑也在使用同一设备 ID，本机已改用新 ID %1）").arg(result.new_device_id);
    }
    result.msg += file_notes(result);
    return result;
}

QString CloudFolderSync::file_notes(const SyncResult &result) {
    QString notes;
    if (result.unreadable > 0) {
        notes += QStringLiteral("（%1 个同步文件无法读取）").arg(result.unreadable);
    }
    if (!result.not_files.isEmpty()) {
        notes += QStringLiteral("（已跳过不是普通文件的同步文件: %1）")
                     .arg(result.not_files.join(QStringLiteral(", ")));
    }
    for (const QString &name : result.from_backup) {
        notes += QStringLiteral("（%1 无法读取，已改用其备份 %1.bak）").arg(name);
    }
    for (const QString &name : result.over_budget) {
        notes += QStringLiteral("（%1 超过单个同步文件的上限（%2 条或 %3），已跳过）")
                     .arg(name)
                     .arg(snapshot_reader::MAX_FILE_RECORDS)
                     .arg(size_limits::describe(snapshot_reader::MAX_FILE_BYTES));
    }
    if (result.refused > 0) {
        notes += QStringLiteral("（%1 条记录的时间或字数不可能，已忽略）").arg(result.refused);
    }
    return notes;
}
