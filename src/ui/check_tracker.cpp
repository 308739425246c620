/*
 * Keeps the prompt list's selection label current. The model's check signal and the view's
 * selection signal both run refresh_label, which shows the checked count or, when nothing is
 * checked, the number of highlighted rows.
 */
#include "ui/check_tracker.h"

#include "core/settings/i18n.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"

#include <QItemSelectionModel>
#include <QLabel>

CheckTracker::CheckTracker(PromptListView *list, QLabel *label, const I18n &i18n)
    : QObject(list), list_(list), label_(label), i18n_(i18n) {
    connect(&list_->rows(), &PromptListModel::checks_changed, this, &CheckTracker::refresh_label);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CheckTracker::refresh_label);
}

int CheckTracker::count() const {
    return list_->rows().checked_count();
}

void CheckTracker::reset() {
    refresh_label();
}

void CheckTracker::set_all(bool checked) {
    list_->rows().set_all_checked(checked);
    list_->viewport()->update();
}

void CheckTracker::refresh_label() {
    int n = count();
    // With no checks, the highlighted rows count instead: 0 checked and 3 highlighted gives 3,
    // while 0 and 0 clears the label.
    if (n == 0) {
        n = static_cast<int>(list_->selected_item_rows().size());
    }
    if (label_) {
        label_->setText(n > 0 ? i18n_.tr("sel_hint", {{"n", n}}) : QString());
    }
}
