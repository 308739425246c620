// The list of the main window: the full load, the filters, the language switch, the check bookkeeping
// and the capture intake, which shows a new capture without rebuilding the list.
#include "core/settings/lang.h"
#include "ui/check_tracker.h"
#include "ui/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <exception>

using namespace prompt_list;

void MainWindow::load_data() {
    QListWidget &list = *w_.prompt_list;
    qint64 loaded = 0;
    {
        FreezeScope freeze(list);
        list.clear();
        loaded_max_id_ = 0;
        std::vector<PromptRecord> records =
            storage_->search_prompts(filters_.search, filters_.source, filters_.date);
        loaded = static_cast<qint64>(records.size());
        loaded_max_id_ = fill(list, std::move(records));
    }
    loaded_stamp_ = storage_->change_stamp();
    _set_status(i18n_.tr("stats_label",
                         {{"count", loaded}, {"sources", top_sources_text(storage_->get_source_stats())}}));
    checks_->reset();
}

void MainWindow::_on_search(const QString &text) {
    filters_.search = text.trimmed();
    load_data();
}

void MainWindow::_on_source_changed() {
    const QString data = w_.source_combo->currentData().toString();
    if (data == NO_DATA_MARKER) {
        filters_.source.clear();
        load_data();
        _set_status(i18n_.t("filter_no_data_msg"));
        return;
    }
    filters_.source = data;
    load_data();
}

void MainWindow::_pick_date() {
    if (!date_picker_) {
        return;
    }
    const auto chosen = date_picker_(this, i18n_, storage_->get_dates(filters_.source), filters_.date);
    if (chosen) {
        set_date_filter(*chosen);
    }
}

void MainWindow::set_date_filter(const QString &day) {
    filters_.date = day;
    w_.date_btn->setText(date_button_text());
    load_data();
}

void MainWindow::_toggle_language() {
    i18n_.load_language(i18n_.current_lang() == QStringLiteral("zh") ? QStringLiteral("en")
                                                                     : QStringLiteral("zh"));
    lang::set_code(i18n_.current_lang());
    apply_language();
}

// ---- check bookkeeping ------------------------------------------------------------------------

void MainWindow::_on_item_changed(QListWidgetItem *item) {
    checks_->on_item_changed(item);
}

void MainWindow::_set_all_checked(bool checked) {
    checks_->set_all(checked);
}

void MainWindow::_refresh_sel_label() {
    checks_->refresh_label();
}

int MainWindow::checked_count() const {
    return checks_->count();
}

// ---- capture intake ---------------------------------------------------------------------------

void MainWindow::_on_capture(const QString &text, const QString &source_name) {
    try {
        const qint64 id = storage_->save_prompt(text, source_name);
        if (id == 0) {
            _set_status(i18n_.t("status_deduped"));
            return;
        }
        ++capture_count_;
        _capture_incremental(id);
        refresh_sources();
        _set_status(i18n_.tr("status_captured", {{"n", capture_count_}}));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Saving a capture failed: %s\n", e.what());
        _set_status(i18n_.tr("save_failed", {{"msg", QString::fromUtf8(e.what())}}));
    }
}

void MainWindow::_capture_incremental(qint64 id) {
    std::optional<PromptRecord> record;
    try {
        record = storage_->get_prompt_by_id(id);
    } catch (const std::exception &) {
        record.reset();
    }
    if (!record || record->is_deleted) {
        load_data();
        return;
    }
    if (!_matches_filters(*record)) {
        return;
    }
    if (id <= loaded_max_id_) {
        // An existing record changed (an upgrade, or the same text saved again): update it in place.
        if (QListWidgetItem *item = _find_item(id)) {
            replace_record(item, *record);
        } else {
            load_data();
        }
        return;
    }
    if (!_insert_prompt_item(*record)) {
        load_data();
        return;
    }
    loaded_max_id_ = std::max(loaded_max_id_, id);
}

bool MainWindow::_insert_prompt_item(const PromptRecord &record) {
    return insert_record(*w_.prompt_list, record);
}

QListWidgetItem *MainWindow::_find_item(qint64 id) const {
    return find_item(*w_.prompt_list, id);
}

bool MainWindow::_matches_filters(const PromptRecord &record) const {
    return matches_filters(record, filters_);
}
