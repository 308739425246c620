// The list of the main window: the first screenful at start, the full load, the filters, the language
// switch, the check bookkeeping and a saved capture shown without rebuilding the list.
#include "core/library/search_match.h"
#include "core/settings/lang.h"
#include "ui/check_tracker.h"
#include "ui/main_window.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>

using namespace prompt_list;

namespace {

// Runs `done` once, from the event loop, after the first paint of the watched widget has been handled.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget *watched, QObject *context, std::function<void()> done)
        : QObject(watched), context_(context), done_(std::move(done)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, context_, done_);
            deleteLater();
        }
        return false;
    }

private:
    QObject *context_;
    std::function<void()> done_;
};

}  // namespace

void MainWindow::start_list() {
    PromptStorage &storage = app_.storage();
    const sqlite::ChangeStamp stamp = storage.change_stamp();
    std::vector<PromptRecord> first =
        storage.search_prompts(filters_.search, filters_.source, filters_.date, false, FIRST_SCREEN_ROWS);
    if (first.size() < std::size_t(FIRST_SCREEN_ROWS)) {
        refresh_sources();
        show_loaded(std::move(first), stamp);  // that is every record
        return;
    }
    // A large library: the newest screenful is all the first paint needs. The full load, the source
    // counts and the status line (each reads the whole library) follow as soon as it is painted.
    loaded_max_id_ = w_.prompt_list->rows().reset(std::move(first));
    loaded_for_ = {};
    checks_->reset();
    const bool was_blocked = w_.source_combo->blockSignals(true);
    w_.source_combo->addItem(i18n().t("filter_all"), QString());  // the counts come with the rest
    w_.source_combo->blockSignals(was_blocked);
    start_pending_ = true;
    new FirstPaint(w_.prompt_list->viewport(), this, [this] { finish_start(); });
}

void MainWindow::finish_start() {
    if (!start_pending_) {
        return;
    }
    start_pending_ = false;
    refresh_sources();
    load_data();
    if (!app_.migration_notice().isEmpty()) {
        set_status(app_.migration_notice());
    }
}

void MainWindow::load_data() {
    PromptStorage &storage = app_.storage();
    const sqlite::ChangeStamp stamp = storage.change_stamp();
    std::optional<std::vector<PromptRecord>> narrowed = narrowed_rows(stamp);
    show_loaded(narrowed ? std::move(*narrowed)
                         : storage.search_prompts(filters_.search, filters_.source, filters_.date),
                stamp);
}

void MainWindow::show_loaded(std::vector<PromptRecord> records, const sqlite::ChangeStamp &stamp) {
    const auto loaded = static_cast<qint64>(records.size());
    // One model reset: the view lays the rows out once, with heights measured as rows are shown.
    loaded_max_id_ = w_.prompt_list->rows().reset(std::move(records));
    loaded_for_ = {&app_.storage(), stamp, filters_, loaded < PromptStorage::DEFAULT_LIMIT};
    set_status(load_status(loaded));
    checks_->reset();
}

std::optional<std::vector<PromptRecord>> MainWindow::narrowed_rows(const sqlite::ChangeStamp &stamp) {
    const LoadedFor &was = loaded_for_;
    // A text that holds the earlier one matches only records the earlier one matched.
    if (!was.complete || was.library != &app_.storage() || !(was.stamp == stamp) ||
        was.filters.source != filters_.source || was.filters.date != filters_.date ||
        !filters_.search.contains(was.filters.search)) {
        return std::nullopt;
    }
    const search_match::Fragment fragment(filters_.search);
    if (!fragment.usable()) {
        return std::nullopt;
    }
    std::vector<PromptRecord> kept;
    for (const PromptRecord &record : w_.prompt_list->rows().records()) {
        if (fragment.matches(record)) {
            kept.push_back(record);
        }
    }
    return kept;
}

QString MainWindow::load_status(qint64 loaded) {
    const auto sources = app_.storage().source_stats();
    const QString top = top_sources_text(sources);
    if (loaded < PromptStorage::DEFAULT_LIMIT) {
        return i18n().tr("stats_label", {{"count", loaded}, {"sources", top}});
    }
    // The list holds only the newest rows; say so, and how many there are when no filter narrows them.
    if (!filters_.search.isEmpty() || !filters_.date.isEmpty()) {
        return i18n().tr("stats_label_capped_search", {{"count", loaded}, {"sources", top}});
    }
    qint64 total = 0;
    for (const auto &[name, count] : sources) {
        if (filters_.source.isEmpty() || name == filters_.source) {
            total += count;
        }
    }
    if (total <= loaded) {
        return i18n().tr("stats_label", {{"count", loaded}, {"sources", top}});
    }
    return i18n().tr("stats_label_capped", {{"count", loaded}, {"total", total}, {"sources", top}});
}

void MainWindow::on_search(const QString &text) {
    filters_.search = text.trimmed();
    load_data();
}

void MainWindow::on_source_changed() {
    const QString data = w_.source_combo->currentData().toString();
    if (data == NO_DATA_MARKER) {
        filters_.source.clear();
        load_data();
        set_status(i18n().t("filter_no_data_msg"));
        return;
    }
    filters_.source = data;
    load_data();
}

void MainWindow::pick_date() {
    if (!date_picker_) {
        return;
    }
    const auto chosen = date_picker_(this, i18n(), app_.storage().dates(filters_.source), filters_.date);
    if (chosen) {
        set_date_filter(*chosen);
    }
}

void MainWindow::set_date_filter(const QString &day) {
    filters_.date = day;
    w_.date_btn->setText(date_button_text());
    load_data();
}

void MainWindow::toggle_language() {
    i18n().load_language(i18n().current_lang() == QStringLiteral("zh") ? QStringLiteral("en")
                                                                       : QStringLiteral("zh"));
    lang::set_code(i18n().current_lang());
    apply_language();
}

// ---- check bookkeeping ------------------------------------------------------------------------

void MainWindow::set_all_checked(bool checked) {
    checks_->set_all(checked);
}

void MainWindow::refresh_sel_label() {
    checks_->refresh_label();
}

int MainWindow::checked_count() const {
    return checks_->count();
}

// ---- a saved capture ---------------------------------------------------------------------------

void MainWindow::show_capture(qint64 id) {
    capture_incremental(id);
    refresh_sources();
    set_status(i18n().tr("status_captured", {{"n", app_.capture_count()}}));
}

void MainWindow::capture_incremental(qint64 id) {
    std::optional<PromptRecord> record;
    try {
        record = app_.storage().prompt_by_id(id);
    } catch (const std::exception &) {
        record.reset();
    }
    if (!record || record->is_deleted) {
        load_data();
        return;
    }
    if (!matches_filters(*record)) {
        return;
    }
    if (id <= loaded_max_id_) {
        // An existing record changed (an upgrade, or the same text saved again): update it in place.
        if (const int row = find_row(id); row >= 0) {
            w_.prompt_list->rows().replace_record(row, *record);
        } else {
            load_data();
        }
        return;
    }
    if (!insert_prompt_item(*record)) {
        load_data();
        return;
    }
    loaded_max_id_ = std::max(loaded_max_id_, id);
}

bool MainWindow::insert_prompt_item(const PromptRecord &record) {
    return w_.prompt_list->rows().insert_record(record);
}

int MainWindow::find_row(qint64 id) const {
    return w_.prompt_list->rows().row_of(id);
}

bool MainWindow::matches_filters(const PromptRecord &record) const {
    return prompt_list::matches_filters(record, filters_);
}
