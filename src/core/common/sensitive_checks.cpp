#include "core/common/sensitive_checks.h"

#include "core/common/clock.h"

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <optional>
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

// Where a bare value ends: white space, a bracket or quote of code, or Chinese text and punctuation. A
// comma, semicolon or ampersand ends it only where the next field starts ("a=1&b=2", "Password=x;Encrypt=
// True", "pwd: x, then") or before a blank: inside a password ("bK&&9f;x") it is one more character.
qsizetype bare_value_end(QStringView rest) {
    static const QString stops = QStringLiteral(")]}>\"'`");
    static const QString joins = QStringLiteral(",;&");
    qsizetype i = 0;
    for (; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c.isSpace() || stops.contains(c) || is_cjk(c)) {
            break;
        }
        if (!joins.contains(c)) {
            continue;
        }
        qsizetype j = i + 1;
        if (j >= rest.size() || rest[j].isSpace()) {
            break;
        }
        while (j < rest.size() && (rest[j].isLetterOrNumber() || rest[j] == u'_' || rest[j] == u'.' ||
                                   rest[j] == u'-' || rest[j] == u' ')) {
            ++j;
        }
        if (j > i + 1 && j < rest.size() && (rest[j] == u'=' || rest[j] == u':')) {
            break;
        }
    }
    return i;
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

// A long run of random characters: signs and brackets inside it are characters, not code.
bool random_run(QStringView value) {
    return value.size() >= 16 && random_looking(value, true);
}

// obj.member.chain, a call, an index, a pointer or scope operator: code that reads a value. A literal
// (quoted, or where only a literal can stand) is never a member chain: "lotus.coffee10" is text there.
bool expression(QStringView value, bool literal) {
    if ((value.contains(u'(') || value.contains(u'[') || value.contains(u'{') || value.contains(u"->") ||
         value.contains(u"::")) &&
        !(literal && random_run(value))) {
        return true;
    }
    const QChar first = value.front();
    // "Password=#mKBko0_3eb#aA", "*8%zpyZ*uSmF1": a sign that starts a password, not a comment or an
    // operator
    if ((first == u'#' && random_looking(value.mid(1))) ||
        (QStringView(u"*!~&%@=").contains(first) && random_looking(value.mid(1), true))) {
        return false;
    }
    if (first == u'$' || first == u'%' || first == u'@' || first == u'&' || first == u'#' || first == u'*' ||
        first == u'~' || first == u'!' || first == u'=') {
        return true;
    }
    if (literal) {
        return false;
    }
    // a.b.c where every part starts with a letter (a password like "Sommer.2024" does not)
    const QList<QStringView> parts = value.split(u'.');
    if (parts.size() < 2) {
        return false;
    }
    for (const QStringView part : parts) {
        if (!identifier(part) || (part.size() >= 12 && random_looking(part, true))) {
            return false;  // a token of dotted random parts is no member chain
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

// A file path or an address names where a secret lives, not the secret: /run/secrets/db, ~/.pgpass,
// ./keys, C:\\keys, file:///…, https://vault/….
bool path_or_address(QStringView value) {
    if (value.startsWith(u'/') || value.startsWith(u"~/") || value.startsWith(u"./") ||
        value.startsWith(u"../") || value.contains(u"://")) {
        return true;
    }
    return value.size() > 2 && is_ascii_letter(value[0]) && value[1] == u':' &&
           (value[2] == u'\\' || value[2] == u'/');
}

// A date or a time, as expiry fields hold them: 2024-06-30, 2024-06-30T12:00:00Z, 12:30:00.
bool date_or_time(QStringView value) {
    static const QRegularExpression shape(
        QStringLiteral(R"(^(?:\d{4}[-/.]\d{1,2}[-/.]\d{1,2}(?:[T ]\d{1,2}:\d{2}(?::\d{2})?(?:\.\d+)?)?)"
                       R"((?:Z|[+-]\d{2}:?\d{2})?|\d{1,2}:\d{2}(?::\d{2})?)$)"));
    return shape.match(value.toString()).hasMatch();
}

// Values of markup: a tag or an entity that follows "Password:" in a page (<br/>, </label>, &nbsp;).
bool markup(QStringView value) {
    return value.startsWith(u'<') || value.startsWith(u"&nbsp;") || value.startsWith(u"&#") ||
           value.startsWith(u"&lt;");
}

// Words that stand for nothing secret wherever they are written.
bool never_secret(QStringView value, bool literal = false) {
    return placeholder(value) || keyword(value) || expression(value, literal) || path_or_address(value) ||
           date_or_time(value) || markup(value) || documentation_sample(value);
}

// A count with its unit in a rule about passwords: "密码6-20位", "口令8个字符".
bool chinese_count(QStringView value, QStringView after) {
    static const QRegularExpression range(QStringLiteral("^\\d{1,3}(?:[-~～到至]\\d{1,3})?$"));
    return range.match(value).hasMatch() && !after.isEmpty() &&
           QStringView(u"位个字次天分小秒年月周以").contains(after.front());
}

// A Go test's result line: "--- PASS: TestLogin/wrong_password (0.00s)".
bool test_result(QStringView name, QStringView after) {
    static const QRegularExpression duration(QStringLiteral("^[ \\t]+\\(\\d+(?:\\.\\d+)?s\\)"));
    return name == u"PASS" && duration.match(after).hasMatch();
}

// Letters whose case changes again and again ("ajzMoPWrNMz"): how generators make passwords, unlike
// words and product names ("PostgreSQL", "JavaScript").
bool scrambled_case(QStringView value) {
    if (value.size() < 8) {
        return false;
    }
    int changes = 0;
    for (qsizetype i = 1; i < value.size(); ++i) {
        changes += value[i].isUpper() != value[i - 1].isUpper() ? 1 : 0;
    }
    return changes >= 5;
}

// A letters-only value that reads as a word rather than a generated password.
bool letters_word(QStringView value) {
    return all_letters(value) && !scrambled_case(value);
}

// PowerShell's Verb-Noun commands on the right of an assignment: "= Read-Host".
bool cmdlet(QStringView value) {
    static const QRegularExpression shape(QStringLiteral("^[A-Z][a-z]+-[A-Z][A-Za-z]+$"));
    return shape.match(value).hasMatch();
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
    if (value.size() < 4 || never_secret(value, true)) {
        return false;
    }
    return !(identifier(value) && !random_looking(value, true) &&
             (names_a_credential(value) || variable_shaped(value)));
}

bool prose_secret(QStringView value, NameKind kind) {
    while (!value.isEmpty() && QStringView(u",.;:!?)").contains(value.back())) {
        value.chop(1);
    }
    if (value.size() < (kind == NameKind::Password ? 4 : 12) || never_secret(value) || letters_word(value) ||
        variable_shaped(value) || label_text(value)) {
        return false;
    }
    if (kind == NameKind::Key) {
        return random_looking(value, true);  // "the key to scaling is k8s" is no key
    }
    // A password has a digit or a sign among its letters; a number alone counts ("PIN is 727754").
    bool letter_or_digit = false;
    for (const QChar c : value) {
        letter_or_digit |= c.isLetterOrNumber();
    }
    return letter_or_digit && !(all_digits(value) && value.size() > 12);
}

namespace {

// The value after the name, quoted or bare; empty when the text says it is no value at all.
struct Value {
    QStringView text;
    QStringView after;
    bool quoted = false;
};

std::optional<Value> read_value(const Assignment &a) {
    QStringView rest = a.rest;
    if (!a.quote_before_name.isNull() && a.quote_after_name.isNull()) {
        // The name is inside a string ("Password: ..."): what follows up to the closing quote.
        const qsizetype close = rest.indexOf(a.quote_before_name);
        rest = close < 0 ? rest : rest.left(close);
    } else if (!rest.isEmpty() && is_quote(rest.front())) {
        const bool closes_a_string = a.separator == u":" && !a.blank_after_separator &&
                                     (rest.size() == 1 || QStringView(u"),;+]}").contains(rest[1]));
        if (closes_a_string) {
            return std::nullopt;  // QLabel("Password:")
        }
        const qsizetype close = rest.indexOf(rest.front(), 1);
        if (close > 0) {
            return Value{rest.mid(1, close - 1).trimmed(), rest.mid(close + 1), true};
        }
        rest = rest.mid(1);
    }
    const qsizetype end = bare_value_end(rest);
    QStringView value = rest.left(end);
    if (value.endsWith(u'?') && all_letters(value.chopped(1))) {
        return std::nullopt;  // "Access token: how?"; "Harbor1988?" is a password ending in a sign
    }
    while (!value.isEmpty() && (value.back() == u'.' || value.back() == u'!' || value.back() == u':')) {
        value.chop(1);
    }
    return Value{value, rest.mid(end), false};
}

// The separator says only that something follows: a blank ("密码 X") or nothing ("密码X").
bool weak_separator(QStringView separator) {
    return separator.trimmed().isEmpty();
}

// "is", "是", "改成了": words of a sentence rather than the signs of code or configuration.
bool prose_separator(QStringView separator) {
    return separator == u"is" || (!separator.isEmpty() && separator != u"：" && is_cjk(separator.front()));
}

}  // namespace

bool assigned_secret(const Assignment &a) {
    if (markup(a.rest.trimmed())) {
        return false;  // <label>Password:</label>, <th>密码：</th>, Password:<br/>
    }
    const auto read = read_value(a);
    if (!read) {
        return false;
    }
    const QStringView value = read->text;
    const bool password = a.kind == NameKind::Password;
    const qsizetype min_length = password ? 4 : 8;
    if (value.size() < min_length || never_secret(value, read->quoted) || label_text(value)) {
        return false;
    }
    if (chinese_count(value, read->after) || test_result(a.name, read->after)) {
        return false;
    }
    if (!read->quoted && value.endsWith(u'=') && read->after.startsWith(u'"') &&
        identifier(value.chopped(1))) {
        return false;  // name="password" :rules="…" (Vue): the next attribute, not a value
    }
    if (all_digits(value) && !password) {
        return false;  // "max token: 4096"
    }
    if (read->quoted) {
        return true;
    }
    if (all_digits(value) && a.name.compare(u"pass", Qt::CaseInsensitive) == 0) {
        return false;  // "Pass: 1532, Fail: 3"
    }
    const bool is_word = plain_word(value) || variable_shaped(value) || letters_word(value);
    if (weak_separator(a.separator) || prose_separator(a.separator)) {
        // "密码 X", "my password is X", "密码改成了 X": prose, so only a value that cannot be a word.
        return !is_word;
    }
    const bool code_assignment =
        !a.chinese_name && (a.separator == u":=" || a.separator == u"=>" ||
                            (a.separator == u"=" && (a.blank_before_separator || a.blank_after_separator)));
    if (code_assignment && cmdlet(value)) {
        return false;
    }
    if (identifier(value) && !(random_looking(value, true) && !variable_shaped(value))) {
        // In code a bare name on the right of an assignment is a variable (password = userInput), but a
        // word with digits is how people make passwords (password = hunter2).
        if (names_a_credential(value) || variable_shaped(value)) {
            return false;
        }
        if (code_assignment && (all_letters(value) || value.contains(u'_'))) {
            return false;
        }
    }
    // "The API key: where do I find it?" — a word that starts a sentence, not a value.
    const QStringView after = read->after;
    const bool colon = a.separator != u"=" && a.separator != u":=" && a.separator != u"=>";
    const bool words_follow = after.size() > 1 && after.front().isSpace() && !after.trimmed().isEmpty() &&
                              after.trimmed().front().isLetter();
    return !(colon && words_follow && plain_word(value));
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
