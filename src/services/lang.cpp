#include "services/lang.h"

#include "services/app_paths.h"
#include "services/json_file.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace lang {

namespace {

const QString kChinese = QStringLiteral("zh");
const QString kEnglish = QStringLiteral("en");
constexpr const char *kLangKey = "lang";

// The settings file is read and written here only for the one `lang` key. A save merges into the
// file as it is, so every other key stays.
QString settings_file() {
    return app_paths::app_data_file(QStringLiteral("app_settings.json"));
}

std::optional<QString> read_lang_setting() {
    const std::optional<json_file::Json> settings = json_file::read(settings_file());
    if (!settings || !settings->is_object()) {
        return std::nullopt;
    }
    const auto found = settings->find(kLangKey);
    if (found == settings->end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

bool write_lang_setting(const QString &code) {
    const QString path = settings_file();
    json_file::Json settings = json_file::read(path).value_or(json_file::Json::object());
    if (!settings.is_object()) {
        settings = json_file::Json::object();
    }
    settings[kLangKey] = code.toStdString();
    return json_file::write_bytes_atomic(path, QByteArray::fromStdString(json_file::dump(settings, 2)));
}

struct State {
    QMutex mutex;
    QString code;
};

State &state() {
    static State instance;
    return instance;
}

}  // namespace

QString normalise(const QString &value) {
    return value.toLower().startsWith(kEnglish) ? kEnglish : kChinese;
}

QString language_for_locale(const QString &locale_name) {
    return locale_name.toLower().startsWith(kChinese) ? kChinese : kEnglish;
}

QString saved_choice() {
    const QString saved = read_lang_setting().value_or(QString()).trimmed().toLower();
    return saved == kChinese || saved == kEnglish ? saved : QString();
}

QString startup_language(const QString &locale_name) {
    const QString saved = saved_choice();
    return saved.isEmpty() ? language_for_locale(locale_name) : saved;
}

QString startup_language() {
    return startup_language(QLocale::system().name());
}

QString code() {
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    if (s.code != kChinese && s.code != kEnglish) {
        s.code = startup_language();
    }
    return s.code;
}

void set_code(const QString &value) {
    const QString normalised = normalise(value);
    {
        State &s = state();
        const QMutexLocker lock(&s.mutex);
        s.code = normalised;
    }
    write_lang_setting(normalised);  // a failed write leaves the switch for this run only
}

void reset() {
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    s.code.clear();
}

}  // namespace lang
