#include "core/common/sensitive_checks.h"

#include "core/common/clock.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <array>
#include <vector>

namespace sensitive::checks {

namespace {

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool is_cjk(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F) ||
           (u >= 0xFF00 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) || u == 0x201C || u == 0x201D ||
           u == 0x2018 || u == 0x2019 || u == 0x2026;
}
bool is_quote(QChar c) {
    return c == u'"' || c == u'\'' || c == u'`';
}

// Where a bare value ends: white space, a delimiter of code or of a query string, a quote, or Chinese
// text and punctuation.
bool ends_bare_value(QChar c) {
    static const QString stops = QStringLiteral(",;&)]}>\"'`");
    return c.isSpace() || stops.contains(c) || is_cjk(c);
}

QString folded(QStringView value) {
    QString out;
    for (const QChar c : value) {
        if (c.isLetterOrNumber()) {
            out += c.toLower();
        }
    }
    return out;
}

// Words that stand for a value instead of being one: templates, masks and the names people write in
// examples ("your_api_key", "<password>", "${DB_PASS}", "****", "sk-xxxx").
bool placeholder(QStringView value) {
    if (value.isEmpty()) {
        return true;
    }
    const QChar first = value.front();
    const QChar last = value.back();
    if ((first == u'<' && last == u'>') || (first == u'[' && last == u']') ||
        (first == u'{' && last == u'}') || (first == u'(' && last == u')')) {
        return true;
    }
    if (value.startsWith(u"${") || value.startsWith(u"{{") || value.startsWith(u"%(") ||
        value.startsWith(u"%s") || value.startsWith(u"$(") || value.contains(u"...") ||
        value.contains(QChar(0x2026))) {
        return true;
    }
    // One character repeated, or masked ("********", "xxxxxxxx", "••••").
    qsizetype masked = 0;
    for (const QChar c : value) {
        if (c == u'*' || c == u'x' || c == u'X' || c == u'#' || c == u'.' || c == QChar(0x2022) ||
            c == u'-' || c == u'_' || c == u'?') {
            ++masked;
        }
    }
    if (masked * 2 > value.size()) {
        return true;
    }
    const QString f = folded(value);
    if (f.isEmpty()) {
        return true;
    }
    static const std::array<const char16_t *, 20> words = {
        u"password",    u"passwd",   u"secret",       u"token",      u"apikey",    u"key",        u"value",
        u"here",        u"redacted", u"hidden",       u"masked",     u"example",   u"sample",     u"dummy",
        u"placeholder", u"changeit", u"yourpassword", u"mypassword", u"secretkey", u"accesstoken"};
    for (const char16_t *word : words) {
        if (f == QStringView(word)) {
            return true;
        }
    }
    static const std::array<const char16_t *, 6> parts = {u"your",     u"example", u"placeholder",
                                                          u"redacted", u"xxxx",    u"replaceme"};
    for (const char16_t *part : parts) {
        if (f.contains(QStringView(part))) {
            return true;
        }
    }
    return false;
}

// Values in code that are not literals: keywords, types and empty markers.
bool keyword(QStringView value) {
    static const std::array<const char16_t *, 22> words = {
        u"none", u"null",    u"nil",       u"true",     u"false",    u"undefined", u"nan",  u"empty",
        u"str",  u"string",  u"int",       u"bool",     u"any",      u"object",    u"char", u"bytes",
        u"text", u"varchar", u"secretstr", u"optional", u"required", u"function"};
    const QString lower = value.toString().toLower();
    for (const char16_t *word : words) {
        if (lower == QStringView(word)) {
            return true;
        }
    }
    return false;
}

bool identifier(QStringView value) {
    if (value.isEmpty() || !(is_ascii_letter(value.front()) || value.front() == u'_')) {
        return false;
    }
    for (const QChar c : value) {
        if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == u'_')) {
            return false;
        }
    }
    return true;
}

// obj.member.chain, a call, an index, a pointer or scope operator: code that reads a value.
bool expression(QStringView value) {
    if (value.contains(u'(') || value.contains(u'[') || value.contains(u'{') || value.contains(u"->") ||
        value.contains(u"::")) {
        return true;
    }
    const QChar first = value.front();
    if (first == u'$' || first == u'%' || first == u'@' || first == u'&' || first == u'#' || first == u'*' ||
        first == u'~' || first == u'!' || first == u'=') {
        return true;
    }
    // a.b.c where every part starts with a letter (a password like "Sommer.2024" does not)
    const QList<QStringView> parts = value.split(u'.');
    if (parts.size() < 2) {
        return false;
    }
    for (const QStringView part : parts) {
        if (!identifier(part)) {
            return false;
        }
    }
    return true;
}

bool names_a_credential(QStringView value) {
    const QString lower = value.toString().toLower();
    static const std::array<const char16_t *, 8> words = {u"pass", u"pwd",  u"secret", u"token",
                                                          u"key",  u"cred", u"auth",   u"input"};
    for (const char16_t *word : words) {
        if (lower.contains(QStringView(word))) {
            return true;
        }
    }
    return false;
}

// camelCase or snake_case words without digits (userInput, new_password): how variables are named,
// not how passwords are made. Every word has two letters or more, in lower case after its first.
bool variable_shaped(QStringView value) {
    int words = 0;
    qsizetype start = 0;
    const auto word_ok = [&value](qsizetype from, qsizetype to) {
        if (to - from < 2) {
            return false;
        }
        for (qsizetype i = from; i < to; ++i) {
            if (!is_ascii_letter(value[i]) || (i > from && value[i].isUpper())) {
                return false;
            }
        }
        return true;
    };
    for (qsizetype i = 1; i <= value.size(); ++i) {
        const bool end = i == value.size();
        const bool hump = !end && value[i].isUpper() && value[i - 1].isLower();
        if (end || hump || value[i] == u'_') {
            if (!word_ok(start, i)) {
                return false;
            }
            ++words;
            start = (!end && value[i] == u'_') ? i + 1 : i;
            if (!end && value[i] == u'_') {
                ++i;
            }
        }
    }
    return words >= 2;
}

// One English word as prose writes it: letters only, upper case at most at the start.
bool plain_word(QStringView value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (!is_ascii_letter(value[i]) || (i > 0 && value[i].isUpper())) {
            return false;
        }
    }
    return !value.isEmpty();
}

bool all_letters(QStringView value) {
    for (const QChar c : value) {
        if (!c.isLetter()) {
            return false;
        }
    }
    return true;
}

bool all_digits(QStringView value) {
    for (const QChar c : value) {
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

// Several words of prose, or any Chinese: a label or a hint ("Enter your password", "请输入密码").
bool label_text(QStringView value) {
    for (const QChar c : value) {
        if (is_cjk(c)) {
            return true;
        }
    }
    const QList<QStringView> words = value.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2) {
        return false;
    }
    for (QStringView word : words) {
        while (!word.isEmpty() && !word.back().isLetterOrNumber()) {
            word.chop(1);
        }
        if (!plain_word(word)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool payment_card(QStringView candidate) {
    std::vector<int> digits;
    std::vector<qsizetype> groups{0};
    QChar separator;
    for (const QChar c : candidate) {
        if (c.isDigit()) {
            digits.push_back(c.digitValue());
            ++groups.back();
            continue;
        }
        if (!separator.isNull() && c != separator) {
            return false;  // "4111 1111-1111 1111" is two numbers written together, not a card
        }
        separator = c;
        groups.push_back(0);
    }
    const size_t n = digits.size();
    if (n < 13 || n > 19) {
        return false;
    }
    if (groups.size() > 1) {
        for (const qsizetype g : groups) {
            if (g < 3 || g > 6) {
                return false;
            }
        }
    }
    const int two = digits[0] * 10 + digits[1];
    const int four = two * 100 + digits[2] * 10 + digits[3];
    bool network = false;
    if (digits[0] == 4) {
        network = n == 13 || n == 16 || n == 19;  // Visa
    } else if (two == 34 || two == 37) {
        network = n == 15;  // American Express
    } else if ((two >= 51 && two <= 55) || (four >= 2221 && four <= 2720)) {
        network = n == 16;  // Mastercard
    } else if (digits[0] == 6 || two == 35) {
        network = n >= 16;  // UnionPay, Discover, JCB
    } else if (two == 30 || two == 36 || two == 38 || two == 39) {
        network = n >= 14;  // Diners Club
    } else if (two == 50 || (two >= 56 && two <= 58)) {
        network = true;  // Maestro
    }
    if (!network) {
        return false;
    }
    int sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = digits[n - 1 - i];
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9) {
                d -= 9;
            }
        }
        sum += d;
    }
    return sum % 10 == 0;
}

bool resident_id(QStringView digits) {
    if (digits.size() != 18) {
        return false;
    }
    std::array<int, 17> d{};
    for (qsizetype i = 0; i < 17; ++i) {
        if (!digits[i].isDigit()) {
            return false;
        }
        d[size_t(i)] = digits[i].digitValue();
    }
    if (d[0] < 1 || d[0] > 8) {
        return false;
    }
    const int year = d[6] * 1000 + d[7] * 100 + d[8] * 10 + d[9];
    const QDate birth(year, d[10] * 10 + d[11], d[12] * 10 + d[13]);
    if (!birth.isValid() || year < 1900 || birth > system_clock().today()) {
        return false;
    }
    static constexpr std::array<int, 17> weights = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (size_t i = 0; i < 17; ++i) {
        sum += d[i] * weights[i];
    }
    static constexpr char16_t check[] = u"10X98765432";
    const QChar last = digits[17].isDigit() ? QChar(u'0' + digits[17].digitValue()) : digits[17].toUpper();
    return last == QChar(check[sum % 11]);
}

bool random_looking(QStringView body, bool needs_digit) {
    if (body.size() < 10) {
        return false;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    QString seen;
    for (const QChar c : body) {
        lower |= c >= u'a' && c <= u'z';
        upper |= c >= u'A' && c <= u'Z';
        digit |= is_ascii_digit(c);
        if (!seen.contains(c)) {
            seen += c;
        }
    }
    if (needs_digit && !digit) {
        return false;
    }
    if (int(lower) + int(upper) + int(digit) < 2) {
        return false;
    }
    return seen.size() >= std::min<qsizetype>(8, body.size() / 2) && !placeholder(body);
}

bool literal_secret(QStringView value) {
    if (value.size() < 4 || placeholder(value) || keyword(value) || expression(value)) {
        return false;
    }
    return !(identifier(value) && !random_looking(value, true) &&
             (names_a_credential(value) || variable_shaped(value)));
}

bool assigned_secret(const Assignment &a) {
    QStringView rest = a.rest;
    bool quoted = false;
    QStringView value;
    QStringView after;
    if (!a.quote_before_name.isNull() && a.quote_after_name.isNull()) {
        // The name is inside a string ("Password: ..."): what follows up to the closing quote.
        const qsizetype close = rest.indexOf(a.quote_before_name);
        rest = close < 0 ? rest : rest.left(close);
    } else if (!rest.isEmpty() && is_quote(rest.front())) {
        const bool closes_a_string = a.separator == u":" && !a.blank_after_separator &&
                                     (rest.size() == 1 || QStringView(u"),;+]}").contains(rest[1]));
        const qsizetype close = rest.indexOf(rest.front(), 1);
        if (closes_a_string) {
            return false;  // QLabel("Password:")
        }
        if (close > 0) {
            quoted = true;
            value = rest.mid(1, close - 1);
            after = rest.mid(close + 1);
        } else {
            rest = rest.mid(1);
        }
    }
    const qsizetype min_length = a.password_name ? 4 : 8;
    if (quoted) {
        const QStringView trimmed = value.trimmed();
        if (trimmed.size() < min_length || placeholder(trimmed) || label_text(trimmed)) {
            return false;
        }
        return a.password_name || !all_digits(trimmed);
    }

    qsizetype end = 0;
    while (end < rest.size() && !ends_bare_value(rest[end])) {
        ++end;
    }
    value = rest.left(end);
    after = rest.mid(end);
    if (value.endsWith(u'?')) {
        return false;  // "Access token: how long should it live?"
    }
    while (!value.isEmpty() && (value.back() == u'.' || value.back() == u'!' || value.back() == u':')) {
        value.chop(1);
    }
    if (value.size() < min_length || placeholder(value) || keyword(value) || expression(value)) {
        return false;
    }
    if (!a.password_name && all_digits(value)) {
        return false;  // "max token: 4096"
    }
    const bool colon =
        a.separator != u"=" && a.separator != u":=" && a.separator != u"=>" && a.separator != u"is";
    if (a.separator == u"is") {
        // "my password is hunter2": prose, so only a value that cannot be a word counts.
        return !plain_word(value) && !variable_shaped(value) && !all_letters(value);
    }
    if (identifier(value) && !(random_looking(value, true) && !variable_shaped(value))) {
        // In code a bare name on the right of an assignment is a variable: password = userInput.
        const bool code =
            !a.chinese_name && (a.blank_before_separator || a.separator == u":=" || a.separator == u"=>" ||
                                (a.separator == u"=" && a.blank_after_separator));
        if (code) {
            return false;
        }
        if (names_a_credential(value) || variable_shaped(value)) {
            return false;
        }
    }
    // "The API key: where do I find it?" — a word that starts a sentence, not a value.
    const bool words_follow = after.size() > 1 && after.front().isSpace() && !after.trimmed().isEmpty() &&
                              after.trimmed().front().isLetter();
    if (colon && words_follow && plain_word(value)) {
        return false;
    }
    return true;
}

bool basic_credentials(QStringView base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    const QString text = QString::fromUtf8(*decoded);
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || colon + 1 >= text.size()) {
        return false;
    }
    for (const QChar c : text) {
        if (!c.isPrint()) {
            return false;
        }
    }
    return !placeholder(QStringView(text).mid(colon + 1));
}

}  // namespace sensitive::checks
