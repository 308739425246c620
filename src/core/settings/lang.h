#pragma once

#include <QString>

// The process-wide interface language for texts that code puts together itself rather than looks
// up, and the user's saved choice of language.
namespace lang {

// The current code, "zh" or "en". Worked out once (startup_language) and kept until set_code.
QString code();

// Switches the process-wide code and saves the choice as the `lang` setting. A value whose text,
// lower-cased, begins with "en" means English; anything else Chinese. A failed save is ignored.
void set_code(const QString &value);

// "en" for values such as "English" or "en-US", else "zh".
QString normalise(const QString &value);

// The language of a locale name such as zh_TW or de_DE: "zh" for every Chinese locale, else "en".
QString language_for_locale(const QString &locale_name);

// The saved choice ("zh" or "en", trimmed and lower-cased), or empty when there is none, it is
// something else, or the settings cannot be read.
QString saved_choice();

// The saved choice, else the language of the given locale name (the system locale's by default).
QString startup_language();
QString startup_language(const QString &locale_name);

// Forgets the process-wide code so that the next code() works it out again. For tests.
void reset();

}  // namespace lang
