#pragma once

#include <QRegularExpressionMatch>
#include <QString>

#include <functional>
#include <vector>

// The pieces the secret guard is built from: a pattern, the label it gives, and the check that decides
// about each place the pattern finds. Each file of the guard contributes one table of them.
namespace sensitive::rules {

using Match = QRegularExpressionMatch;
// Decides about one place a pattern found; no check means the pattern alone is enough.
using Check = std::function<bool(const Match &)>;

struct Spec {
    QString pattern;
    const char *label;
    Check check;
    // Words of which the text must hold one (in lower case) for the pattern to be tried at all,
    // separated by "|"; none: always tried. A cheap search that spares most texts most patterns.
    const char *needles = nullptr;
    // How far before the word it holds a match may start; -1: anywhere on the word's line.
    int reach = -1;
    // Whether every match stays on one line, so that only the lines holding a word need a search; forms
    // that run over lines (a command continued with "\\", a .netrc entry, an HCL block) say false.
    bool single_line = true;
};
// Every name below starts at most this far before the word it holds ("shared_access_key").
inline constexpr int NAME_REACH = 24;
using Table = std::vector<Spec>;

// A key starts where no ASCII word character stands before it, so "我的密钥sk-…" counts as well.
inline constexpr const char *KEY_START = "(?<![A-Za-z0-9_])";

// The captured group looks random: mixed letters and digits, enough different characters, no mask.
Check random_group(int group, bool needs_digit = false);
// The captured group is a literal secret, not a placeholder, a variable or an expression.
Check literal_group(int group);

// Private keys, with their body, also Base64-encoded; Basic and registry credentials.
Table encoded();
// Keys and tokens recognised by their vendor's published prefix.
Table prefixed();
// Passwords on command lines, in .netrc and .pgpass lines and in connection addresses.
Table commands();
// Payment cards and resident identity numbers.
Table numbers();
// A credential's name and the value given to it: code, configuration, markup, cookies and prose.
Table assignments();

}  // namespace sensitive::rules
