#pragma once

#include "ui/text_wrap.h"

#include <QFont>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;

// Paints a record row of the prompt list as a card: a check box, a grey meta line (time, source, a
// star for starred records) and the whole text wrapped to the list's width. Row heights come from the
// same wrapped lines, kept in a bounded cache. Header rows are left to the standard painting.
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
        friend size_t qHash(const Key &key, size_t seed = 0) {
            return qHashMulti(seed, key.text, key.width, key.line_limit, key.max_chars);
        }
    };
    // The measure of the last font asked for, which remembers each character's advance.
    const text_wrap::Measure &measure_for(const QFont &font) const;

    QAbstractItemView *view_;
    int line_limit_;
    int max_chars_ = MAX_CHARS;
    mutable QHash<Key, QStringList> cache_;
    mutable std::optional<QFont> measure_font_;
    mutable text_wrap::Measure measure_;
};
