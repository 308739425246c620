#pragma once

#include "ui/text_wrap.h"

#include <QFont>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;

// Paints a record row of the prompt list as a card: a check box, a grey meta line (time, source, a
// star for starred records) and the whole text wrapped to the list's width. Header rows are left to
// the standard painting.
//
// Row heights are measured on demand: the rows at the top of the list (what a load shows first) from
// their wrapped lines, every other row from an estimate over its characters until it is painted,
// when its wrapped lines give the exact height and the list is laid out again if the estimate was
// off. Heights are kept per record (id and text) for the current width and font, so a search that
// shows rows seen before measures nothing again.
class PromptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int HEAD_H = 18;
    static constexpr int PAD_T = 6;
    static constexpr int PAD_B = 8;
    static constexpr int PAD_X = 10;
    static constexpr int CHECK_W = 26;
    static constexpr int MAX_CHARS = 20000;
    static constexpr int CACHE_LIMIT = 800;
    static constexpr int FALLBACK_VIEW_WIDTH = 640;
    static constexpr int MIN_CONTENT_WIDTH = 120;
    // Rows from the top measured exactly when first asked: more than a tall window shows.
    static constexpr int EXACT_TOP_ROWS = 64;
    static constexpr int HEIGHT_CACHE_LIMIT = 200000;

    // line_limit 0: as many lines as the text needs.
    explicit PromptDelegate(QAbstractItemView *view, int line_limit = 0);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The width the text gets: the viewport's width less the paddings and the check column.
    int content_width() const;
    // The wrapped lines of a text, through the cache.
    QStringList lines_for(const QFont &font, const QString &text, int width) const;
    qsizetype cache_size() const { return cache_.size(); }
    // The height of a record row whose text wraps into `lines` lines in `font`.
    static int row_height(const QFont &font, qsizetype lines);
    // The number of lines a text is estimated to wrap into at `width`, from its characters' average
    // widths in `font` (without wrapping it); hard line breaks are counted as the wrap counts them.
    static int estimated_lines(const QFont &font, const QString &text, int width, int line_limit = 0);
    // Whether a record row's height so far is its measured one (not an estimate).
    bool height_is_exact(const QModelIndex &index) const;

    // The meta line of a record row: "⭐ " for a starred record, the time (or "--:--:--"), three blanks
    // and the source in brackets (or "-").
    static QString meta_text(const QString &created_at, const QString &source_app, bool starred);

private:
    // Keyed by the text itself (shared, not copied) rather than its hash alone, so two texts whose
    // hashes collide never get each other's lines.
    struct Key {
        QString text;
        int width;
        int line_limit;
        int max_chars;
        bool operator==(const Key &) const = default;
        // Qt's hashed containers find the hash by this exact name.
        friend size_t qHash(const Key &key, size_t seed = 0) {  // NOLINT(readability-identifier-naming)
            return qHashMulti(seed, key.text, key.width, key.line_limit, key.max_chars);
        }
    };
    // A record's row height for the current width and font, keyed by its id and checked against its text.
    struct Height {
        QString text;
        int height = 0;
        bool exact = false;
    };
    // The measure of the last font asked for, which remembers each character's advance.
    const text_wrap::Measure &measure_for(const QFont &font) const;
    // The height cache for this width and font (emptied when either changed).
    QHash<qint64, Height> &heights_for(const QFont &font, int width) const;
    // Asks the list to lay its rows out again, once for however many rows changed in one pass.
    void request_layout() const;

    QAbstractItemView *view_;
    int line_limit_;
    int max_chars_ = MAX_CHARS;
    mutable QHash<Key, QStringList> cache_;
    mutable std::optional<QFont> measure_font_;
    mutable text_wrap::Measure measure_;
    mutable QHash<qint64, Height> heights_;
    mutable int heights_width_ = -1;
    mutable std::optional<QFont> heights_font_;
    mutable int line_spacing_ = 0;      // of heights_font_
    mutable qreal narrow_advance_ = 0;  // its average character width
    mutable qreal wide_advance_ = 0;    // its advance of a wide (CJK) character
    mutable bool layout_requested_ = false;
};
