/*
 * Keeps the process-wide interface language code behind a mutex and ties it to the `lang` key of
 * the settings file. code() fills the cached value lazily from startup_language(), which prefers a
 * valid saved choice over the system locale. set_code() normalises its argument, stores it under
 * the lock and then saves it; reset() clears the cache so the next code() works it out again.
 */
#include "core/settings/lang.h"

#include "core/settings/app_settings.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace lang {

namespace {

const QString kChinese = QStringLiteral("zh");
const QString kEnglish = QStringLiteral("en");
constexpr const char *kLangKey = "lang";

// The `lang` key of the settings file, read afresh and written with the settings module's
// read-merge-write, so every other key stays as it is.
std::optional<QString> read_lang_setting() {
    const app_settings::Map settings = app_settings::load();
    const auto found = settings.find(kLangKey);
    if (found == settings.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

bool write_lang_setting(const QString &code) {
    return app_settings::set_value(kLangKey, code.toStdString());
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
    // Unknown values fall to Chinese here: "English" and "en-US" give "en", while "fr" or an empty
    // string gives "zh".
    return value.toLower().startsWith(kEnglish) ? kEnglish : kChinese;
}

QString language_for_locale(const QString &locale_name) {
    // The opposite default to normalise(): "zh_TW" gives "zh", while "de_DE" or an empty name
    // gives "en".
    return locale_name.toLower().startsWith(kChinese) ? kChinese : kEnglish;
}

QString saved_choice() {
    // A missing or non-text key reads as empty; " EN " becomes "en", and "english" becomes empty.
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
    // An empty code (first use, or after reset()) fails this check, so the settings file is read
    // while the lock is held.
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
    // Called after the lock is released, so the mutex is not held during the file write.
    write_lang_setting(normalised);  // a failed write leaves the switch for this run only
}

void reset() {
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    s.code.clear();
}

}  // namespace lang
