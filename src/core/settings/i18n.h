#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <concepts>
#include <memory>
#include <optional>
#include <utility>

// Looking texts up by key in the current language. Every text the program shows comes through here;
// see docs/i18n.md for the rules and for how to add a key.
namespace i18n {

// The key-to-text map of one language.
using Table = QHash<QString, QString>;

// One named value for a placeholder, already in its text form:
//   i18n.tr("status_captured", {{"n", 3}});  i18n.tr("focus_will_capture", {{"app", app}, {"src", src}});
struct Arg {
    Arg(QString arg_name, QString arg_value) : name(std::move(arg_name)), value(std::move(arg_value)) {}
    Arg(const char *arg_name, QString arg_value) : Arg(QString::fromUtf8(arg_name), std::move(arg_value)) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) Arg(QString arg_name, I arg_value)
        : Arg(std::move(arg_name), QString::number(arg_value)) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) Arg(const char *arg_name, I arg_value)
        : Arg(QString::fromUtf8(arg_name), QString::number(arg_value)) {}
    // Shortest text that reads back as the same number: 0.92 stays "0.92".
    Arg(QString arg_name, double arg_value);
    Arg(const char *arg_name, double arg_value) : Arg(QString::fromUtf8(arg_name), arg_value) {}

    QString name;
    QString value;
};
using Args = QList<Arg>;

struct Language {
    QStringView code;
    QStringView name;
};

// The interface languages, in the order the program offers them.
inline constexpr std::array<Language, 2> LANGUAGES{{{u"zh", u"中文"}, {u"en", u"English"}}};

// Fills every {name} with the argument of that name and turns doubled braces into single ones.
// No value when a placeholder has no argument or a brace is unmatched. Arguments the text does not
// use are ignored. {ver} gets no special treatment here.
std::optional<QString> format(const QString &text, const Args &args);

// The filling that tr applies after its lookup: {ver} is added with the program version when the
// text holds it and no ver argument is given; with no arguments at all the text is returned as it
// stands; a filling that fails returns the text unfilled. Callers that look a key up without
// arguments and fill it later use this.
QString fill(const QString &text, const Args &args = {});

// Where the translation file of a language code is looked for.
QString translation_file(const QString &code);

// The table of a language code from the process-wide cache, read from its file on first use. A
// missing, unreadable or invalid file gives an empty table, which is cached like any other.
std::shared_ptr<const Table> load_table(const QString &code);

// Reads translation files from `dir` instead of the shipped folder (an empty dir restores it) and
// empties the cache so that the next lookups read the new files. For tests and tools only: the
// program itself never reloads a table.
void set_translation_dir(const QString &dir);

}  // namespace i18n

// The translation tables of one window and the lookup in its current language. Instances share the
// process-wide cache, so making one is cheap after the first.
class I18n {
public:
    // The start-up language: the saved choice, else the system locale (see services/lang).
    I18n();
    explicit I18n(const QString &code);

    // Switches to `code` (any code is accepted; one without a file looks everything up in Chinese).
    // Persists nothing: services/lang does that.
    void load_language(const QString &code);

    // The text of `key` in the current language, else in Chinese, else the key itself (unfilled);
    // then filled as i18n::fill does.
    QString tr(const QString &key, const i18n::Args &args = {}) const;
    QString tr(const char *key, const i18n::Args &args = {}) const;
    QString t(const QString &key) const { return tr(key); }
    QString t(const char *key) const { return tr(key); }

    const QString &current_lang() const { return current_lang_; }
    const i18n::Table &translations() const { return *translations_; }

    static QStringList language_list();
    // The display name of a code, or the code itself when it is not one of LANGUAGES.
    static QString language_name(const QString &code);

private:
    QString current_lang_;
    std::shared_ptr<const i18n::Table> translations_;
    std::shared_ptr<const i18n::Table> fallback_;
};
