#include "core/sync/sync.h"

#include "core/common/json_file.h"
#include "core/common/text_utils.h"
#include "platform/durable_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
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

// The six patterns of content that never leaves this device. Digits and white space in the Unicode
// sense, so full-width digits count.
const std::vector<QRegularExpression> &sensitive_patterns() {
    static const std::vector<QRegularExpression> patterns = [] {
        const auto uni = QRegularExpression::UseUnicodePropertiesOption;
        std::vector<QRegularExpression> p{
            QRegularExpression(QStringLiteral("sk-[A-Za-z0-9_\\-]{16,}"), uni),
            QRegularExpression(QStringLiteral("gh[pousr]_[A-Za-z0-9]{20,}"), uni),
            QRegularExpression(QStringLiteral("Bearer\\s+[A-Za-z0-9._\\-]{8,}"), uni),
            QRegularExpression(QStringLiteral("-----BEGIN (?:[A-Z]+ )*PRIVATE KEY-----"), uni),
            QRegularExpression(QStringLiteral("(?:password|passwd|pwd|密码)\\s*[:：]\\s*\\S"),
                               uni | QRegularExpression::CaseInsensitiveOption),
            QRegularExpression(QStringLiteral("(?<!\\d)\\d{13,19}(?!\\d)"), uni),
        };
        for (QRegularExpression &re : p) {
            re.optimize();
        }
        return p;
    }();
    return patterns;
}

// A value that reads as "no records" in a snapshot object: missing, null, false, 0 or empty.
bool is_empty_value(const SyncRecord &v) {
    if (v.is_null()) {
        return true;
    }
    if (v.is_boolean()) {
        return !v.get<bool>();
    }
    if (v.is_number()) {
        return v.get<double>() == 0.0;
    }
    if (v.is_string() || v.is_array() || v.is_object()) {
        return v.empty() || (v.is_string() && v.get_ref<const std::string &>().empty());
    }
    return false;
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
    std::error_code ec;
    const fs::path dir = fs_path(folder());
    fs::create_directories(dir, ec);
    return !ec && fs::is_directory(dir, ec);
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
    if (text.isEmpty()) {
        return false;
    }
    for (const QRegularExpression &re : sensitive_patterns()) {
        if (re.match(text).hasMatch()) {
            return true;
        }
    }
    return false;
}

std::pair<SyncRecords, int> CloudFolderSync::sanitize(SyncRecords records) const {
    if (!exclude_sensitive_) {
        return {std::move(records), 0};
    }
    SyncRecords kept;
    kept.reserve(records.size());
    int left_out = 0;
    for (SyncRecord &r : records) {
        const auto content = r.is_object() ? r.find("content") : r.end();
        if (r.is_object() && content != r.end() && content->is_string() &&
            is_sensitive(QString::fromStdString(content->get_ref<const std::string &>()))) {
            ++left_out;
        } else {
            kept.push_back(std::move(r));
        }
    }
    return {std::move(kept), left_out};
}

std::optional<SyncRecords> CloudFolderSync::_load(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return _parse(file.readAll());
}

std::optional<SyncRecords> CloudFolderSync::_parse(const QByteArray &bytes) {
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
    if (it == parsed->end() || is_empty_value(*it)) {
        return SyncRecords{};
    }
    if (!it->is_array()) {
        return std::nullopt;
    }
    return std::move(it->get_ref<SyncRecords &>());
}

SyncRecords CloudFolderSync::_read_snapshot(const QString &path) {
    if (auto records = _load(path)) {
        return std::move(*records);
    }
    if (auto records = _load(path + QStringLiteral(".bak"))) {
        return std::move(*records);
    }
    return {};
}

bool CloudFolderSync::_write_snapshot(SyncRecords records) const {
    if (!prepare()) {
        return false;
    }
    const QString own = own_snapshot_path();
    const fs::path own_path = fs_path(own);
    const fs::path tmp_path = fs_path(own + QStringLiteral(".tmp"));
    const fs::path bak_path = fs_path(own + QStringLiteral(".bak"));

    SyncRecord snapshot = SyncRecord::object();
    snapshot["schema"] = SCHEMA_VERSION;
    snapshot["app_version"] = app_version_.toStdString();
    snapshot["device_id"] = device_id_.toStdString();
    snapshot["written_at"] =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    snapshot["count"] = records.size();
    snapshot["records"] = std::move(records);
    const std::string bytes = json_file::dump(snapshot, -1);

    std::error_code ec;
    if (durable_file::write_synced(tmp_path, bytes)) {
        // Only a snapshot that reads correctly becomes the backup, so the backup is always a good one.
        if (_load(own).has_value()) {
            std::error_code copy_ec;
            if (fs::copy_file(own_path, bak_path, fs::copy_options::overwrite_existing, copy_ec)) {
                const auto when = fs::last_write_time(own_path, copy_ec);
                if (!copy_ec) {
                    fs::last_write_time(bak_path, when, copy_ec);
                }
            }
        }
        // Never delete-then-write: a cloud client that saw the snapshot missing for a moment would pass
        // the deletion on to every other device.
        if (durable_file::replace(tmp_path, own_path)) {
            return true;
        }
    }
    fs::remove(tmp_path, ec);
    return false;
}

std::optional<qsizetype> CloudFolderSync::last_pushed_count() const {
    const QString own = own_snapshot_path();
    if (auto records = _load(own)) {
        return qsizetype(records->size());
    }
    if (auto records = _load(own + QStringLiteral(".bak"))) {
        return qsizetype(records->size());
    }
    return std::nullopt;
}

SyncRecords CloudFolderSync::_resolve_conflicts(SyncRecords records) {
    SyncRecords out;
    struct Candidate {
        MergeKey key;
        SyncRecord *record;
    };
    // Ascending uuid order; std::string compares bytes as unsigned, which for UTF-8 is code-point order.
    std::map<std::string, Candidate> by_uuid;
    for (SyncRecord &r : records) {
        if (!r.is_object()) {
            continue;
        }
        std::string id = sync_record::uuid(r);
        if (id.empty()) {
            out.push_back(std::move(r));
            continue;
        }
        MergeKey key = _merge_key(r);
        const auto it = by_uuid.find(id);
        if (it == by_uuid.end()) {
            by_uuid.emplace(std::move(id), Candidate{std::move(key), &r});
        } else if (key > it->second.key) {
            it->second = Candidate{std::move(key), &r};
        }
    }
    out.reserve(out.size() + by_uuid.size());
    for (auto &[id, candidate] : by_uuid) {
        out.push_back(std::move(*candidate.record));
    }
    return out;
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
    SyncRecords incoming;
    for (const QString &name : names) {
        if (name == own_name) {
            continue;
        }
        SyncRecords records = _read_snapshot(QDir(folder()).filePath(name));
        if (records.empty()) {
            continue;
        }
        ++result.files;
        incoming.insert(incoming.end(), std::make_move_iterator(records.begin()),
                        std::make_move_iterator(records.end()));
    }

    const SyncRecords settled = _resolve_conflicts(std::move(incoming));
    for (const MergeOutcome outcome : store_.upsert_sync_records(settled)) {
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

    SyncRecords exported;
    try {
        exported = store_.all_records_for_sync();
    } catch (const std::exception &e) {
        result.msg = QStringLiteral("读取本地数据失败: ") + QString::fromUtf8(e.what());
        return result;
    } catch (...) {
        result.msg = QStringLiteral("读取本地数据失败: ") + QStringLiteral("unknown error");
        return result;
    }
    auto [upload, skipped] = sanitize(std::move(exported));
    result.skipped = skipped;
    const int count = int(upload.size());
    if (!_write_snapshot(std::move(upload))) {
        result.msg = QStringLiteral("写入同步文件失败（网盘忙或被占用？）");
        return result;
    }
    result.pushed = count;
    result.ok = true;
    result.msg = QStringLiteral("新增 %1，更新 %2，上传 %3 条")
                     .arg(result.added)
                     .arg(result.updated)
                     .arg(result.pushed);
    if (result.skipped > 0) {
        result.msg += QStringLiteral("（%1 条含敏感内容未上传）").arg(result.skipped);
    }
    return result;
}
