/*
 * Holds the list's rows over one record vector. reset groups the records by day through day_groups
 * and lays out each header row followed by its record rows, while insert_record adds one record at
 * the top without regrouping. Each Row points either into records_ or into headers_, so data,
 * flags and the accessors first ask which kind a row is. Check marks live on the rows, with
 * checked_ kept as their count, and each path that changes a mark emits checks_changed.
 */
#include "ui/prompt_list_model.h"

#include "ui/prompt_list.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <functional>
#include <map>

using namespace prompt_list;

namespace {

const QColor HEADER_TEXT(0x09, 0x69, 0xda);
const QColor HEADER_BACKGROUND(0xf6, 0xf8, 0xfa);

QFont header_font() {
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

// A run of one day's records: [first, first + count) of the order the rows take them in.
struct DayGroup {
    QString day;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The records' day groups in list order: newest day first, the undated group (the empty day) last,
// each group's records in the query's order. `order` receives the record indexes group by group.
std::vector<DayGroup> day_groups(const std::vector<PromptRecord> &records, std::vector<std::size_t> &order) {
    // The query sorts by created_at, so each day's records usually stand together and the days
    // already descend: one pass then suffices. Anything else is grouped through a sorted map.
    std::vector<DayGroup> groups;
    // For days B, B, A, the pass gives group B (first 0, count 2) and group A (first 2, count 1).
    // A later B is neither equal to A nor below it, so in_order turns false.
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
    // In the one-pass case each group's records already stand together, so the identity order lets
    // first and count index the records directly.
    order.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = i;
    }
    if (in_order) {
        return groups;
    }
    // Descending keys put the newest day first and the empty day last. Indexes are appended in
    // ascending i, so each day keeps the input order.
    std::map<QString, std::vector<std::size_t>, std::greater<>> by_day;
    for (std::size_t i = 0; i < records.size(); ++i) {
        by_day[day_of(records[i])].push_back(i);
    }
    groups.clear();
    // next is the slot in order where the current group's indexes begin, which becomes that
    // group's first.
    std::size_t next = 0;
    for (const auto &[day, indexes] : by_day) {
        groups.push_back({day, next, indexes.size()});
        for (std::size_t i : indexes) {
            order[next++] = i;
        }
    }
    return groups;
}

}  // namespace

PromptListModel::PromptListModel(QObject *parent) : QAbstractListModel(parent) {}

int PromptListModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PromptListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || !valid(index.row())) {
        return {};
    }
    const Row &row = rows_[static_cast<std::size_t>(index.row())];
    // A header row answers display text, kind, date, count and its styling roles. A record row
    // answers with its record, kind, check state and tooltip, and any other role gets an empty
    // QVariant.
    if (row.header >= 0) {
        const Header &header = headers_[static_cast<std::size_t>(row.header)];
        switch (role) {
            case Qt::DisplayRole:
                return header_text(header.day, header.count);
            case ROLE_KIND:
                return KIND_HEADER;
            case ROLE_DATE:
                return header.day;
            case ROLE_COUNT:
                return header.count;
            case Qt::FontRole:
                return header_font();
            case Qt::ForegroundRole:
                return QBrush(HEADER_TEXT);
            case Qt::BackgroundRole:
                return QBrush(HEADER_BACKGROUND);
            default:
                return {};
        }
    }
    const PromptRecord &record = records_[static_cast<std::size_t>(row.record)];
    switch (role) {
        case ROLE_PROMPT:
            return QVariant::fromValue(record);
        case ROLE_KIND:
            return KIND_ITEM;
        case Qt::CheckStateRole:
            return static_cast<int>(row.checked ? Qt::Checked : Qt::Unchecked);
        case Qt::ToolTipRole:
            // The tooltip is built from the full content on each request.
            return tooltip(record.content);
        default:
            return {};
    }
}

bool PromptListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    // Header rows and out-of-range rows take nothing, matching flags, which gives them no item
    // flags.
    if (!index.isValid() || !is_item(index.row())) {
        return false;
    }
    Row &row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::CheckStateRole) {
        const bool checked = value.toInt() == Qt::Checked;
        // Setting the state a row already has still returns true but emits nothing, so checked_
        // stays equal to the number of checked rows.
        if (checked != row.checked) {
            row.checked = checked;
            checked_ += checked ? 1 : -1;
            Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
            Q_EMIT checks_changed();
        }
        return true;
    }
    // Only a QVariant that holds a PromptRecord is accepted; any other value for this role falls
    // through to false.
    if (role == ROLE_PROMPT && value.metaType() == QMetaType::fromType<PromptRecord>()) {
        replace_record(index.row(), value.value<PromptRecord>());
        return true;
    }
    return false;
}

Qt::ItemFlags PromptListModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || !is_item(index.row())) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

qint64 PromptListModel::reset(std::vector<PromptRecord> records) {
    std::vector<std::size_t> order;
    // The grouping reads the argument before it is moved into records_, and order maps each
    // group's slots to record indexes.
    const std::vector<DayGroup> groups = day_groups(records, order);
    // This is read before checked_ is zeroed below, so checks_changed is emitted only when marks
    // were actually dropped.
    const bool had_checks = checked_ > 0;
    beginResetModel();
    records_ = std::move(records);
    headers_.clear();
    rows_.clear();
    rows_.reserve(records_.size() + groups.size());
    headers_.reserve(groups.size());
    for (const DayGroup &group : groups) {
        // Groups B (two records) then A (one) give five rows: header 0, two record rows, header 1,
        // and one record row.
        rows_.push_back({-1, static_cast<int>(headers_.size()), false});
        headers_.push_back({group.day, static_cast<qint64>(group.count)});
        for (std::size_t k = group.first; k < group.first + group.count; ++k) {
            rows_.push_back({static_cast<int>(order[k]), -1, false});
        }
    }
    checked_ = 0;
    endResetModel();
    if (had_checks) {
        Q_EMIT checks_changed();
    }
    // Because max_id starts at 0, an empty vector or one with only non-positive ids returns 0.
    qint64 max_id = 0;
    for (const PromptRecord &record : records_) {
        max_id = std::max(max_id, record.id);
    }
    return max_id;
}

bool PromptListModel::insert_record(const PromptRecord &record) {
    const QString day = day_of(record);
    bool new_header = false;
    // An empty list gets a header for the record's day. A top header with an earlier day gets a
    // new header above it, and the same day joins it. An earlier record day, or a top row that is
    // not a header, is refused.
    if (rows_.empty()) {
        new_header = true;
    } else if (rows_.front().header >= 0) {
        const QString &top_day = headers_[static_cast<std::size_t>(rows_.front().header)].day;
        if (day > top_day) {
            new_header = true;
        } else if (day != top_day) {
            return false;
        }
    } else {
        return false;
    }
    if (new_header) {
        beginInsertRows({}, 0, 0);
        // The new header's index is appended at the end of headers_, so headers_ no longer follows
        // row order; rows refer to headers only by index.
        rows_.insert(rows_.begin(), Row{-1, static_cast<int>(headers_.size()), false});
        headers_.push_back({day, 0});
        endInsertRows();
    }
    Header &header = headers_[static_cast<std::size_t>(rows_.front().header)];
    ++header.count;
    // Row 0 is the day's header at this point, and it is repainted because its count changed.
    Q_EMIT dataChanged(index(0), index(0));
    beginInsertRows({}, 1, 1);
    // The record goes to the end of records_ while its row goes to position 1, just under its
    // header.
    records_.push_back(record);
    rows_.insert(rows_.begin() + 1, Row{static_cast<int>(records_.size() - 1), -1, false});
    endInsertRows();
    return true;
}

bool PromptListModel::is_header(int row) const {
    return valid(row) && rows_[static_cast<std::size_t>(row)].header >= 0;
}

bool PromptListModel::is_item(int row) const {
    return valid(row) && rows_[static_cast<std::size_t>(row)].record >= 0;
}

const PromptRecord *PromptListModel::record_at(int row) const {
    return is_item(row) ? &records_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].record)]
                        : nullptr;
}

// This is a linear scan over the rows, returning the first match.
int PromptListModel::row_of(qint64 id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].record >= 0 && records_[static_cast<std::size_t>(rows_[i].record)].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PromptListModel::replace_record(int row, const PromptRecord &record) {
    if (!is_item(row)) {
        return;
    }
    records_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].record)] = record;
    // Row count and row kinds stay the same, and the check mark lives on the Row, which is left
    // untouched.
    Q_EMIT dataChanged(index(row), index(row), {ROLE_PROMPT, Qt::ToolTipRole});
}

QString PromptListModel::header_day(int row) const {
    return is_header(row)
               ? headers_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].header)].day
               : QString();
}

qint64 PromptListModel::header_count(int row) const {
    return is_header(row)
               ? headers_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].header)].count
               : 0;
}

bool PromptListModel::is_checked(int row) const {
    return is_item(row) && rows_[static_cast<std::size_t>(row)].checked;
}

// Record rows are counted while they are set, so checked_ becomes that count or 0. checks_changed
// is emitted even when no mark changed.
int PromptListModel::set_all_checked(bool checked) {
    int items = 0;
    for (Row &row : rows_) {
        if (row.record >= 0) {
            row.checked = checked;
            ++items;
        }
    }
    checked_ = checked ? items : 0;
    // A range from row 0 to row -1 would be invalid, so an empty list announces nothing.
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::CheckStateRole});
    }
    Q_EMIT checks_changed();
    return items;
}
