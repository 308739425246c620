#include "core/common/sensitive.h"

#include "core/common/sensitive_checks.h"
#include "core/common/sensitive_rule.h"

#include <QRegularExpression>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

namespace sensitive {

namespace rules {

Check random_group(int group, bool needs_digit) {
    return [group, needs_digit](const Match &m) {
        return checks::random_looking(m.capturedView(group), needs_digit);
    };
}

Check literal_group(int group) {
    return [group](const Match &m) { return checks::literal_secret(m.capturedView(group)); };
}

Table numbers() {
    return {
        {QStringLiteral(
             R"((?<![\dA-Za-z_])(?<!\d[ \-])(?<![A-Za-z]-)\d(?:[ \-]?\d){12,18}+(?![ \-]?\d)(?![A-Za-z_]))"),
         "payment_card", [](const Match &m) { return checks::payment_card(m.capturedView(0)); }},
        {QStringLiteral(R"((?<![\dA-Za-z_])\d{17}+[\dXx](?![\dA-Za-z_]))"), "cn_resident_id",
         [](const Match &m) { return checks::resident_id(m.capturedView(0)); }},
    };
}

}  // namespace rules

namespace {

struct Rule {
    QRegularExpression pattern;
    QString label;
    rules::Check check;
    QStringList needles;
};

struct Compiled {
    std::vector<Rule> list;
    std::mutex mutex;  // one matcher at a time: a compiled pattern is shared by every thread
};

// In order of precedence: the first rule that matches names the secret.
Compiled &compiled() {
    static Compiled *const instance = [] {
        auto *built = new Compiled;
        for (rules::Table (*table)() :
             {rules::encoded, rules::prefixed, rules::commands, rules::numbers, rules::assignments}) {
            for (rules::Spec &spec : table()) {
                Rule rule{QRegularExpression(spec.pattern, QRegularExpression::UseUnicodePropertiesOption),
                          QString::fromLatin1(spec.label), std::move(spec.check),
                          spec.needles ? QString::fromUtf8(spec.needles).split(u'|') : QStringList()};
                rule.pattern.optimize();
                built->list.push_back(std::move(rule));
            }
        }
        return built;
    }();
    return *instance;
}

// Whether the text (in lower case) holds one of the rule's words; a rule without words always runs.
bool worth_trying(const Rule &rule, const QString &lower) {
    if (rule.needles.isEmpty()) {
        return true;
    }
    for (const QString &needle : rule.needles) {
        if (lower.contains(needle)) {
            return true;
        }
    }
    return false;
}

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
    Compiled &all = compiled();
    const QString lower = text.toLower();
    std::lock_guard lock(all.mutex);
    for (const Rule &rule : all.list) {
        if (rule.pattern.isValid() && worth_trying(rule, lower) && rule_matches(rule, text)) {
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
