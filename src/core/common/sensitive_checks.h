#pragma once

#include <QStringView>

// The checks behind the secret guard that a pattern alone cannot make: check digits of card and
// identity numbers, and whether a value written after "password:" or "api_key =" is a secret or only
// code, a placeholder or a question. Pure functions of their arguments, safe on any thread.
namespace sensitive::checks {

// A payment card number: 13 to 19 digits (of any script), optionally in groups of three to six
// joined by one kind of separator (blank or hyphen), with a card-network prefix and a valid Luhn sum.
bool payment_card(QStringView candidate);

// A mainland resident identity number: 17 digits and a check character (digit or X) whose value
// matches the ISO 7064 MOD 11-2 sum, a region code starting 1-8 and a real birth date.
bool resident_id(QStringView digits);

// A random-looking key body: long enough, at least two of lower case, upper case and digits, and
// enough different characters (so "xxxxxxxx…" or "sk-your-key-here" is not a key).
bool random_looking(QStringView body, bool needs_digit = false);

// What a credential's name says may follow: a password (short values count) or a key or token.
enum class NameKind { Password, Key };

// What surrounds a value written after a credential's name.
struct Assignment {
    QChar quote_before_name;  // a quote directly before the name, or null
    QChar quote_after_name;   // a quote directly after the name, or null
    QStringView separator;    // ":", "=", ":=", "=>", "：", "是", "改成", a blank or nothing
    bool blank_before_separator = false;
    bool blank_after_separator = false;
    QStringView rest;  // the rest of the line after the separator and its blanks
    QStringView name;
    NameKind kind = NameKind::Key;
    bool chinese_name = false;
};

// Whether the value of that assignment is a secret rather than a variable, an expression, a type, a
// placeholder, a label or the start of a question.
bool assigned_secret(const Assignment &assignment);

// Whether a value found elsewhere (a connection string's password, a command's -p argument) is a
// secret rather than a placeholder or a variable.
bool literal_secret(QStringView value);

// The value of a sentence such as "changed my password to X": only a value that cannot be a word.
bool prose_secret(QStringView value, NameKind kind);

// "Basic " credentials: Base64 of "user:password".
bool basic_credentials(QStringView base64);

// A PEM private key with its body: the marker line alone (as documentation shows it) is no key.
bool pem_private_key(QStringView text);

// A value documentation publishes as a sample (the signature of jwt.io's example token).
bool documentation_sample(QStringView value);

}  // namespace sensitive::checks
