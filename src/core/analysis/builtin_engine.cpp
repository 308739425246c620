/*
 * Supplies the deployment's built-in LLM connection and counts its daily use. Settings come from
 * the file beside the program or, if that is missing or incomplete, from build definitions. All
 * three must be present before engine_config unscrambles them. Each of them is XOR-then-Base64
 * text. UsageCounter reads and rewrites a one-object JSON file on every call, keyed by the clock's
 * local date, with no state kept between calls.
 */
#include "core/analysis/builtin_engine.h"

#include "core/common/app_paths.h"
#include "core/common/json_file.h"
#include "core/common/version.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

// The build options of src/CMakeLists.txt come in as these definitions.
#if !defined(QUILLNEST_BUILTIN_SCRAMBLE_KEY) || !defined(QUILLNEST_BUILTIN_BASE_URL) || \
    !defined(QUILLNEST_BUILTIN_API_KEY) || !defined(QUILLNEST_BUILTIN_MODEL)
#error "the built-in engine's build options are missing (see src/CMakeLists.txt)"
#endif

namespace builtin_engine {

namespace {

using Json = json_file::Json;

// An empty key returns the bytes unchanged. Otherwise the key repeats over the bytes: with a
// 16-byte key, byte 17 uses key byte 1. Applying the same key twice restores the input.
QByteArray exclusive_or(QByteArray bytes, const QByteArray &key) {
    if (key.isEmpty()) {
        return bytes;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    }
    return bytes;
}

// The count member: absent is 0; an integer, a whole-number real or a text of digits is that number;
// anything else is no number.
std::optional<qint64> count_of(const Json &object) {
    const auto it = object.find("count");
    if (it == object.end()) {
        // A missing count is a fresh day's zero, not an error.
        return 0;
    }
    if (it->is_number_integer()) {
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Non-finite or huge reals give no number; others truncate toward zero, so 3.9 gives 3 and
        // -2.5 gives -2.
        if (!std::isfinite(value) || std::fabs(value) > 1e15) {
            return std::nullopt;
        }
        return qint64(std::trunc(value));
    }
    if (it->is_string()) {
        // Only optional sign and digits, with surrounding spaces, are accepted, so "1e3" or "12a"
        // give no number.
        static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
        const QString text = QString::fromStdString(it->get<std::string>());
        if (!digits.match(text).hasMatch()) {
            return std::nullopt;
        }
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        // Digit strings beyond the qint64 range fail toLongLong and give no number.
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

bool is_date(const Json &object, const QString &day) {
    const auto it = object.find("date");
    return it != object.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == day;
}

}  // namespace

QByteArray scramble_key() {
    return QByteArray::fromHex(QByteArrayLiteral(QUILLNEST_BUILTIN_SCRAMBLE_KEY));
}

QString scramble(const QString &plain, const QByteArray &key) {
    return QString::fromLatin1(exclusive_or(plain.toUtf8(), key).toBase64());
}

std::optional<QString> unscramble(const QString &stored, const QByteArray &key) {
    // Surrounding spaces are trimmed; any invalid Base64 character rejects the whole text.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QByteArray bytes = exclusive_or(decoded.decoded, key);
    // A stateless decoder checks these bytes alone; invalid UTF-8, such as from a wrong key, gives
    // none.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<StoredSettings> read_settings_file(const QString &path) {
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    const std::optional<Json> data = json_file::read(path);
    if (!data || !data->is_object()) {
        return std::nullopt;
    }
    StoredSettings settings;
    for (const auto &[name, target] :
         {std::pair{"base_url", &settings.base_url}, std::pair{"api_key", &settings.api_key},
          std::pair{"model", &settings.model}}) {
        const auto it = data->find(name);
        // One missing or non-text member rejects the whole file, so stored_settings uses the build
        // values for all three.
        if (it == data->end() || !it->is_string()) {
            return std::nullopt;
        }
        *target = QString::fromStdString(it->get<std::string>());
    }
    return settings;
}

StoredSettings stored_settings() {
    if (auto from_file = read_settings_file(version::resource_path(SETTINGS_FILE_NAME))) {
        return *from_file;
    }
    return {QStringLiteral(QUILLNEST_BUILTIN_BASE_URL), QStringLiteral(QUILLNEST_BUILTIN_API_KEY),
            QStringLiteral(QUILLNEST_BUILTIN_MODEL)};
}

bool configured(const StoredSettings &settings) {
    return !settings.base_url.isEmpty() && !settings.api_key.isEmpty() && !settings.model.isEmpty();
}

bool configured() {
    return configured(stored_settings());
}

std::optional<EngineConfig> engine_config(const StoredSettings &settings, const QByteArray &key) {
    if (!configured(settings)) {
        return std::nullopt;
    }
    const auto base_url = unscramble(settings.base_url, key);
    const auto api_key = unscramble(settings.api_key, key);
    const auto model = unscramble(settings.model, key);
    // One failure rejects all three: a partial config is never returned.
    if (!base_url || !api_key || !model) {
        return std::nullopt;
    }
    return EngineConfig{*base_url, *api_key, *model, DISPLAY_NAME};
}

std::optional<EngineConfig> engine_config() {
    return engine_config(stored_settings());
}

// ---- daily usage ----------------------------------------------------------------------------------

UsageCounter::UsageCounter() : UsageCounter(app_paths::app_data_file(USAGE_FILE_NAME), system_clock()) {}

UsageCounter::UsageCounter(QString path, const Clock &clock) : path_(std::move(path)), clock_(&clock) {}

QString UsageCounter::today_text() const {
    const QDate day = clock_->today();
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

int UsageCounter::usage_today() const {
    if (!QFileInfo::exists(path_)) {
        return 0;
    }
    const std::optional<Json> data = json_file::read(path_);
    if (!data || !data->is_object() || !is_date(*data, today_text())) {
        return 0;
    }
    const std::optional<qint64> count = count_of(*data);
    if (!count) {
        return 0;
    }
    // The stored count is clamped into int range.
    return int(std::clamp<qint64>(*count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int UsageCounter::quota_left() const {
    // DAILY_LIMIT 80 minus usage 75 gives 5; a usage of 100 clamps to 0, and a negative stored
    // count raises the quota above 80.
    const qint64 left = qint64(DAILY_LIMIT) - usage_today();
    return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

void UsageCounter::consume(int n) const {
    const QString day = today_text();
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        return;
    }
    std::optional<Json> data = QFileInfo::exists(path_) ? json_file::read(path_) : std::nullopt;
    // A missing, unreadable or older file starts today over from zero.
    if (!data || !data->is_object() || !is_date(*data, day)) {
        data = Json::object();
        (*data)["date"] = day.toStdString();
        (*data)["count"] = 0;
    }
    const std::optional<qint64> count = count_of(*data);
    // A count that is not a number leaves the file untouched, so this call goes uncounted.
    if (!count) {
        return;
    }
    Json written = Json::object();
    written["date"] = day.toStdString();
    written["count"] = *count + n;
    // Compact one-line JSON, replaced atomically so a reader never sees a half-written file.
    json_file::write_bytes_atomic(path_, QByteArray::fromStdString(json_file::dump(written, -1)));
}

// Each free function builds a fresh counter on the default file and the system clock.
int usage_today() {
    return UsageCounter().usage_today();
}
int quota_left() {
    return UsageCounter().quota_left();
}
void consume(int n) {
    UsageCounter().consume(n);
}

}  // namespace builtin_engine
