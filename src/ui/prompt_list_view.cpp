/*
 * A list view that owns its PromptListModel as a child and maps Qt's index-based signals and
 * selection to row numbers, passing on only record rows.
 */
#include "ui/prompt_list_view.h"

#include "ui/prompt_list_model.h"

#include <QItemSelectionModel>

#include <algorithm>

PromptListView::PromptListView(QWidget *parent) : QListView(parent), rows_(new PromptListModel(this)) {
    setModel(rows_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows differ in height, and uniform sizes would make the view reuse a single row's size for
    // every row.
    setUniformItemSizes(false);
    setWordWrap(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (rows_->is_item(index.row())) {
            Q_EMIT record_activated(index.row());
        }
    });
}

int PromptListView::count() const {
    return rows_->rowCount();
}

const PromptRecord *PromptListView::record_at(int row) const {
    return rows_->record_at(row);
}

std::vector<int> PromptListView::selected_item_rows() const {
    std::vector<int> rows;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected) {
        if (rows_->is_item(index.row())) {
            rows.push_back(index.row());
        }
    }
    // selectedIndexes need not come in row order, hence the sort after header rows are dropped.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PromptListView::set_row_selected(int row, bool selected) {
    const QModelIndex index = rows_->index(row);
    // An out-of-range row also has no flags and is skipped the same way.
    if (!(rows_->flags(index) & Qt::ItemIsSelectable)) {
        return;  // header rows are never highlighted
    }
    selectionModel()->select(index, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}
