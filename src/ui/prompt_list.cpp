#include "ui/prompt_list.h"

#include "core/common/text_utils.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QListWidget>
#include <QListWidgetItem>

#include <algorithm>
#include <map>

namespace prompt_list {

namespace {

const QColor HEADER_TEXT(0x09, 0x69, 0xda);
const QColor HEADER_BACKGROUND(0xf6, 0xf8, 0xfa);

QFont header_font() {
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

// A record row. What every record row has in common (its kind, an unchecked box, its tooltip made
// from the record's text) is answered when asked rather than stored, so building a row costs one
// allocation for the record and nothing per role. Values set later (a check, a new record) are kept
// and announced to the list the ordinary way.
class RecordRow final : public QListWidgetItem {
public:
    static constexpr int TYPE = QListWidgetItem::UserType + 1;

    explicit RecordRow(QVariant record) : QListWidgetItem(nullptr, TYPE), record_(std::move(record)) {
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }

    QVariant data(int role) const override {
        switch (role) {
            case ROLE_PROMPT:
                return record_;
            case ROLE_KIND:
                return KIND_ITEM;
            case Qt::CheckStateRole:
            case ROLE_CHECKED:
            case Qt::ToolTipRole: {
                QVariant own = QListWidgetItem::data(role);
                if (own.isValid()) {
                    return own;
                }
                if (role == Qt::CheckStateRole) {
                    return static_cast<int>(Qt::Unchecked);
                }
                if (role == ROLE_CHECKED) {
                    return false;
                }
                return tooltip(static_cast<const PromptRecord *>(record_.constData())->content);
            }
            default:
                return QListWidgetItem::data(role);
        }
    }

    void setData(int role, const QVariant &value) override {
        if (role == ROLE_PROMPT) {
            if (value.metaType() != QMetaType::fromType<PromptRecord>()) {
                return;  // a record row always holds a record
            }
            record_ = value;
        }
        QListWidgetItem::setData(role, value);  // stores it and tells the list
    }

    QListWidgetItem *clone() const override { return new RecordRow(*this); }

private:
    QVariant record_;  // always a PromptRecord
};

QVariant record_variant(PromptRecord &&record) {
    QVariant value(QMetaType::fromType<PromptRecord>());
    *static_cast<PromptRecord *>(value.data()) = std::move(record);
    return value;
}

}  // namespace

QString day_of(const PromptRecord &record) {
    return record.created_at.left(10);
}

QString tooltip(const QString &text, int limit) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text::length(normal) <= limit) {
        return normal;
    }
    return text::left(normal, limit) + QStringLiteral("\n\u2026");
}

QString header_text(const QString &day, qint64 count) {
    return QStringLiteral("  \U0001F4C5 ") + day + QStringLiteral("   (") + QString::number(count) +
           QStringLiteral(")");
}

QListWidgetItem *make_header(const QString &day, qint64 count) {
    auto *item = new QListWidgetItem(header_text(day, count));
    item->setData(ROLE_KIND, KIND_HEADER);
    item->setData(ROLE_DATE, day);
    item->setData(ROLE_COUNT, count);
    item->setFlags(Qt::NoItemFlags);
    item->setForeground(QBrush(HEADER_TEXT));
    item->setBackground(QBrush(HEADER_BACKGROUND));
    item->setFont(header_font());
    return item;
}

QListWidgetItem *make_item(const PromptRecord &record) {
    return new RecordRow(QVariant::fromValue(record));
}

QListWidgetItem *make_item(PromptRecord &&record) {
    return new RecordRow(record_variant(std::move(record)));
}

bool is_header(const QListWidgetItem *item) {
    return item && item->data(ROLE_KIND).toString() == KIND_HEADER;
}
bool is_item(const QListWidgetItem *item) {
    return item && item->data(ROLE_KIND).toString() == KIND_ITEM;
}

PromptRecord record_of(const QListWidgetItem *item) {
    return item ? item->data(ROLE_PROMPT).value<PromptRecord>() : PromptRecord{};
}

void replace_record(QListWidgetItem *item, const PromptRecord &record) {
    item->setData(ROLE_PROMPT, QVariant::fromValue(record));
    item->setToolTip(tooltip(record.content));
}

bool matches_filters(const PromptRecord &record, const Filters &filters) {
    if (!filters.source.isEmpty() && record.source_app != filters.source) {
        return false;
    }
    if (!filters.date.isEmpty() && day_of(record) != filters.date) {
        return false;
    }
    const QString keyword = filters.search.trimmed();
    if (!keyword.isEmpty()) {
        const QString haystack = record.content + u'\n' + record.source_app + u'\n' + record.window_title;
        if (!haystack.toLower().contains(keyword.toLower())) {
            return false;
        }
    }
    return true;
}

namespace {

// The records' day groups in list order: newest day first, the undated group (the empty day) last,
// each group's records in the query's order. Each group is [first, first + count) of `order`.
struct DayGroup {
    QString day;
    std::size_t first = 0;
    std::size_t count = 0;
};

std::vector<DayGroup> day_groups(const std::vector<PromptRecord> &records, std::vector<std::size_t> &order) {
    // The query sorts by created_at, so each day's records usually stand together and the days
    // already descend: one pass then suffices. Anything else is grouped through a sorted map.
    std::vector<DayGroup> groups;
    bool in_order = true;
    for (std::size_t i = 0; i < records.size() && in_order; ++i) {
        const QStringView day = QStringView(records[i].created_at).left(10);
        if (!groups.empty() && day == groups.back().day) {
            ++groups.back().count;
        } else if (groups.empty() || day < groups.back().day) {
            groups.push_back({day.toString(), i, 1});
        } else {
            in_order = false;
        }
    }
    order.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = i;
    }
    if (in_order) {
        return groups;
    }
    std::map<QString, std::vector<std::size_t>, std::greater<>> by_day;
    for (std::size_t i = 0; i < records.size(); ++i) {
        by_day[day_of(records[i])].push_back(i);
    }
    groups.clear();
    std::size_t next = 0;
    for (const auto &[day, indexes] : by_day) {
        groups.push_back({day, next, indexes.size()});
        for (std::size_t i : indexes) {
            order[next++] = i;
        }
    }
    return groups;
}

template <typename MakeRow>
qint64 fill_rows(QListWidget &list, const std::vector<PromptRecord> &records, MakeRow make_row) {
    std::vector<std::size_t> order;
    const std::vector<DayGroup> groups = day_groups(records, order);
    qint64 max_id = 0;
    for (const PromptRecord &record : records) {
        max_id = std::max(max_id, record.id);
    }
    for (const DayGroup &group : groups) {
        list.addItem(make_header(group.day, static_cast<qint64>(group.count)));
        for (std::size_t k = group.first; k < group.first + group.count; ++k) {
            list.addItem(make_row(order[k]));
        }
    }
    return max_id;
}

}  // namespace

qint64 fill(QListWidget &list, const std::vector<PromptRecord> &records) {
    return fill_rows(list, records, [&](std::size_t i) { return make_item(records[i]); });
}

qint64 fill(QListWidget &list, std::vector<PromptRecord> &&records) {
    return fill_rows(list, records, [&](std::size_t i) { return make_item(std::move(records[i])); });
}

bool insert_record(QListWidget &list, const PromptRecord &record) {
    const QString day = day_of(record);
    QListWidgetItem *top = list.item(0);
    bool new_header = false;
    if (!top) {
        new_header = true;
    } else if (is_header(top)) {
        const QString top_day = top->data(ROLE_DATE).toString();
        if (day > top_day) {
            new_header = true;
        } else if (day != top_day) {
            return false;
        }
    } else {
        return false;
    }
    QListWidgetItem *row = make_item(record);
    FreezeScope freeze(list);
    QListWidgetItem *header = top;
    if (new_header) {
        header = make_header(day, 0);
        list.insertItem(0, header);
    }
    const qint64 count = header->data(ROLE_COUNT).toLongLong() + 1;
    header->setData(ROLE_COUNT, count);
    header->setText(header_text(day, count));
    list.insertItem(list.row(header) + 1, row);
    return true;
}

QListWidgetItem *find_item(const QListWidget &list, qint64 id) {
    for (int i = 0, n = list.count(); i < n; ++i) {
        QListWidgetItem *item = list.item(i);
        if (is_item(item) && record_of(item).id == id) {
            return item;
        }
    }
    return nullptr;
}

QString top_sources_text(const std::vector<std::pair<QString, qint64>> &stats) {
    QStringList parts;
    for (std::size_t i = 0; i < stats.size() && i < 4; ++i) {
        parts.append(stats[i].first + u':' + QString::number(stats[i].second));
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

FreezeScope::FreezeScope(QListWidget &list)
    : list_(list), was_blocked_(list.blockSignals(true)), was_enabled_(list.updatesEnabled()) {
    list_.setUpdatesEnabled(false);
}

FreezeScope::~FreezeScope() {
    list_.setUpdatesEnabled(was_enabled_);
    list_.blockSignals(was_blocked_);
}

}  // namespace prompt_list
