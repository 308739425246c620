#pragma once

#include <QObject>
#include <QPointer>

class I18n;
class QLabel;
class QListWidget;
class QListWidgetItem;

// Check bookkeeping of the prompt list: the number of checked record rows, kept as rows are checked
// one by one, and the selection label ("n selected": the checked rows, else the highlighted ones).
// It connects itself to the list's item and selection changes; header rows never count.
class CheckTracker : public QObject {
    Q_OBJECT
public:
    // label: the selection label (may be null).
    CheckTracker(QListWidget *list, QLabel *label, const I18n &i18n);

    int count() const { return count_; }
    // After the list was rebuilt: nothing is checked.
    void reset();
    // Checks or unchecks every record row at once.
    void set_all(bool checked);
    void refresh_label();
    // A row changed; counts it when its check mark is what changed.
    void on_item_changed(QListWidgetItem *item);

private:
    QListWidget *list_;
    QPointer<QLabel> label_;
    const I18n &i18n_;
    int count_ = 0;
    bool updating_ = false;
};
