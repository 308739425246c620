// A credential's name and the value given to it, in the forms people paste: .env and shell lines,
// JSON, YAML, TOML, INI and Java properties, code of many languages (PHP's define, Go and HCL
// literals), XML elements and attributes, cookies, and sentences in English and Chinese. The name says
// a secret may follow; the checks decide whether what follows is one.

#include "core/common/sensitive_checks.h"
#include "core/common/sensitive_rule.h"

#include <QRegularExpression>

namespace sensitive::rules {

namespace {

QChar first_or_null(QStringView s) {
    return s.isEmpty() ? QChar() : s.front();
}

// Groups: 1 quote before the name (read behind it, so the search can skip to a name's first letter), 2 the
// name, 3 quote after it, 4 blanks, 5 separator, 6 blanks, 7 rest.
Check assignment(checks::NameKind kind, bool chinese_name) {
    return [kind, chinese_name](const Match &m) {
        checks::Assignment a;
        a.quote_before_name = first_or_null(m.capturedView(1));
        a.quote_after_name = first_or_null(m.capturedView(3));
        a.blank_before_separator = !m.capturedView(4).isEmpty();
        a.separator = m.capturedView(5);
        a.blank_after_separator = !m.capturedView(6).isEmpty();
        a.rest = m.capturedView(7);
        a.kind = kind;
        a.name = m.capturedView(2);
        a.chinese_name = chinese_name;
        return checks::assigned_secret(a);
    };
}

// Where a name may start: it may end an identifier (DB_PASSWORD, spring.datasource.password, dbPassword,
// X-CSRFToken) but not sit inside a word (bypass, passport, max_tokens). Names of paging cursors and the
// like are not credentials (nextPageToken, continuationToken).
QString bounded(const char *names) {
    return QStringLiteral(
               R"x((?:(?<![A-Za-z0-9])|(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z]|PASSWORD|PASSWD|SECRET|TOKEN|KEY)))x"
               R"x((?<![Pp]age|[Nn]ext|[Cc]ursor|[Ss]ync|[Cc]ontinuation|[Cc]ancellation|[Pp]aging|[Rr]esume))x"
               R"x((?i:%1))x")
        .arg(QString::fromUtf8(names));
}

QString assignment_pattern(const QString &name) {
    return QStringLiteral(R"x((?<=(["'`]))?(%1)(?![A-Za-z0-9_])(["'`]?)\]?)x"
                          R"x(([ \t]*)(:=|=>|:(?![:=])|[：=](?!=)|is(?=[ \t])|是|为)([ \t]*)([^\n]{0,200}))x")
        .arg(name);
}

// Under case-insensitive Unicode matching "s" and "k" also match "ſ" and the Kelvin sign, which keeps
// the engine from skipping ahead to the possible first letters; names that start with them spell
// their first letter as an ASCII class instead.

// A credential named in a sentence, the value a few words later: "changed my password to X", "the
// password for the DB is X". Groups: 1 the name, 2 the value.
QString prose_pattern(const char *names) {
    return QStringLiteral(R"((?i)(?<![A-Za-z0-9_])(%1)(?![A-Za-z0-9_])[^\n.?!:=;]{0,40}?(?<=[ \t]))"
                          R"((?:is|was|to|as|are|now)(?:[ \t]++now)?[ \t]++["'“]?([^\s"'”]{1,200}+))")
        .arg(QString::fromUtf8(names));
}

Check prose(checks::NameKind kind) {
    return [kind](const Match &m) { return checks::prose_secret(m.capturedView(2), kind); };
}

constexpr const char *PASSWORD_NAMES = "password|passwd|passwort|passphrase|passcode|pwd|pass";
// Names of keys, tokens and secrets; upper-case AK and SK end the names of Chinese clouds (QIANFAN_SK,
// ALIYUN_AK).
constexpr const char *KEY_NAMES =
    R"(client[_\- ]?secret|app[_\- ]?secret|(?-i:[Ss])ecret[_\- ]?(?:access[_\- ]?)?key|)"
    R"(access[_\- ]?key[_\- ]?secret|api[_\- ]?key|apikey|api[_\- ]?secret|(?:(?-i:[Ss])hared[_\- ]?)?access[_\- ]?key|)"
    R"(account[_\- ]?key|access[_\- ]?token|auth[_\- ]?token|refresh[_\- ]?token|(?-i:[Ss])ession[_\- ]?token|)"
    R"(private[_\- ]?key|(?-i:[Ss])igning[_\- ]?key|encryption[_\- ]?key|master[_\- ]?key|csrf[_\- ]?token|)"
    R"(xsrf[_\- ]?token|(?-i:[Ss])ecret|token|credentials?|(?<=_)(?:ak|sk)|(?<=_)(?-i:KEY))";

// Compound names that tools take as an option followed by a blank ("secret_access_key VALUE" in an
// rclone or aws command): the value must be a long random run, never a word.
constexpr const char *BLANK_KEY_NAMES =
    R"((?:(?-i:[Ss])ecret[_\-])?access[_\-]key(?:[_\-]id|[_\-]secret)?|api[_\-](?:key|secret)|)"
    R"((?:client|app)[_\-]secret|(?:access|auth|refresh)[_\-]token|(?-i:[Ss])ecret[_\-]key)";

// A universally unique identifier names a request or a record, never a credential.
bool uuid_shaped(QStringView value) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return shape.match(value).hasMatch();
}

}  // namespace

Table assignments() {
    using checks::NameKind;
    return {
        // <password>…</password>, <add key="DbPassword" value="…"/>
        {QStringLiteral(
             R"(<((?:[A-Za-z_][\w.\-]*:)?[A-Za-z_.\-]*(?i:password|passwd|secret|token|api[_\-]?key|)"
             R"(apikey|access[_\-]?key|pwd))>([^<\n]{1,200}+)</\1>)"),
         "password_field", literal_group(2), "</"},
        {QStringLiteral(
             R"x((?i)\b(?:key|name)[ \t]*=[ \t]*"[^"\n]{0,60}(?:password|secret|token|apikey|api_key|pwd))x"
             R"x([^"\n]{0,20}"[ \t]++value[ \t]*=[ \t]*"([^"\n]{1,200}+)")x"),
         "password_field", literal_group(1), "value"},
        // PHP: define('DB_PASSWORD', '…')
        {QStringLiteral(
             R"((?i)define\([ \t]*(['"])[A-Z0-9_]*(?:PASSWORD|PASS|PWD|SECRET|KEY|TOKEN|SALT)[A-Z0-9_]*\1)"
             R"([ \t]*,[ \t]*(['"])([^'"\n]{1,200}+)\2)"),
         "password_field", literal_group(3), "define"},
        // Cookie: sessionid=…; csrftoken=…
        {QStringLiteral(
             R"((?i)(?<![A-Za-z0-9_\-])(?:(?-i:[Ss])ession[_\-]?id|(?-i:[Ss])essid|phpsessid|jsessionid|csrftoken|)"
             R"(csrf[_\-]?token|xsrf[_\-]?token|_session|connect\.sid|remember[_\-]?token|(?-i:[Ss])id))"
             R"(=([A-Za-z0-9%._\-+/]{16,}+))"),
         "session_cookie", random_group(1, true), "sess|csrf|xsrf|sid|remember"},
        {assignment_pattern(bounded(PASSWORD_NAMES)), "password_field", assignment(NameKind::Password, false),
         "pass|pwd", NAME_REACH},
        {assignment_pattern(bounded(KEY_NAMES)), "api_credential", assignment(NameKind::Key, false),
         "secret|key|token|cred|_ak|_sk", NAME_REACH},
        {QStringLiteral(
             R"((?<=(["'`]))?(密码|口令|密钥|秘钥|私钥|密匙|令牌)()([ \t]*)([:：=]|是|为|改成了?|改为了?|换成了?|)"
             R"(设为了?|设置为了?|设置成了?|设成了?|[ \t](?=[ \t]*[!-~])|(?<=[\x{4e00}-\x{9fff}])(?=[A-Za-z0-9])))"
             R"(([ \t]*)([^\n]{0,200}))"),
         "password_field_cn", assignment(NameKind::Password, true), "密码|口令|密钥|秘钥|私钥|密匙|令牌",
         NAME_REACH},
        {QStringLiteral(
             R"x((?i)(?<![A-Za-z0-9\-])(?:%1)[ \t]++(["']?)([A-Za-z0-9+/=_\-]{20,200}+)(?![^\s"']))x")
             .arg(QString::fromUtf8(BLANK_KEY_NAMES)),
         "api_credential",
         [](const Match &m) {
             return checks::random_looking(m.capturedView(2), true) && !uuid_shaped(m.capturedView(2));
         },
         "key|secret|token", NAME_REACH},
        // "my bank PIN is 3377": a PIN named in a sentence, four to eight digits.
        {QStringLiteral(
             R"((?i)(?<![A-Za-z0-9_])pin(?:[ \t]?code)?(?![A-Za-z0-9_])[^\n.?!:=;]{0,30}?(?<=[ \t]))"
             R"((?:is|was)[ \t]++(\d{4,8})(?![\d.,]\d|[A-Za-z]))"),
         "password_field",
         {},
         "pin",
         NAME_REACH},
        // Terraform and HCL: variable "db_password" { default = "…" }
        {QStringLiteral(R"((?i)variable[ \t]++"[^"\n]*(?:password|passwd|secret|token|key)[^"\n]*"[ \t]*\{)"
                        R"x([^}]{0,400}?\bdefault[ \t]*=[ \t]*"([^"\n]{1,200}+)")x"),
         "password_field", literal_group(1), "variable", -1, false},
        {prose_pattern(PASSWORD_NAMES), "password_field", prose(NameKind::Password), "pass|pwd", NAME_REACH},
        // "login is demo / password 476404": the value right after the word, at least six characters.
        {QStringLiteral(
             R"((?i)(?<![A-Za-z0-9_\-])(?:password|passwd|passcode|pwd)[ \t]++()([^\s"'“”]{6,200}+))"),
         "password_field", prose(NameKind::Password), "pass|pwd", NAME_REACH},
        {prose_pattern(R"(api[ _\-]?key|access[ _\-]?key|(?-i:[Ss])ecret(?:[ _\-]?key)?|token|(?-i:[Kk])ey)"),
         "api_credential", prose(NameKind::Key), "key|token|secret", NAME_REACH},
    };
}

}  // namespace sensitive::rules
