#pragma once

#include <QListView>

#include <vector>

class PromptListModel;
struct PromptRecord;

// The main window's list: a list view over its own PromptListModel. Rows have heights of their own
// (the delegate measures them), selection is extended and the context menu is the owner's.
class PromptListView final : public QListView {
    Q_OBJECT
public:
    explicit PromptListView(QWidget *parent = nullptr);

    PromptListModel &rows() const { return *rows_; }
    int count() const;
    // The record of a row, or null for a header row or a row out of range.
    const PromptRecord *record_at(int row) const;
    // The highlighted record rows, top to bottom.
    std::vector<int> selected_item_rows() const;
    void set_row_selected(int row, bool selected);

Q_SIGNALS:
    // A record row was double-clicked.
    void record_activated(int row);

private:
    PromptListModel *rows_;
};
