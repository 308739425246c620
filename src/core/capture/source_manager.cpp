#include "core/capture/source_manager.h"

#include "core/common/app_paths.h"
#include "core/common/clock.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {

const QString EXE = QStringLiteral(".exe");
// The user's additions to the never-captured table; written only when there are some.
constexpr const char *EXCLUDED_KEY = "custom_excluded";

// A Linux image name carries no extension; it is also looked up as if it ended in ".exe".
QString exe_form(const QString &process) {
    if (process.isEmpty() || process.contains(QLatin1Char('.'))) {
        return {};
    }
    return process + EXE;
}

bool in_table(const sources::NameTable &table, const QString &process) {
    if (!sources::lookup(table, process).isNull()) {
        return true;
    }
    const QString alt = exe_form(process);
    return !alt.isEmpty() && !sources::lookup(table, alt).isNull();
}

QString table_name(const sources::NameTable &table, const QString &process) {
    QString name = sources::lookup(table, process);
    if (name.isNull()) {
        const QString alt = exe_form(process);
        if (!alt.isEmpty()) {
            name = sources::lookup(table, alt);
        }
    }
    return name;
}

QString normalized(const QString &process) {
    return text::trimmed(process).toLower();
}

QString json_string(const json_file::Json &object, const char *key) {
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

bool has_key(const json_file::Json &object, const char *key) {
    return object.is_object() && object.find(key) != object.end();
}

// Each letter that starts a run of letters in upper case, the other letters in lower case.
QString title_case(const QString &s) {
    std::u32string chars = text::to_u32(s);
    bool in_letters = false;
    for (char32_t &c : chars) {
        if (QChar::isLetter(c)) {
            c = in_letters ? QChar::toLower(c) : QChar::toUpper(c);
            in_letters = true;
        } else {
            in_letters = false;
        }
    }
    return text::from_u32(chars);
}

// The page part of a browser title: for " - " the piece before the last one (the browser names itself
// last), for the other separators the last piece; at most 24 characters.
QString title_piece(const QString &title) {
    QString piece = text::trimmed(title);
    const QString separators[] = {QStringLiteral(" - "), QStringLiteral(" — "), QStringLiteral(" | ")};
    for (const QString &sep : separators) {
        if (piece.contains(sep)) {
            const QStringList parts = piece.split(sep);
            piece = sep == separators[0] ? parts.at(parts.size() - 2) : parts.last();
            break;
        }
    }
    return text::left(text::trimmed(piece), 24);
}

}  // namespace

SourceManager::SourceManager(const QString &settings_file, const QString &legacy_file)
    : settings_file_(settings_file.isEmpty() ? app_paths::app_data_file(FILE_NAME) : settings_file) {
    migrate_legacy(legacy_file.isEmpty() ? version::resource_path(FILE_NAME) : legacy_file);
    load_settings();
}

// ---- file ---------------------------------------------------------------------------------------------

void SourceManager::migrate_legacy(const QString &legacy_file) const {
    if (QFileInfo::exists(settings_file_) || !QFileInfo(legacy_file).isFile()) {
        return;
    }
    QDir().mkpath(QFileInfo(settings_file_).absolutePath());
    if (!QFile::copy(legacy_file, settings_file_)) {
        return;
    }
    const QFileInfo source(legacy_file);
    QFile target(settings_file_);
    if (target.open(QIODevice::ReadWrite)) {
        target.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        target.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
}

void SourceManager::load_settings() {
    std::unique_lock lock(mutex_);
    ai_apps_ = sources::DEFAULT_AI_APPS();
    browser_patterns_ = sources::BROWSER_AI_PATTERNS();
    custom_sources_.clear();
    custom_excluded_.clear();
    if (QFileInfo::exists(settings_file_)) {
        try {
            load_file_locked();
        } catch (const std::exception &e) {
            // What was loaded before the failure stays in force.
            qWarning().noquote() << QStringLiteral("[SourceManager] 加载配置失败: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    browser_patterns_lower_.clear();
    for (const QString &pattern : browser_patterns_) {
        browser_patterns_lower_.push_back(pattern.toLower());
    }
}

void SourceManager::load_file_locked() {
    const std::optional<json_file::Json> file = json_file::read(settings_file_);
    if (!file || !file->is_object()) {
        throw std::runtime_error("not a JSON object: " + settings_file_.toStdString());
    }
    if (const auto it = file->find("custom_sources"); it != file->end()) {
        if (!it->is_array()) {
            throw std::runtime_error("custom_sources is not a list");
        }
        custom_sources_.assign(it->begin(), it->end());
    }
    for (const json_file::Json &source : custom_sources_) {
        if (!source.is_object()) {
            throw std::runtime_error("a custom source is not an object");
        }
        if (json_string(source, "type") != QLatin1String("exe")) {
            continue;
        }
        if (!has_key(source, "process_name")) {
            throw std::runtime_error("'process_name'");
        }
        const QString process = json_string(source, "process_name");
        const bool known = std::any_of(ai_apps_.begin(), ai_apps_.end(),
                                       [&process](const auto &entry) { return entry.first == process; });
        if (!known) {
            ai_apps_.emplace_back(
                process, has_key(source, "display_name") ? json_string(source, "display_name") : process);
        }
    }
    if (const auto it = file->find("custom_web_patterns"); it != file->end() && it->is_array()) {
        for (const json_file::Json &pattern : *it) {
            if (pattern.is_string()) {
                browser_patterns_.push_back(QString::fromStdString(pattern.get<std::string>()));
            }
        }
    }
    if (const auto it = file->find(EXCLUDED_KEY); it != file->end() && it->is_array()) {
        for (const json_file::Json &name : *it) {
            const QString process =
                name.is_string() ? normalized(QString::fromStdString(name.get<std::string>())) : QString();
            if (!process.isEmpty() && std::find(custom_excluded_.begin(), custom_excluded_.end(), process) ==
                                          custom_excluded_.end()) {
                custom_excluded_.push_back(process);
            }
        }
    }
}

QString SourceManager::iso_now() {
    const QDateTime now = system_clock().now();
    QString out = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    if (ms != 0) {
        out += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    }
    return out;
}

bool SourceManager::save_locked() const {
    json_file::Json root = json_file::Json::object();
    root["custom_sources"] = json_file::Json::array();
    for (const json_file::Json &source : custom_sources_) {
        root["custom_sources"].push_back(source);
    }
    root["custom_web_patterns"] = json_file::Json::array();
    const auto &builtin = sources::BROWSER_AI_PATTERNS();
    for (const QString &pattern : browser_patterns_) {
        if (std::find(builtin.begin(), builtin.end(), pattern) == builtin.end()) {
            root["custom_web_patterns"].push_back(pattern.toStdString());
        }
    }
    root["last_scan_time"] = iso_now().toStdString();
    if (!custom_excluded_.empty()) {
        json_file::Json excluded = json_file::Json::array();
        for (const QString &process : custom_excluded_) {
            excluded.push_back(process.toStdString());
        }
        root[EXCLUDED_KEY] = std::move(excluded);
    }
    const std::string bytes = json_file::dump(root, 2);
    if (!json_file::write_bytes_atomic(settings_file_, QByteArray::fromStdString(bytes))) {
        qWarning().noquote() << QStringLiteral("[SourceManager] 保存配置失败: ") + settings_file_;
        return false;
    }
    return true;
}

bool SourceManager::save_settings() const {
    std::shared_lock lock(mutex_);
    return save_locked();
}

// ---- decisions ----------------------------------------------------------------------------------------

bool SourceManager::is_login_window(const QString &title) {
    if (title.isEmpty()) {
        return false;
    }
    const QString lower = title.toLower();
    const auto &keywords = sources::LOGIN_TITLE_KEYWORDS();
    return std::any_of(keywords.begin(), keywords.end(),
                       [&lower](const QString &k) { return lower.contains(k); });
}

bool SourceManager::is_browser(const QString &process_name) {
    const QString alt = exe_form(process_name);
    for (const QString &browser : sources::BROWSER_PROCESSES()) {
        if (process_name.contains(browser) || (!alt.isEmpty() && alt.contains(browser))) {
            return true;
        }
    }
    const auto &linux_browsers = sources::LINUX_BROWSER_PROCESSES();
    return std::any_of(linux_browsers.begin(), linux_browsers.end(),
                       [&process_name](const QString &b) { return process_name.contains(b); });
}

const QString *SourceManager::ai_app_name_locked(const QString &process) const {
    const QString alt = exe_form(process);
    for (const QString &key : {process, alt}) {
        if (key.isEmpty()) {
            continue;
        }
        for (const auto &entry : ai_apps_) {
            if (entry.first == key) {
                return &entry.second;
            }
        }
    }
    return nullptr;
}

bool SourceManager::is_default_key(const QString &key) const {
    return !sources::lookup(sources::DEFAULT_AI_APPS(), key).isNull();
}

SourceManager::Answer SourceManager::is_ai_app_locked(const QString &process, const QString &title) const {
    if (is_login_window(title)) {
        return {};
    }
    if (const QString *name = ai_app_name_locked(process)) {
        return {true, *name};
    }
    if (is_browser(process)) {
        const QString lower_title = title.toLower();
        for (size_t i = 0; i < browser_patterns_.size(); ++i) {
            if (lower_title.contains(browser_patterns_lower_[i])) {
                return {true, QStringLiteral("Browser (") + browser_patterns_[i] + QStringLiteral(")")};
            }
        }
        return {};
    }
    const QString alt = exe_form(process);
    for (const json_file::Json &source : custom_sources_) {
        const QString stored = json_string(source, "process_name").toLower();
        if (!stored.isEmpty() && (stored == process || stored == alt)) {
            return {true, has_key(source, "display_name") ? json_string(source, "display_name") : process};
        }
    }
    return {};
}

SourceManager::Answer SourceManager::is_ai_app(const QString &process_name, const QString &title) const {
    std::shared_lock lock(mutex_);
    return is_ai_app_locked(process_name.toLower(), title);
}

bool SourceManager::is_excluded(const QString &process_name) const {
    const QString p = normalized(process_name);
    return in_table(sources::EXCLUDED_OFFICE(), p) || in_table(sources::EXCLUDED_CHAT(), p) ||
           is_privacy_blocked(p);
}

bool SourceManager::privacy_blocked_locked(const QString &p) const {
    if (in_table(sources::EXCLUDED_PRIVACY(), p)) {
        return true;
    }
    const QString alt = exe_form(p);
    return std::any_of(custom_excluded_.begin(), custom_excluded_.end(),
                       [&](const QString &name) { return name == p || (!alt.isEmpty() && name == alt); });
}

bool SourceManager::is_privacy_blocked(const QString &process_name) const {
    std::shared_lock lock(mutex_);
    return privacy_blocked_locked(normalized(process_name));
}

SourceManager::ExcludedGroups SourceManager::excluded_groups() const {
    ExcludedGroups groups{sources::EXCLUDED_OFFICE(), sources::EXCLUDED_CHAT(), sources::EXCLUDED_PRIVACY()};
    std::shared_lock lock(mutex_);
    for (const QString &process : custom_excluded_) {
        groups.privacy.emplace_back(process, process);
    }
    return groups;
}

SourceManager::Answer SourceManager::should_capture(const QString &process_name, const QString &title,
                                                    bool capture_all, bool include_excluded) const {
    const QString p = normalized(process_name);
    if (is_login_window(title)) {
        return {};
    }
    std::shared_lock lock(mutex_);
    if (privacy_blocked_locked(p)) {
        return {};
    }
    if (Answer answer = is_ai_app_locked(p, title); answer.yes) {
        return answer;
    }
    if (capture_all) {
        const bool excluded =
            in_table(sources::EXCLUDED_OFFICE(), p) || in_table(sources::EXCLUDED_CHAT(), p);
        if (excluded && !include_excluded) {
            return {};
        }
        return {true, display_name_locked(p, title)};
    }
    return {};
}

QString SourceManager::display_name_locked(const QString &p, const QString &title) const {
    if (const QString *name = ai_app_name_locked(p)) {
        return *name;
    }
    if (QString known = table_name(sources::KNOWN_NAMES(), p); !known.isNull()) {
        return known;
    }
    const QString base = p.endsWith(EXE) ? p.chopped(EXE.size()) : p;
    if (is_browser(p) && !title.isEmpty()) {
        const QString piece = title_piece(title);
        if (!piece.isEmpty()) {
            return title_case(base) + QStringLiteral(" · ") + piece;
        }
    }
    if (base.isEmpty()) {
        return p.isEmpty() ? QStringLiteral("未知") : p;
    }
    std::u32string chars = text::to_u32(base);
    chars[0] = QChar::toUpper(chars[0]);
    return text::from_u32(chars);
}

QString SourceManager::display_name_for(const QString &process_name, const QString &title) const {
    std::shared_lock lock(mutex_);
    return display_name_locked(normalized(process_name), title);
}

// ---- listings -----------------------------------------------------------------------------------------

std::vector<SourceManager::WhitelistEntry> SourceManager::whitelist_display() const {
    std::vector<WhitelistEntry> entries;
    {
        std::shared_lock lock(mutex_);
        for (const auto &[key, name] : ai_apps_) {
            entries.push_back({key, name, is_default_key(key), false});
        }
    }
    for (WhitelistEntry &entry : entries) {
        entry.excluded = is_excluded(entry.process_name);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const WhitelistEntry &a, const WhitelistEntry &b) {
        if (a.is_default != b.is_default) {
            return a.is_default;
        }
        return text::to_u32(a.display_name.toLower()) < text::to_u32(b.display_name.toLower());
    });
    return entries;
}

std::vector<SourceManager::AppEntry> SourceManager::all_ai_apps() const {
    std::shared_lock lock(mutex_);
    std::vector<AppEntry> entries;
    for (const auto &[key, name] : ai_apps_) {
        entries.push_back({key, name, QStringLiteral("exe"), is_default_key(key)});
    }
    for (const json_file::Json &source : custom_sources_) {
        const QString type = json_string(source, "type");
        entries.push_back({json_string(source, "process_name"), json_string(source, "display_name"),
                           type.isEmpty() ? QStringLiteral("exe") : type, false});
    }
    return entries;
}

std::vector<QString> SourceManager::browser_patterns() const {
    std::shared_lock lock(mutex_);
    return browser_patterns_;
}

std::vector<json_file::Json> SourceManager::custom_sources() const {
    std::shared_lock lock(mutex_);
    return custom_sources_;
}

// ---- changes ------------------------------------------------------------------------------------------

bool SourceManager::add_custom_source(const QString &process_name, const QString &display_name,
                                      const QString &type) {
    const QString p = process_name.toLower();
    std::unique_lock lock(mutex_);
    for (json_file::Json &source : custom_sources_) {
        if (json_string(source, "process_name") == p) {
            source["display_name"] = display_name.toStdString();  // the map keeps its name until restart
            return true;
        }
    }
    json_file::Json source = json_file::Json::object();
    source["process_name"] = p.toStdString();
    source["display_name"] = display_name.toStdString();
    source["type"] = type.toStdString();
    source["added_at"] = iso_now().toStdString();
    custom_sources_.push_back(std::move(source));
    const auto it =
        std::find_if(ai_apps_.begin(), ai_apps_.end(), [&p](const auto &e) { return e.first == p; });
    if (it != ai_apps_.end()) {
        it->second = display_name;
    } else {
        ai_apps_.emplace_back(p, display_name);
    }
    return save_locked();
}

bool SourceManager::remove_custom_source(const QString &process_name) {
    const QString p = process_name.toLower();
    std::unique_lock lock(mutex_);
    std::erase_if(custom_sources_,
                  [&p](const json_file::Json &source) { return json_string(source, "process_name") == p; });
    if (!is_default_key(p)) {
        std::erase_if(ai_apps_, [&p](const auto &e) { return e.first == p; });
    }
    return save_locked();
}

bool SourceManager::add_exclusion(const QString &process_name) {
    const QString p = normalized(process_name);
    if (p.isEmpty()) {
        return false;
    }
    std::unique_lock lock(mutex_);
    if (std::find(custom_excluded_.begin(), custom_excluded_.end(), p) == custom_excluded_.end()) {
        custom_excluded_.push_back(p);
    }
    return save_locked();
}

bool SourceManager::remove_exclusion(const QString &process_name) {
    const QString p = normalized(process_name);
    std::unique_lock lock(mutex_);
    std::erase(custom_excluded_, p);
    return save_locked();
}

std::vector<QString> SourceManager::custom_exclusions() const {
    std::shared_lock lock(mutex_);
    return custom_excluded_;
}
