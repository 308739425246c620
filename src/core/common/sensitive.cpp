#include "core/common/sensitive.h"

#include "core/common/sensitive_checks.h"

#include <QRegularExpression>

#include <functional>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace sensitive {

namespace {

using Match = QRegularExpressionMatch;
// Decides about one place a pattern found; no check means the pattern alone is enough.
using Check = std::function<bool(const Match &)>;

struct Rule {
    QRegularExpression pattern;
    QString label;
    Check check;
};

struct Rules {
    std::vector<Rule> list;
    std::mutex mutex;  // one matcher at a time: a compiled pattern is shared by every thread
};

// A key starts where no ASCII word character stands before it, so "我的密钥sk-…" counts as well.
#define LB "(?<![A-Za-z0-9_])"

// The key body after a fixed prefix must look random: "sk-your-key-here" and "ghp_xxxx…" are not keys.
Check random_after(qsizetype prefix, bool needs_digit = false) {
    return [prefix, needs_digit](const Match &m) {
        return checks::random_looking(m.capturedView(0).mid(prefix), needs_digit);
    };
}
Check random_group(int group, bool needs_digit = false) {
    return [group, needs_digit](const Match &m) {
        return checks::random_looking(m.capturedView(group), needs_digit);
    };
}
Check literal_group(int group) {
    return [group](const Match &m) { return checks::literal_secret(m.capturedView(group)); };
}

QChar first_or_null(QStringView s) {
    return s.isEmpty() ? QChar() : s.front();
}

// Groups: 1 quote before the name, 2 the name, 3 quote after it, 4 blanks, 5 separator, 6 blanks, 7 rest.
Check assignment(bool password_name, bool chinese_name) {
    return [password_name, chinese_name](const Match &m) {
        checks::Assignment a;
        a.quote_before_name = first_or_null(m.capturedView(1));
        a.quote_after_name = first_or_null(m.capturedView(3));
        a.blank_before_separator = !m.capturedView(4).isEmpty();
        a.separator = m.capturedView(5);
        a.blank_after_separator = !m.capturedView(6).isEmpty();
        a.rest = m.capturedView(7);
        a.password_name = password_name;
        a.chinese_name = chinese_name;
        return checks::assigned_secret(a);
    };
}

// The name of a credential in code, configuration or prose, then what is assigned to it. The name
// may end an identifier (DB_PASSWORD, spring.datasource.password, dbPassword) but not sit inside a
// word (bypass, passport, max_tokens).
QString assignment_pattern(const char *names) {
    return QStringLiteral(
               R"((["'`]?)((?:(?<![A-Za-z0-9])|(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=PASSWORD|PASSWD|SECRET|TOKEN))(?i:%1))(?![A-Za-z0-9_])(["'`]?))"
               R"(([ \t]*)(:=|=>|[:：=](?!=)|is(?=[ \t]))([ \t]*)([^\n]{0,200}))")
        .arg(QString::fromUtf8(names));
}

Rules &rules() {
    static Rules *const instance = [] {
        const auto options = QRegularExpression::UseUnicodePropertiesOption;
        const auto pw = assignment(true, false);
        const std::vector<std::tuple<QString, const char *, Check>> table = {
            {QStringLiteral(R"(-----BEGIN (?:[A-Z0-9]++ ){0,4}PRIVATE KEY(?: BLOCK)?-----)"),
             "private_key",
             {}},
            {QStringLiteral(R"(PuTTY-User-Key-File-[0-9]+:)"), "private_key", {}},
            {QStringLiteral(LB R"(sk-ant-[A-Za-z0-9_\-]{20,}+)"), "anthropic_api_key", random_after(7)},
            {QStringLiteral(LB R"(sk-[A-Za-z0-9_\-]{16,}+)"), "openai_api_key", random_after(3)},
            {QStringLiteral(LB R"((?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}+)"), "stripe_key",
             random_after(8)},
            {QStringLiteral(LB R"(whsec_[A-Za-z0-9+/]{24,}+)"), "stripe_key", random_after(6)},
            {QStringLiteral(LB R"(gh[pousr]_[A-Za-z0-9]{20,}+)"), "github_token", random_after(4)},
            {QStringLiteral(LB R"(github_pat_[A-Za-z0-9_]{22,}+)"), "github_token", random_after(11)},
            {QStringLiteral(LB R"(gl(?:pat|dt|rt|ptt|cbt|soat)-([A-Za-z0-9_\-]{20,}+))"), "gitlab_token",
             random_group(1)},
            {QStringLiteral(LB R"(hf_[A-Za-z0-9]{30,}+)"), "huggingface_token", random_after(3)},
            {QStringLiteral(LB R"(xox[abposre]-[A-Za-z0-9\-]{10,}+)"), "slack_token", random_after(5, true)},
            {QStringLiteral(
                 R"(hooks\.slack\.com/services/[A-Za-z0-9_]++/[A-Za-z0-9_]++/([A-Za-z0-9_]{12,}+))"),
             "webhook_url", random_group(1)},
            {QStringLiteral(
                 R"((?:discord(?:app)?\.com/api/webhooks/[0-9]++/|open\.(?:feishu\.cn|larksuite\.com))"
                 R"(/open-apis/bot/v2/hook/|/cgi-bin/webhook/send\?key=)([A-Za-z0-9_\-]{20,}+))"),
             "webhook_url", random_group(1)},
            {QStringLiteral(LB R"(SG\.([A-Za-z0-9_\-]{16,}+)\.([A-Za-z0-9_\-]{16,}+))"), "sendgrid_key",
             random_group(2)},
            {QStringLiteral(R"((?<![A-Za-z0-9_])[0-9]{8,10}+:([A-Za-z0-9_\-]{35})(?![A-Za-z0-9_\-]))"),
             "telegram_bot_token", random_group(1)},
            {QStringLiteral(LB R"(AIza[A-Za-z0-9_\-]{35}+)"), "google_api_key", random_after(4)},
            {QStringLiteral(LB R"((?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}(?![A-Za-z0-9]))"), "aws_access_key",
             random_after(4)},
            {QStringLiteral(R"((?<![A-Za-z0-9])[0-9a-f]{32}\.([A-Za-z0-9]{16})(?![A-Za-z0-9.]))"),
             "zhipu_api_key", random_group(1)},
            {QStringLiteral(
                 R"((?<![A-Za-z0-9_\-])eyJ[A-Za-z0-9_\-]{8,}+\.eyJ[A-Za-z0-9_\-]{8,}+\.[A-Za-z0-9_\-]{16,}+)"),
             "jwt",
             {}},
            {QStringLiteral(LB R"([Bb]earer[ \t]++([A-Za-z0-9._~+/\-]{16,}+))"), "bearer_token",
             random_group(1, true)},
            {QStringLiteral(
                 R"((?i)authorization["']?[ \t]*[:=][ \t]*["']?basic[ \t]++([A-Za-z0-9+/]{8,}+={0,2}))"),
             "basic_credentials",
             [](const Match &m) { return checks::basic_credentials(m.capturedView(1)); }},
            {QStringLiteral(R"((?<![A-Za-z0-9+.\-])[A-Za-z][A-Za-z0-9+.\-]{1,20}+://[^\s:/@"'<>]{0,64}+:)"
                            R"(([^\s/@"'<>]{1,128}+)@)"),
             "connection_string", literal_group(1)},
            {QStringLiteral(
                 LB
                 R"((?:mysql|mysqldump|mysqladmin|mariadb)[ \t][^\n]{0,200}?(?<=[ \t])-p(["']?)([^\s"'\-][^\s"']*+))"),
             "command_password", literal_group(2)},
            {QStringLiteral(LB R"(sshpass[ \t]++-p[ \t]*+(["']?)([^\s"']++))"), "command_password",
             literal_group(2)},
            {QStringLiteral(LB R"(redis-cli[ \t][^\n]{0,200}?(?<=[ \t])-a[ \t]++(["']?)([^\s"']++))"),
             "command_password", literal_group(2)},
            {QStringLiteral(
                 R"((?<![\dA-Za-z_])(?<!\d[ \-])(?<![A-Za-z]-)\d(?:[ \-]?\d){12,18}+(?![ \-]?\d)(?![A-Za-z_]))"),
             "payment_card", [](const Match &m) { return checks::payment_card(m.capturedView(0)); }},
            {QStringLiteral(R"((?<![\dA-Za-z_])\d{17}+[\dXx](?![\dA-Za-z_]))"), "cn_resident_id",
             [](const Match &m) { return checks::resident_id(m.capturedView(0)); }},
            {assignment_pattern("password|passwd|passwort|passphrase|passcode|pwd|pass"), "password_field",
             pw},
            {assignment_pattern(
                 R"(client[_\- ]?secret|secret[_\- ]?(?:access[_\- ]?)?key|api[_\- ]?key|apikey|)"
                 R"(access[_\- ]?key|access[_\- ]?token|auth[_\- ]?token|refresh[_\- ]?token|)"
                 R"(private[_\- ]?key|secret|token|credentials?)"),
             "api_credential", assignment(false, false)},
            {QStringLiteral(
                 R"(()(密码|口令|密钥|秘钥|私钥|密匙|令牌)()([ \t]*)([:：=]|是|为)([ \t]*)([^\n]{0,200}))"),
             "password_field_cn", assignment(true, true)},
        };
        auto *built = new Rules;
        for (const auto &[pattern, label, check] : table) {
            Rule rule{QRegularExpression(pattern, options), QString::fromUtf8(label), check};
            rule.pattern.optimize();
            built->list.push_back(std::move(rule));
        }
        return built;
    }();
    return *instance;
}

#undef LB

bool rule_matches(const Rule &rule, const QString &text) {
    if (!rule.check) {
        return rule.pattern.match(text).hasMatch();
    }
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
    while (it.hasNext()) {
        if (rule.check(it.next())) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString find_sensitive(const QString &text) {
    if (text.isEmpty()) {
        return {};
    }
    Rules &all = rules();
    std::lock_guard lock(all.mutex);
    for (const Rule &rule : all.list) {
        if (rule.pattern.isValid() && rule_matches(rule, text)) {
            return rule.label;
        }
    }
    return {};
}

bool is_sensitive(const QString &text) {
    return !find_sensitive(text).isEmpty();
}

bool is_sensitive_utf8(const std::string &text) {
    return is_sensitive(QString::fromStdString(text));
}

}  // namespace sensitive
