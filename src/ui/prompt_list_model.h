#pragma once

#include "core/library/prompt_record.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

// The rows of the main window's list over one vector of records: one header row per day, the day's
// record rows below it, newest day first and the undated group last. A row is two integers; the
// records are kept once, in the order the library returned them. Check marks live here too, with
// their count kept as they change.
class PromptListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PromptListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // A record row takes a check state (Qt::CheckStateRole) and a replacement record (ROLE_PROMPT).
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Replaces every row with the records (newest first, as the library returns them) grouped by day;
    // nothing is checked afterwards. Returns the highest record id, 0 for none.
    qint64 reset(std::vector<PromptRecord> records);
    void clear() { reset({}); }

    // Puts a new record at the top of its day when that day is the top header's or a later one. False
    // (rows unchanged) when the record's day lies before the top header's: the caller then reloads.
    bool insert_record(const PromptRecord &record);

    // Every record, in the order reset received them (records inserted since come last).
    const std::vector<PromptRecord> &records() const { return records_; }

    bool is_header(int row) const;
    bool is_item(int row) const;
    // The record of a record row; null for a header row or a row out of range.
    const PromptRecord *record_at(int row) const;
    // The first record row holding the id, or -1.
    int row_of(qint64 id) const;
    // Puts a new version of a record row's record in place (its check mark stays).
    void replace_record(int row, const PromptRecord &record);
    // A header row's day ("yyyy-MM-dd", empty for the undated group) and record count.
    QString header_day(int row) const;
    qint64 header_count(int row) const;

    bool is_checked(int row) const;
    int checked_count() const { return checked_; }
    // Checks or unchecks every record row at once; returns the number of record rows.
    int set_all_checked(bool checked);

Q_SIGNALS:
    // A check mark changed (one row, every row, or all dropped by a reset).
    void checks_changed();

private:
    struct Header {
        QString day;
        qint64 count = 0;
    };
    // A record row: `record` indexes records_, header is -1. A header row: the reverse.
    struct Row {
        int record = -1;
        int header = -1;
        bool checked = false;
    };

    bool valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

    std::vector<PromptRecord> records_;
    std::vector<Header> headers_;
    std::vector<Row> rows_;
    int checked_ = 0;
};
