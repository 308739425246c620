#include "ui/check_tracker.h"

#include "core/settings/i18n.h"
#include "ui/prompt_list.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>

using prompt_list::is_item;
using prompt_list::ROLE_CHECKED;

CheckTracker::CheckTracker(QListWidget *list, QLabel *label, const I18n &i18n)
    : QObject(list), list_(list), label_(label), i18n_(i18n) {
    connect(list_, &QListWidget::itemChanged, this, &CheckTracker::on_item_changed);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CheckTracker::refresh_label);
}

void CheckTracker::reset() {
    count_ = 0;
    refresh_label();
}

void CheckTracker::set_all(bool checked) {
    int rows = 0;
    {
        const QSignalBlocker blocker(list_);
        for (int row = 0, n = list_->count(); row < n; ++row) {
            QListWidgetItem *item = list_->item(row);
            if (is_item(item)) {
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
                item->setData(ROLE_CHECKED, checked);
                ++rows;
            }
        }
    }
    list_->viewport()->update();
    count_ = checked ? rows : 0;
    refresh_label();
}

void CheckTracker::refresh_label() {
    int n = count_;
    if (n == 0) {
        const QList<QListWidgetItem *> selected = list_->selectedItems();
        n = static_cast<int>(std::count_if(selected.begin(), selected.end(), is_item));
    }
    if (label_) {
        label_->setText(n > 0 ? i18n_.tr("sel_hint", {{"n", n}}) : QString());
    }
}

void CheckTracker::on_item_changed(QListWidgetItem *item) {
    if (updating_ || !is_item(item)) {
        return;
    }
    const bool checked = item->checkState() == Qt::Checked;
    if (checked == item->data(ROLE_CHECKED).toBool()) {
        return;  // another role changed, not the check mark
    }
    updating_ = true;
    item->setData(ROLE_CHECKED, checked);
    updating_ = false;
    count_ = checked ? count_ + 1 : std::max(0, count_ - 1);
    refresh_label();
}
