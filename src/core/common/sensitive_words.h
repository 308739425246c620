#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Where a rule's words stand in a text: the cheap search that decides which patterns are tried and
// where. The text is prepared once for all rules (lower case, and a byte per character for the search).
namespace sensitive::words {

struct Prepared {
    QString lower;
    std::string bytes;  // ASCII characters of the lower-case text as they are, any other as 0x80
    // The positions of the lower-case text are the text's own and no character other than ASCII
    // letters and the Kelvin sign matches a word's letter when case is ignored.
    bool positions_exact = false;
};

Prepared prepare(const QString &text);

struct Word {
    QString text;
    std::string ascii;  // the same when the word is plain ASCII; empty otherwise
};

std::vector<Word> split(const char *words);

// The first occurrence of the word at or after from, or -1.
qsizetype find(const Prepared &text, const Word &word, qsizetype from);

// The next occurrence of any of a rule's words, remembering where each word was last found.
class Finder {
public:
    Finder(const Prepared &text, const std::vector<Word> &words);
    qsizetype next(qsizetype from);

private:
    const Prepared &text_;
    const std::vector<Word> &words_;
    std::vector<qsizetype> found_;
};

}  // namespace sensitive::words
