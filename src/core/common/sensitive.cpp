#include "core/common/sensitive.h"

#include "core/common/sensitive_checks.h"
#include "core/common/sensitive_rule.h"
#include "core/common/sensitive_words.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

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
    std::vector<words::Word> needles;
    // Every match lies within one line and holds one of the words: only the lines with a word are searched.
    bool one_line = false;
    int reach = -1;
};

struct Compiled {
    std::vector<Rule> list;
    std::mutex mutex;  // one matcher at a time: a compiled pattern is shared by every thread
};

// In order of precedence: the first rule that matches names the secret.
Compiled &compiled() {
    static Compiled *const instance = [] {
        auto *built = new Compiled;
        const std::pair<rules::Table (*)(), bool> tables[] = {{rules::encoded, false},
                                                              {rules::prefixed, true},
                                                              {rules::commands, true},
                                                              {rules::numbers, false},
                                                              {rules::assignments, true}};
        for (const auto &[table, one_line] : tables) {
            for (rules::Spec &spec : table()) {
                Rule rule{QRegularExpression(spec.pattern, QRegularExpression::UseUnicodePropertiesOption),
                          QString::fromLatin1(spec.label),
                          std::move(spec.check),
                          words::split(spec.needles),
                          one_line && spec.needles != nullptr && spec.single_line,
                          spec.reach};
                rule.pattern.optimize();
                built->list.push_back(std::move(rule));
            }
        }
        return built;
    }();
    return *instance;
}

// Whether the text (in lower case) holds one of the rule's words; a rule without words always runs.
bool worth_trying(const Rule &rule, const words::Prepared &text) {
    if (rule.needles.empty()) {
        return true;
    }
    return std::any_of(rule.needles.cbegin(), rule.needles.cend(),
                       [&text](const words::Word &word) { return words::find(text, word, 0) >= 0; });
}

// Every match the pattern finds in the subject from the offset on, in order, until the check accepts one.
bool any_accepted(const Rule &rule, QStringView subject, qsizetype offset) {
    if (!rule.check) {
        return rule.pattern.match(subject, offset).hasMatch();
    }
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(subject, offset);
    while (it.hasNext()) {
        if (rule.check(it.next())) {
            return true;
        }
    }
    return false;
}

qsizetype line_start(const QString &text, qsizetype at) {
    return text.lastIndexOf(u'\n', at) + 1;
}

qsizetype line_end(const QString &text, qsizetype at) {  // after the line's "\n"
    const qsizetype newline = text.indexOf(u'\n', at);
    return newline < 0 ? text.size() : newline + 1;
}

// Lines with a word closer than this to the block before join it: one search costs more than the gap.
constexpr qsizetype JOIN_GAP = 64;

// The same matches as a search of the whole text, found by searching only blocks of lines that hold a
// word (the subject ends with the block; what stands before it stays visible to look-behinds).
bool accepted_in_lines(const Rule &rule, const QString &text, const words::Prepared &prepared) {
    words::Finder finder(prepared, rule.needles);
    qsizetype cursor = 0;
    for (qsizetype at = finder.next(cursor); at >= 0; at = finder.next(cursor)) {
        const qsizetype begin =
            std::max({cursor, line_start(text, at), rule.reach < 0 ? 0 : at - qsizetype(rule.reach)});
        qsizetype end = line_end(text, at);
        for (qsizetype more = finder.next(end); more >= 0 && more - end < JOIN_GAP; more = finder.next(end)) {
            end = line_end(text, more);
        }
        if (any_accepted(rule, QStringView(text).left(end), begin)) {
            return true;
        }
        cursor = end;
    }
    return false;
}

bool rule_matches(const Rule &rule, const QString &text, const words::Prepared &prepared) {
    if (rule.one_line && prepared.positions_exact) {
        return accepted_in_lines(rule, text, prepared);
    }
    return any_accepted(rule, text, 0);
}

}  // namespace

QString find_sensitive(const QString &text) {
    if (text.isEmpty()) {
        return {};
    }
    Compiled &all = compiled();
    const words::Prepared prepared = words::prepare(text);
    std::lock_guard lock(all.mutex);
    for (const Rule &rule : all.list) {
        if (rule.pattern.isValid() && worth_trying(rule, prepared) && rule_matches(rule, text, prepared)) {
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
