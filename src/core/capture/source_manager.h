#pragma once

#include "core/capture/source_tables.h"
#include "core/common/capture_limits.h"
#include "core/common/json_file.h"

#include <QList>
#include <QString>

#include <shared_mutex>
#include <utility>
#include <vector>

namespace platform {
class Desktop;
}

// Which applications are captured and under which source name: the built-in whitelist, the user's
// custom sources and web patterns (kept in the source settings file), the exclusion tables, the
// login-page rule and the readable names used when every application is captured.
//
// Process names are image file names compared in lower case. A name without an extension (as Linux
// reports them: `cursor`) is also looked up as if it ended in ".exe", so one table serves both systems.
//
// Safe to share between threads: the capture threads ask while the dialogs change the custom sources.
class SourceManager {
public:
    static inline const QString FILE_NAME = QStringLiteral("source_settings.json");

    struct Answer {
        bool yes = false;
        QString source_name;  // empty when no
        bool operator==(const Answer &) const = default;
    };

    struct WhitelistEntry {
        QString process_name;
        QString display_name;
        bool is_default = false;
        bool excluded = false;
    };

    struct AppEntry {
        QString process_name;
        QString display_name;
        QString type;
        bool is_default = false;
    };

    struct ExcludedGroups {
        sources::NameTable office;
        sources::NameTable chat;
        sources::NameTable privacy;
    };

    // One executable found by the installed-application scan.
    struct FoundApp {
        QString name;
        QString path;
        QString process_name;
    };

    struct Recommendation {
        QString process_name;
        QString display_name;
        QString path;
        QString confidence;  // "high": keyword in the name; "medium": only in the process name
    };

    static constexpr int SCAN_LIMIT = capture_limits::SCAN_LIMIT;

    // settings_file: empty for the default file in the application-data folder. legacy_file: where
    // earlier versions kept the file (empty for the program's shipped files); copied over once when the
    // settings file does not exist yet.
    explicit SourceManager(const QString &settings_file = QString(), const QString &legacy_file = QString());

    QString settings_file() const { return settings_file_; }

    Answer should_capture(const QString &process_name, const QString &title = QString(),
                          bool capture_all = false, bool include_excluded = false) const;
    Answer is_ai_app(const QString &process_name, const QString &title = QString()) const;
    bool is_excluded(const QString &process_name) const;
    bool is_privacy_blocked(const QString &process_name) const;
    static bool is_login_window(const QString &title);
    static bool is_browser(const QString &process_name);
    ExcludedGroups excluded_groups() const;
    QString display_name_for(const QString &process_name, const QString &title = QString()) const;

    std::vector<WhitelistEntry> whitelist_display() const;
    std::vector<AppEntry> all_ai_apps() const;
    std::vector<QString> browser_patterns() const;
    std::vector<json_file::Json> custom_sources() const;

    // True when the change is kept in the settings file (a rename of a stored source saves nothing and
    // answers true); false when the file could not be written: the change then lives in memory only.
    bool add_custom_source(const QString &process_name, const QString &display_name,
                           const QString &type = QStringLiteral("exe"));
    bool remove_custom_source(const QString &process_name);
    // The user's own additions to the never-captured list (a terminal or a password tool the built-in
    // table lacks), kept in the settings file beside the built-in table, which is never stored: new
    // built-in entries reach every user without touching what they added. Same answer as above.
    bool add_exclusion(const QString &process_name);
    bool remove_exclusion(const QString &process_name);
    std::vector<QString> custom_exclusions() const;
    // Writes the whole file; false (with a console line) when it could not be written.
    bool save_settings() const;

    // The installed-application scan: the desktop's candidates, each process name once, at most 200.
    // `error` receives the desktop's complaint about a place it could not list (empty when none).
    std::vector<FoundApp> scan_installed_apps(platform::Desktop &desktop, QString *error = nullptr) const;
    static std::vector<FoundApp> found_apps_from(const std::vector<FoundApp> &candidates);
    static std::vector<Recommendation> auto_detect_from_scan(const std::vector<FoundApp> &apps);

    // Local time as the file writes it: ISO 8601 without zone, microseconds only when not zero.
    static QString iso_now();

private:
    void migrate_legacy(const QString &legacy_file) const;
    void load_settings();
    void load_file_locked();  // throws on a malformed file
    bool save_locked() const;
    Answer is_ai_app_locked(const QString &process, const QString &title) const;
    QString display_name_locked(const QString &process, const QString &title) const;
    const QString *ai_app_name_locked(const QString &process) const;
    bool privacy_blocked_locked(const QString &process) const;
    bool is_default_key(const QString &key) const;

    QString settings_file_;
    mutable std::shared_mutex mutex_;
    std::vector<std::pair<QString, QString>> ai_apps_;  // insertion order, as listed
    std::vector<QString> browser_patterns_;
    std::vector<QString> browser_patterns_lower_;  // the same, lower-cased once
    std::vector<json_file::Json> custom_sources_;
    std::vector<QString> custom_excluded_;  // lower case, each once
};
