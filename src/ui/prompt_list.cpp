#include "ui/prompt_list.h"

#include "services/text_utils.h"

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
    auto *item = new QListWidgetItem;
    item->setData(ROLE_PROMPT, QVariant::fromValue(record));
    item->setData(ROLE_KIND, KIND_ITEM);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(ROLE_CHECKED, false);
    item->setToolTip(tooltip(record.content));
    return item;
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

qint64 fill(QListWidget &list, const std::vector<PromptRecord> &records) {
    // Day -> indexes into records, in the query's order; the map walks days in descending order,
    // which puts the undated group (the empty day) last.
    std::map<QString, std::vector<std::size_t>, std::greater<>> groups;
    qint64 max_id = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        groups[day_of(records[i])].push_back(i);
        max_id = std::max(max_id, records[i].id);
    }
    for (const auto &[day, indexes] : groups) {
        list.addItem(make_header(day, static_cast<qint64>(indexes.size())));
        for (std::size_t i : indexes) {
            list.addItem(make_item(records[i]));
        }
    }
    return max_id;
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
