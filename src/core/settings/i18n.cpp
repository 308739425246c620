/*
 * Looks up interface texts by key in per-language tables and fills their {name} placeholders.
 * Tables are read from one JSON file per language code into a process-wide cache, guarded by a
 * mutex and shared between I18n instances through shared_ptr; set_translation_dir points the cache
 * at another folder and empties it. An I18n holds its current table plus the Chinese table as a
 * fallback, and tr searches both before passing the text found to fill, which adds {ver} and runs
 * format.
 */
#include "core/settings/i18n.h"

#include "core/common/json_file.h"
#include "core/common/version.h"
#include "core/settings/lang.h"

#include <QDir>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace i18n {

namespace {

const QString kChinese = QStringLiteral("zh");
const QString kVer = QStringLiteral("ver");
const QString kVerPlaceholder = QStringLiteral("{ver}");

// The override folder and the tables share one mutex, so any reader sees a folder change and the
// cleared tables together.
struct Cache {
    QMutex mutex;
    QHash<QString, std::shared_ptr<const Table>> tables;
    QString dir_override;
};

Cache &cache() {
    static Cache instance;
    return instance;
}

// One shared empty table, used for failed reads and as the fallback of Chinese itself.
const std::shared_ptr<const Table> &empty_table() {
    static const std::shared_ptr<const Table> empty = std::make_shared<const Table>();
    return empty;
}

QString file_in(const QString &dir, const QString &code) {
    if (!dir.isEmpty()) {
        return QDir(dir).filePath(code + QStringLiteral(".json"));
    }
    // The shipped layout (`_internal/translations` or `translations` beside the executable) and the
    // source checkout of a development run are both resolved by the resource rule.
    return version::resource_path(QStringLiteral("translations/") + code + QStringLiteral(".json"));
}

// The members of the file's object whose values are texts; anything else gives an empty table.
std::shared_ptr<const Table> read_table(const QString &path) {
    const std::optional<json_file::Json> parsed = json_file::read(path);
    if (!parsed || !parsed->is_object()) {
        return empty_table();
    }
    auto table = std::make_shared<Table>();
    // Members that are not texts, such as numbers or nested objects, are skipped without failing
    // the table.
    for (const auto &[key, value] : parsed->items()) {
        if (value.is_string()) {
            table->insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
    }
    return table;
}

// Linear search; when names repeat, the first argument wins.
const QString *find_arg(const Args &args, QStringView name) {
    for (const Arg &arg : args) {
        if (arg.name == name) {
            return &arg.value;
        }
    }
    return nullptr;
}

}  // namespace

// 'g' with FloatingPointShortest writes 0.92 as "0.92" and 3.0 as "3".
Arg::Arg(QString arg_name, double arg_value)
    : Arg(std::move(arg_name), QString::number(arg_value, 'g', QLocale::FloatingPointShortest)) {}

// One pass that copies the text and replaces placeholders: "{{x}} {n}" with n=3 gives "{x} 3",
// while "{a{b}" or a lone "}" gives no value.
std::optional<QString> format(const QString &text, const Args &args) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'{') {
            if (i + 1 < n && text.at(i + 1) == u'{') {
                out += u'{';
                ++i;
                continue;
            }
            // The name runs to the next closing brace, so "{}" looks for an argument with an empty
            // name.
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0) {
                return std::nullopt;
            }
            const QStringView name = QStringView(text).sliced(i + 1, close - i - 1);
            if (name.contains(u'{')) {
                return std::nullopt;
            }
            const QString *value = find_arg(args, name);
            if (value == nullptr) {
                return std::nullopt;
            }
            out += *value;
            // The loop's increment then moves past the closing brace.
            i = close;
        } else if (c == u'}') {
            if (i + 1 < n && text.at(i + 1) == u'}') {
                out += u'}';
                ++i;
                continue;
            }
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

QString fill(const QString &text, const Args &args) {
    Args all = args;
    // An explicit ver argument takes precedence over the program version.
    if (text.contains(kVerPlaceholder) && find_arg(args, kVer) == nullptr) {
        all.append(Arg(kVer, QString::fromUtf8(version::VERSION)));
    }
    if (all.isEmpty()) {
        // Returning here also leaves doubled braces doubled: "{{" stays "{{" when no argument is
        // given and the text has no {ver}.
        return text;
    }
    return format(text, all).value_or(text);
}

QString translation_file(const QString &code) {
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    return file_in(c.dir_override, code);
}

std::shared_ptr<const Table> load_table(const QString &code) {
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    const auto found = c.tables.constFind(code);
    if (found != c.tables.constEnd()) {
        return found.value();
    }
    // Read under the lock: a table is read at most once per process even when two threads ask.
    const QString path = file_in(c.dir_override, code);
    std::shared_ptr<const Table> table = read_table(path);
    if (table->isEmpty() && (code == kChinese || code == QLatin1String("en"))) {
        // A shipped table that cannot be read leaves the whole interface showing keys: say where we looked.
        qWarning("[i18n] translation table missing or unreadable: %s", qUtf8Printable(path));
    }
    // Empty tables are cached too, so a missing file is read only once until set_translation_dir.
    c.tables.insert(code, table);
    return table;
}

void set_translation_dir(const QString &dir) {
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    c.dir_override = dir;
    // Instances already holding a table keep it through their shared_ptr; only later load_table
    // calls read from the new folder.
    c.tables.clear();
}

}  // namespace i18n

I18n::I18n() : I18n(lang::startup_language()) {}

I18n::I18n(const QString &code) {
    load_language(code);
}

void I18n::load_language(const QString &code) {
    current_lang_ = code;
    translations_ = i18n::load_table(code);
    // Chinese needs no fallback of its own. Any other code, even one without a file, falls back to
    // the Chinese table.
    fallback_ = code == i18n::kChinese ? i18n::empty_table() : i18n::load_table(i18n::kChinese);
}

QString I18n::tr(const QString &key, const i18n::Args &args) const {
    auto found = translations_->constFind(key);
    if (found == translations_->constEnd()) {
        found = fallback_->constFind(key);
        if (found == fallback_->constEnd()) {
            // The key comes back unfilled; it is not passed through fill.
            return key;
        }
    }
    return i18n::fill(found.value(), args);
}

QString I18n::tr(const char *key, const i18n::Args &args) const {
    return tr(QString::fromUtf8(key), args);
}

QStringList I18n::language_list() {
    QStringList codes;
    // Codes come out in the order of LANGUAGES, which is the order the program offers them.
    for (const i18n::Language &language : i18n::LANGUAGES) {
        codes.append(language.code.toString());
    }
    return codes;
}

QString I18n::language_name(const QString &code) {
    for (const i18n::Language &language : i18n::LANGUAGES) {
        if (language.code == code) {
            return language.name.toString();
        }
    }
    return code;
}
