#pragma once

#include "core/library/prompt_record.h"

#include <QString>
#include <QStringView>

// The library's search test in memory: `text LIKE '%' || fragment || '%'` as SQLite decides it
// ("%" any run of characters, "_" one character, only ASCII letters ignore case, a text or pattern
// ends at its first U+0000). A record matches when its content, source or window title does.
namespace search_match {

class Fragment {
public:
    // fragment: the search text as the library's search receives it.
    explicit Fragment(const QString &fragment);

    // False when the fragment is longer than SQLite allows a LIKE pattern to be (the library's search
    // then fails): ask the library instead.
    bool usable() const { return usable_; }
    bool matches(QStringView text) const;
    bool matches(const PromptRecord &record) const;

private:
    QString folded_;  // ASCII letters in lower case, as SQLite receives the fragment (UTF-8 round trip)
    std::u32string pattern_;  // '%' fragment '%' in code points, ASCII folded, when it has wildcards
    bool wildcards_ = false;
    bool usable_ = true;
};

}  // namespace search_match
