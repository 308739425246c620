#include "ui/main_window.h"

#include "core/capture/active_capture.h"
#include "core/capture/source_manager.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "ui/check_tracker.h"
#include "ui/presenter.h"
#include "ui/prompt_delegate.h"
#include "ui/prompt_list_view.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString LIST_STYLE = QStringLiteral(
    "QListView { border: 1px solid #d0d7de; background: #ffffff; color: #24292f; font-size: 13px; }"
    "QListView::item { padding: 7px 10px; border-bottom: 1px solid #f0f1f3; }"
    "QListView::item:hover { background: #f6f8fa; }"
    "QListView::item:selected { background: #ddf4ff; color: #24292f; }");
const QString EXPORT_ALL_STYLE = QStringLiteral(
    "QPushButton { background: #2da44e; color: white; padding: 7px 18px; font-weight: bold; }");
const QString AI_STYLE = QStringLiteral(
    "QPushButton { background: #8250df; color: white; padding: 7px 18px; font-weight: bold; }");
const QString DELETE_STYLE = QStringLiteral("QPushButton { color: #cf222e; padding: 7px 16px; }");

}  // namespace

MainWindow::MainWindow(app::Application &app, QWidget *parent) : QMainWindow(parent), app_(app) {
    const QString damaged_copy = app_.damaged_settings_copy();
    if (!damaged_copy.isEmpty()) {
        // Told once, when the window stands: the copy is made once, and the next save repairs the file.
        QTimer::singleShot(0, this, [this, damaged_copy] {
            ui::presenter().message(
                this, ui::MessageIcon::Warning, i18n().tr("dlg_warning"),
                i18n().tr("settings_damaged",
                          {{"path", QDir::toNativeSeparators(app_settings::settings_path())},
                           {"copy", QDir::toNativeSeparators(damaged_copy)}}));
        });
    }

    resize(fitted_size(QSize(1080, 760)));
    build_widgets();
    apply_texts();
    start_list();
    connect_application();
    // The tray is made by its helper once the window stands.
    if (!app_.migration_notice().isEmpty()) {
        set_status(app_.migration_notice());
    }

    refresh_timer_ = new QTimer(this);
    connect(refresh_timer_, &QTimer::timeout, this, &MainWindow::refresh_status);
    refresh_timer_->start(STATUS_INTERVAL_MS);
    live_timer_ = new QTimer(this);
    connect(live_timer_, &QTimer::timeout, this, &MainWindow::refresh_live);
    live_timer_->start(LIVE_INTERVAL_MS);
}

MainWindow::~MainWindow() = default;

void MainWindow::connect_application() {
    connect(&app_, &app::Application::capture_saved, this, &MainWindow::show_capture);
    connect(&app_, &app::Application::capture_deduplicated, this,
            [this] { set_status(i18n().t("status_deduped")); });
    connect(&app_, &app::Application::capture_save_failed, this, [this](const QString &why) {
        set_status(i18n().tr("save_failed", {{"msg", why}}));
    });
    connect(&app_, &app::Application::sync_started, this, &MainWindow::show_sync_started);
    connect(&app_, &app::Application::synced, this, &MainWindow::show_sync_result);
    connect(&app_, &app::Application::sync_failed, this, [this](const QString &why) {
        w_.sync_btn->setEnabled(true);
        set_status(i18n().tr("sync_failed", {{"msg", why}}));
    });
    connect(&app_, &app::Application::library_replaced, this, [this] {
        loaded_for_ = {};  // the rows shown came from the library before: never narrow them again
        Q_EMIT library_replaced();
    });
    connect(&app_, &app::Application::library_moved, this, &MainWindow::show_library_moved);
    connect(&app_, &app::Application::library_move_failed, this, [this](const QString &why) {
        ui::presenter().message(this, ui::MessageIcon::Warning, i18n().tr("dlg_warning"),
                                i18n().tr("storage_move_fail", {{"err", why}}));
    });
}

void MainWindow::build_widgets() {
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    build_top_row(top);
    outer->addLayout(top);

    auto *line = new QFrame(central);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    w_.prompt_list = new PromptListView(central);
    w_.prompt_list->setStyleSheet(LIST_STYLE);
    delegate_ = new PromptDelegate(w_.prompt_list, 0);
    w_.prompt_list->setItemDelegate(delegate_);
    outer->addWidget(w_.prompt_list, 1);

    auto *bottom = new QHBoxLayout;
    build_bottom_row(bottom);
    outer->addLayout(bottom);
    setCentralWidget(central);

    // The status texts are cut rather than widening the window; the whole status text is its tooltip.
    w_.status_label = new QLabel(this);
    w_.status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w_.live_label = new QLabel(this);
    w_.live_label->setMaximumWidth(360);
    w_.live_label->setStyleSheet(QStringLiteral("color: #8250df; font-size: 11px;"));
    w_.sel_label = new QLabel(this);
    w_.sel_label->setStyleSheet(QStringLiteral("color: #0969da; font-size: 11px;"));
    w_.count_label = new QLabel(this);
    w_.count_label->setStyleSheet(QStringLiteral("color: #1a7f37; font-size: 11px;"));
    statusBar()->addWidget(w_.status_label, 1);
    statusBar()->addPermanentWidget(w_.live_label);
    statusBar()->addPermanentWidget(w_.sel_label);
    statusBar()->addPermanentWidget(w_.count_label);

    // Selection and item changes update the selection label and the check count.
    checks_ = new CheckTracker(w_.prompt_list, w_.sel_label, i18n());
}

void MainWindow::build_top_row(QHBoxLayout *row) {
    QWidget *parent = row->parentWidget();
    w_.title_label = new QLabel(parent);
    w_.title_label->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: #1a5fb4;"));
    row->addWidget(w_.title_label);
    row->addSpacing(10);
    row->addWidget(new QLabel(QStringLiteral("\U0001F50D"), parent));
    // The search box gives way first when the window is narrow; the other filters keep fixed widths,
    // so neither long source names nor a chosen date widen the window.
    w_.search_input = new QLineEdit(parent);
    w_.search_input->setMinimumWidth(100);
    w_.search_input->setMaximumWidth(260);
    w_.search_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    w_.search_input->setClearButtonEnabled(true);
    connect(w_.search_input, &QLineEdit::textChanged, this, &MainWindow::on_search);
    row->addWidget(w_.search_input);
    w_.src_label = new QLabel(parent);
    row->addWidget(w_.src_label);
    w_.source_combo = new QComboBox(parent);
    w_.source_combo->setMinimumWidth(110);
    w_.source_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    w_.source_combo->setMinimumContentsLength(10);
    connect(w_.source_combo, &QComboBox::currentIndexChanged, this, &MainWindow::on_source_changed);
    row->addWidget(w_.source_combo);
    w_.date_label = new QLabel(parent);
    row->addWidget(w_.date_label);
    w_.date_btn = new QPushButton(parent);
    w_.date_btn->setMinimumWidth(
        w_.date_btn->fontMetrics().horizontalAdvance(QStringLiteral("\U0001F4C5 0000-00-00")) + 24);
    connect(w_.date_btn, &QPushButton::clicked, this, &MainWindow::pick_date);
    row->addWidget(w_.date_btn);
    row->addStretch(1);
    w_.lang_label = new QLabel(parent);
    row->addWidget(w_.lang_label);
    w_.lang_btn = new QPushButton(parent);
    w_.lang_btn->setFixedSize(42, 28);
    connect(w_.lang_btn, &QPushButton::clicked, this, &MainWindow::toggle_language);
    row->addWidget(w_.lang_btn);
    w_.help_btn = new QPushButton(parent);
    w_.share_btn = new QPushButton(parent);
    w_.settings_btn = new QPushButton(parent);
    for (QPushButton *button : {w_.help_btn, w_.share_btn, w_.settings_btn}) {
        row->addWidget(button);
    }
}

void MainWindow::build_bottom_row(QHBoxLayout *row) {
    QWidget *parent = row->parentWidget();
    auto make = [&](QPushButton *&field, const QString &style) {
        field = new QPushButton(parent);
        if (!style.isEmpty()) {
            field->setStyleSheet(style);
        }
        row->addWidget(field);
    };
    make(w_.export_all_btn, EXPORT_ALL_STYLE);
    make(w_.export_sel_btn, {});
    make(w_.ai_btn, AI_STYLE);
    make(w_.stats_btn, {});
    make(w_.import_btn, {});
    row->addStretch(1);
    make(w_.sel_all_btn, {});
    make(w_.sel_none_btn, {});
    make(w_.del_btn, DELETE_STYLE);
    make(w_.sync_btn, {});
    connect(w_.sel_all_btn, &QPushButton::clicked, this, [this] { set_all_checked(true); });
    connect(w_.sel_none_btn, &QPushButton::clicked, this, [this] { set_all_checked(false); });
    connect(w_.sync_btn, &QPushButton::clicked, this, &MainWindow::sync_now);
    // Reached through dialogs and actions that are wired in as they come.
    for (QPushButton *button : {w_.import_btn, w_.stats_btn, w_.help_btn, w_.share_btn, w_.settings_btn,
                                w_.export_all_btn, w_.export_sel_btn, w_.ai_btn, w_.del_btn, w_.date_btn}) {
        mark_coming(button);
    }
}

void MainWindow::mark_coming(QPushButton *button) {
    button->setEnabled(false);
    button->setProperty("quillnest_coming", true);
}

void MainWindow::set_date_picker(DatePicker picker) {
    date_picker_ = std::move(picker);
    w_.date_btn->setEnabled(static_cast<bool>(date_picker_));
    w_.date_btn->setProperty("quillnest_coming", !date_picker_);
    w_.date_btn->setToolTip(date_picker_ ? QString() : i18n().t("btn_coming_soon"));
}

QString MainWindow::date_button_text() const {
    return filters_.date.isEmpty() ? i18n().t("date_any")
                                   : QString(QStringLiteral("\U0001F4C5 ") + filters_.date);
}

void MainWindow::apply_language() {
    apply_texts();
    refresh_sources();
    load_data();
}

void MainWindow::apply_texts() {
    setWindowTitle(i18n().t("window_title"));
    w_.title_label->setText(QStringLiteral("\U0001F6E1\uFE0F ") + i18n().t("app_name") +
                            QStringLiteral(" v") + QString::fromUtf8(version::VERSION));
    w_.search_input->setPlaceholderText(i18n().t("search_placeholder"));
    w_.src_label->setText(i18n().t("filter_source"));
    w_.date_label->setText(i18n().t("filter_date"));
    w_.lang_label->setText(i18n().t("lang_switch"));
    w_.lang_btn->setText(i18n().current_lang().toUpper());
    w_.import_btn->setText(i18n().t("btn_import_history"));
    w_.stats_btn->setText(i18n().t("btn_stats"));
    w_.help_btn->setText(i18n().t("btn_help"));
    w_.share_btn->setText(i18n().t("btn_share"));
    w_.settings_btn->setText(i18n().t("btn_settings"));
    w_.date_btn->setText(date_button_text());
    w_.export_all_btn->setText(i18n().t("btn_export_all"));
    w_.export_sel_btn->setText(i18n().t("btn_export_sel"));
    w_.ai_btn->setText(i18n().t("btn_ai_analyze"));
    w_.sel_all_btn->setText(i18n().t("btn_select_all"));
    w_.sel_none_btn->setText(i18n().t("btn_select_none"));
    w_.del_btn->setText(i18n().t("btn_delete_sel"));
    w_.sync_btn->setText(i18n().t("btn_sync"));
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->property("quillnest_coming").toBool()) {
            button->setToolTip(i18n().t("btn_coming_soon"));
        }
    }
    Q_EMIT language_applied();
}

void MainWindow::refresh_sources() {
    QComboBox *combo = w_.source_combo;
    const bool had_current = combo->currentIndex() >= 0;
    const QString remembered = combo->currentData().toString();
    const bool was_blocked = combo->blockSignals(true);
    combo->clear();
    combo->addItem(i18n().t("filter_all"), QString());
    QSet<QString> with_records;
    for (const auto &[source, count] : app_.storage().source_stats()) {
        combo->addItem(source + QStringLiteral(" (") + QString::number(count) + u')', source);
        with_records.insert(source);
    }
    std::vector<SourceManager::WhitelistEntry> without;
    for (const auto &entry : app_.source_manager().whitelist_display()) {
        if (!with_records.contains(entry.display_name)) {
            without.push_back(entry);
        }
    }
    if (!without.empty()) {
        combo->insertSeparator(combo->count());
        combo->addItem(i18n().t("filter_no_data_hint"), NO_DATA_MARKER);
        for (const auto &entry : without) {
            const QString mark = entry.excluded     ? QStringLiteral("\U0001F6AB")
                                 : entry.is_default ? QStringLiteral("\u2B50")
                                                    : QStringLiteral("\U0001F527");
            combo->addItem(mark + u' ' + entry.display_name + QStringLiteral(" (0)"), NO_DATA_MARKER);
        }
    }
    if (had_current) {
        const int again = combo->findData(remembered);
        if (again >= 0) {
            combo->setCurrentIndex(again);
        }
    } else {
        filters_.source.clear();
    }
    combo->blockSignals(was_blocked);
}

void MainWindow::set_status(const QString &text) {
    w_.status_label->setText(text);
    w_.status_label->setToolTip(text);
}

QSize MainWindow::fitted_size(QSize wanted) const {
    const QScreen *on = screen();
    if (on == nullptr) {
        return wanted;
    }
    // Room for the frame and title bar, which the window's own size leaves out.
    constexpr int FRAME_ALLOWANCE = 40;
    const QSize room = on->availableGeometry().size() - QSize(FRAME_ALLOWANCE / 2, FRAME_ALLOWANCE);
    return wanted.boundedTo(room);
}
QString MainWindow::status_text() const {
    return w_.status_label->text();
}

void MainWindow::refresh_live() {
    try {
        const auto [process, source] = app_.active_capture().current_window_info();
        QStringList parts;
        if (!source.isEmpty()) {
            parts.append(QStringLiteral("\U0001F4E5 ") + source);
        } else if (!process.isEmpty()) {
            const QString display = app_.source_manager().display_name_for(process);
            if (app_.source_manager().is_excluded(process)) {
                parts.append(QStringLiteral("\U0001F6AB ") + display + QStringLiteral("\uFF08") +
                             i18n().t("live_excluded") + QStringLiteral("\uFF09"));
            } else {
                parts.append(QStringLiteral("\u23F8 ") + display);
            }
        }
        const QString typed = app_.active_capture().live_buffer();
        if (!typed.isEmpty()) {
            const qsizetype n = text::length(typed);
            const QString shown =
                n <= LIVE_TEXT_CHARS ? typed : QString(text::left(typed, LIVE_TEXT_CHARS) + u'\u2026');
            parts.append(i18n().tr("live_prefix", {{"n", n}}) + shown);
        }
        w_.live_label->setText(parts.join(QStringLiteral("   ")));
    } catch (const std::exception &) {
        // The line keeps its previous text.
    }
}

void MainWindow::refresh_status() {
    w_.count_label->setText(
        app_.capture_count() > 0 ? i18n().tr("status_captured", {{"n", app_.capture_count()}}) : QString());
}
