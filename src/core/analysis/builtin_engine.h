#pragma once

#include "core/common/clock.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

// The built-in engine: an LLM channel that comes with the deployment, so a user can run an analysis
// without entering connection data. Its base URL, API key and model are deployment settings, kept
// scrambled at rest and unscrambled only for the one call being made; they are never shown. Calls
// through it are counted per local calendar day against DAILY_LIMIT in ai_usage.json.
//
// Where a deployment puts the settings (see docs/llm.md): a file builtin_engine.json beside the program
// (members base_url, api_key, model, each scrambled), else the build options QUILLNEST_BUILTIN_BASE_URL,
// QUILLNEST_BUILTIN_API_KEY and QUILLNEST_BUILTIN_MODEL (scrambled too). This repository ships none.
namespace builtin_engine {

inline const QString DISPLAY_NAME = QStringLiteral("内置智能引擎");
inline constexpr int DAILY_LIMIT = 80;
inline const QString USAGE_FILE_NAME = QStringLiteral("ai_usage.json");
inline const QString SETTINGS_FILE_NAME = QStringLiteral("builtin_engine.json");

// The 16-byte scramble key of this build (build option QUILLNEST_BUILTIN_SCRAMBLE_KEY, 32 hex digits).
QByteArray scramble_key();

// UTF-8 bytes, byte i combined with key byte (i mod key length) by exclusive or, as padded Base64.
QString scramble(const QString &plain, const QByteArray &key = scramble_key());
// The reverse; none for text that is not Base64 or bytes that are not UTF-8.
std::optional<QString> unscramble(const QString &stored, const QByteArray &key = scramble_key());

// The three settings in their scrambled form.
struct StoredSettings {
    QString base_url;
    QString api_key;
    QString model;
};

// The settings file when one is there and holds the three members as texts; none otherwise.
std::optional<StoredSettings> read_settings_file(const QString &path);
// What this deployment carries: the file beside the program, else the build's values.
StoredSettings stored_settings();

// Connection data for one call, in plain form.
struct EngineConfig {
    QString base_url;
    QString api_key;
    QString model;
    QString display;
};

// All three stored settings are non-empty (nothing is unscrambled).
bool configured();
bool configured(const StoredSettings &settings);

// The unscrambled settings when configured and every one unscrambles; none otherwise.
std::optional<EngineConfig> engine_config();
std::optional<EngineConfig> engine_config(const StoredSettings &settings,
                                          const QByteArray &key = scramble_key());

// The daily count in its usage file: {"date": "YYYY-MM-DD", "count": n} on one line. Nothing is
// cached; every query reads the file again. Runs on the GUI thread.
class UsageCounter {
public:
    // The usage file in the application-data folder, with the local date.
    UsageCounter();
    // `clock` tells the day calls are counted for; it must outlive the counter.
    UsageCounter(QString path, const Clock &clock);

    const QString &path() const { return path_; }

    // Calls counted for today; 0 when the file is missing, of another date or unreadable.
    int usage_today() const;
    // DAILY_LIMIT minus usage_today, never below 0.
    int quota_left() const;
    // Adds n to today's count; a new day starts from 0. Failures go uncounted, silently.
    void consume(int n = 1) const;

private:
    QString today_text() const;

    QString path_;
    const Clock *clock_;
};

int usage_today();
int quota_left();
void consume(int n = 1);

}  // namespace builtin_engine
