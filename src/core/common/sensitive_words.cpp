/*
 * Prepares a text once for the word search and finds a rule's words in it. prepare lowers the text
 * and keeps one byte per character: ASCII as it is, anything else as 0x80. An ASCII word is then
 * found with a byte search whose positions are those of the lower-case text, and a word with other
 * characters is searched in the UTF-16 lower-case text. Finder remembers, for each of a rule's
 * words, where it was last found, so repeated calls to next with rising positions search a word
 * again only once the caller has passed it.
 */
#include "core/common/sensitive_words.h"

#include <QStringView>

#include <algorithm>
#include <string_view>

namespace sensitive::words {

namespace {

// Marks a word that has not been searched yet. -1, from find, means it was searched and is absent
// from that point on.
constexpr qsizetype NOT_SEARCHED = -2;
constexpr char16_t LONG_S = 0x017F;  // matches "s" when case is ignored, and stays as it is in lower case

}  // namespace

Prepared prepare(const QString &text) {
    Prepared prepared;
    prepared.lower = text.toLower();
    prepared.bytes.resize(std::size_t(prepared.lower.size()));
    bool long_s = false;
    for (qsizetype i = 0; i < prepared.lower.size(); ++i) {
        const char16_t c = prepared.lower.at(i).unicode();
        // 0x80 is no ASCII byte, so no ASCII word can match across a character that is not ASCII,
        // and each byte index stays the index of its character.
        prepared.bytes[std::size_t(i)] = c < 0x80 ? char(c) : char(0x80);
        long_s = long_s || c == LONG_S;
    }
    // Positions are exact only when lower-casing kept the length and no long s is present, since
    // the long s matches s when case is ignored but stays unchanged in lower case.
    prepared.positions_exact = !long_s && prepared.lower.size() == text.size();
    return prepared;
}

std::vector<Word> split(const char *words) {
    std::vector<Word> list;
    if (words == nullptr) {
        return list;
    }
    for (const QString &part : QString::fromUtf8(words).split(u'|')) {
        const bool ascii =
            std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.unicode() < 0x80; });
        // A word with any character outside ASCII gets an empty ascii, which makes find search it
        // in the UTF-16 text instead of the bytes.
        list.push_back({part, ascii ? part.toStdString() : std::string()});
    }
    return list;
}

qsizetype find(const Prepared &text, const Word &word, qsizetype from) {
    if (word.ascii.empty()) {
        const std::u16string_view lower(reinterpret_cast<const char16_t *>(text.lower.utf16()),
                                        std::size_t(text.lower.size()));
        const std::u16string_view needle(reinterpret_cast<const char16_t *>(word.text.utf16()),
                                         std::size_t(word.text.size()));
        const std::size_t at = lower.find(needle, std::size_t(from));
        return at == std::u16string_view::npos ? -1 : qsizetype(at);
    }
    const std::size_t at = std::string_view(text.bytes).find(word.ascii, std::size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

Finder::Finder(const Prepared &text, const std::vector<Word> &words)
    : text_(text), words_(words), found_(words.size(), NOT_SEARCHED) {}

qsizetype Finder::next(qsizetype from) {
    qsizetype nearest = -1;
    for (std::size_t i = 0; i < words_.size(); ++i) {
        // A word is searched again only when it was never searched or its last find lies before
        // from. A find at or after from stays valid, and -1 stays -1, which holds only while from
        // never decreases. E.g. found_ {10, 40}: next(0) gives 10, and next(11) searches the first
        // word again from 11 and keeps 40.
        if (found_[i] == NOT_SEARCHED || (found_[i] >= 0 && found_[i] < from)) {
            found_[i] = find(text_, words_[i], from);
        }
        if (found_[i] >= 0 && (nearest < 0 || found_[i] < nearest)) {
            nearest = found_[i];
        }
    }
    return nearest;
}

}  // namespace sensitive::words
