/*
 * Builds a modal, six-tab settings dialog over a snapshot of the stored settings (shown_), and
 * reads the edited widgets back in current_settings. Each build_* helper creates the widgets it
 * keeps in members and fills them from shown_. current_settings reads those members, so every tab
 * must be built first, which the constructor does before it returns. Most edits stay in the
 * widgets until the caller takes current_settings. Tidying duplicates, managing sources, opening
 * the sync folder and copying the device id take effect at once. Clearing the library only sets
 * wants_clear_all_ and accepts, leaving the actual clear to the caller.
 */
#include "ui/settings_dialog.h"

#include "app/platform_services.h"
#include "core/capture/source_manager.h"
#include "core/library/database.h"
#include "ui/front_app.h"
#include "ui/presenter.h"
#include "ui/source_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace {

// Style of the small grey hint labels used across the tabs.
const QString GREY_SMALL = QStringLiteral("color: #57606a; font-size: 11px;");

// Every tab gets the same vertical layout with 10-pixel spacing; passing tab to the constructor
// installs it on the tab.
QVBoxLayout *tab_layout(QWidget *tab) {
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(10);
    return layout;
}

// Distinct display names in code-point order, joined with the ideographic comma.
QString joined_names(const sources::NameTable &table) {
    // Only the names (entry.second) are kept, so entries that share a display name appear once;
    // the set also fixes the ordering.
    std::set<std::u16string> names;
    for (const auto &entry : table) {
        names.insert(entry.second.toStdU16String());
    }
    QStringList out;
    for (const std::u16string &name : names) {
        out.append(QString::fromStdU16String(name));
    }
    return out.join(QStringLiteral("、"));
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget *parent, const I18n &table, SourceManager &sources,
                               platform::Desktop &desktop, const app_settings::Settings &shown,
                               const QString &db_path, const QString &device_id, PromptStorage *storage)
    : BaseDialog(table, parent),
      sources_(sources),
      desktop_(desktop),
      shown_(shown),
      storage_(storage),
      db_path_(db_path),
      device_id_(device_id) {
    setWindowTitle(i18n().tr("settings_title"));
    resize(560, 620);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(15, 15, 15, 15);
    auto *tabs = new QTabWidget(this);
    // Tab order is fixed here; each build_* call also assigns the member widgets that
    // current_settings reads later.
    tabs->addTab(build_general(), i18n().tr("tab_general"));
    tabs->addTab(build_capture(), i18n().tr("tab_capture"));
    tabs->addTab(build_dedupe(), i18n().tr("tab_dedupe"));
    tabs->addTab(build_sync(), i18n().tr("tab_sync"));
    tabs->addTab(build_storage(), i18n().tr("tab_storage"));
    tabs->addTab(build_danger(), i18n().tr("tab_danger"));
    layout->addWidget(tabs, 1);
    layout->addWidget(button_box({QDialogButtonBox::Ok, QDialogButtonBox::Cancel}));
}

QWidget *SettingsDialog::build_general() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    auto *group = new QGroupBox(i18n().tr("general_group"), tab);
    auto *group_layout = new QVBoxLayout(group);
    autostart_ = new QCheckBox(i18n().tr("autostart_enable"), group);
    autostart_->setChecked(shown_.autostart);
    group_layout->addWidget(autostart_);
    group_layout->addWidget(wrapped_label(i18n().tr("autostart_hint"), GREY_SMALL, group));
    layout->addWidget(group);
    layout->addWidget(
        wrapped_label(i18n().tr("general_version"), QStringLiteral("color: #57606a; font-size: 11px;"), tab));
    auto *help = new QPushButton(QStringLiteral("📖 ") + i18n().tr("help_title"), tab);
    help->setObjectName(QStringLiteral("help_button"));
    // An empty help_opener_ makes the button do nothing; any exception it throws is swallowed, so
    // the dialog stays open.
    connect(help, &QPushButton::clicked, this, [this] {
        if (help_opener_) {
            try {
                help_opener_(this);
            } catch (...) {
                // The help is a convenience; a failure to show it is not the settings' concern.
            }
        }
    });
    layout->addWidget(help);
    layout->addStretch(1);
    return tab;
}

QWidget *SettingsDialog::build_capture() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    auto *group = new QGroupBox(i18n().tr("settings_capture"), tab);
    auto *form = new QFormLayout(group);
    min_chars_ = new QSpinBox(group);
    min_chars_->setObjectName(QStringLiteral("min_chars"));
    // Both limits come from app_settings, and QSpinBox clamps a stored value outside them when it
    // is set.
    min_chars_->setRange(app_settings::MIN_CHARS_RANGE.first, app_settings::MIN_CHARS_RANGE.second);
    min_chars_->setValue(shown_.capture_min_chars);
    max_chars_ = new QSpinBox(group);
    max_chars_->setObjectName(QStringLiteral("max_chars"));
    max_chars_->setRange(app_settings::MAX_CHARS_RANGE.first, app_settings::MAX_CHARS_RANGE.second);
    max_chars_->setValue(shown_.capture_max_chars);
    form->addRow(i18n().tr("settings_min_chars"), min_chars_);
    form->addRow(i18n().tr("settings_max_chars"), max_chars_);
    range_hint_ = wrapped_label(QString(), GREY_SMALL, group);
    range_hint_->setObjectName(QStringLiteral("range_hint"));
    form->addRow(range_hint_);
    layout->addWidget(group);
    // Both boxes feed couple_range; the call right after fills the hint and corrects a stored pair
    // whose max is not above min before the dialog shows.
    connect(min_chars_, &QSpinBox::valueChanged, this, [this] { couple_range(); });
    connect(max_chars_, &QSpinBox::valueChanged, this, [this] { couple_range(); });
    couple_range();

    capture_all_ = new QCheckBox(i18n().tr("capture_all_apps"), tab);
    capture_all_->setObjectName(QStringLiteral("capture_all"));
    capture_all_->setToolTip(i18n().tr("capture_all_tip"));
    capture_all_->setChecked(shown_.capture_all_apps);
    include_excluded_ = new QCheckBox(i18n().tr("capture_include_excluded"), tab);
    include_excluded_->setObjectName(QStringLiteral("include_excluded"));
    include_excluded_->setToolTip(i18n().tr("capture_include_excluded_tip"));
    include_excluded_->setChecked(shown_.capture_include_excluded);
    block_sensitive_ = new QCheckBox(i18n().tr("capture_block_sensitive"), tab);
    block_sensitive_->setObjectName(QStringLiteral("block_sensitive"));
    block_sensitive_->setToolTip(i18n().tr("capture_block_sensitive_tip"));
    block_sensitive_->setChecked(shown_.capture_block_sensitive);
    // Only the capture-all box drives whether include-excluded is enabled; the call right after
    // matches it to the stored state.
    connect(capture_all_, &QCheckBox::toggled, this, [this] { update_include_excluded(); });
    update_include_excluded();
    layout->addWidget(capture_all_);
    layout->addWidget(include_excluded_);
    layout->addWidget(block_sensitive_);

    // The tip lists excluded app names read from sources_ when the tab is built.
    exclude_tip_ =
        wrapped_label(exclude_tip_text(),
                      QStringLiteral("background: #fff8c5; color: #57606a; border: 1px solid #d4a72c; "
                                     "font-size: 11px; padding: 6px;"),
                      tab);
    layout->addWidget(exclude_tip_);
    layout->addWidget(wrapped_label(i18n().tr("capture_scope_tip"), GREY_SMALL, tab));
    focus_line_ =
        wrapped_label(QString(),
                      QStringLiteral("background: #f6f8fa; border: 1px solid #d0d7de; font-size: 12px; "
                                     "padding: 6px;"),
                      tab);
    focus_line_->setObjectName(QStringLiteral("focus_line"));
    layout->addWidget(focus_line_);
    // Filled now, and again after source management closes.
    refresh_focus_line();
    auto *manage = new QPushButton(QStringLiteral("⚙️ ") + i18n().tr("btn_manage_sources"), tab);
    connect(manage, &QPushButton::clicked, this, &SettingsDialog::open_source_management);
    layout->addWidget(manage);
    layout->addStretch(1);
    return tab;
}

void SettingsDialog::couple_range() {
    const int lo = min_chars_->value();
    int hi = max_chars_->value();
    // Keeps max above min. Example: min 500 and max 400 give lo * 2 = 1000, clamped to
    // MAX_CHARS_RANGE, and that becomes the new max.
    if (hi <= lo) {
        hi = std::clamp(lo * 2, app_settings::MAX_CHARS_RANGE.first, app_settings::MAX_CHARS_RANGE.second);
        // Blocking max_chars_'s signals stops this setValue from calling couple_range again
        // through valueChanged.
        const QSignalBlocker blocker(max_chars_);
        max_chars_->setValue(hi);
    }
    // The hint is rewritten on every change, showing the current pair next to the defaults.
    range_hint_->setText(i18n().tr("capture_range_hint", {{"min", lo},
                                                          {"max", hi},
                                                          {"dmin", app_settings::DEFAULT_MIN_CHARS},
                                                          {"dmax", app_settings::DEFAULT_MAX_CHARS}}));
}

void SettingsDialog::update_include_excluded() {
    // Disabled rather than unchecked: current_settings still reads its check state when
    // capture-all is off.
    include_excluded_->setEnabled(capture_all_->isChecked());
}

QString SettingsDialog::exclude_tip_text() const {
    // The office and chat groups fill the tip's office and chat placeholders through joined_names.
    const SourceManager::ExcludedGroups groups = sources_.excluded_groups();
    return i18n().tr("exclude_tip", {{QStringLiteral("office"), joined_names(groups.office)},
                                     {QStringLiteral("chat"), joined_names(groups.chat)}});
}

void SettingsDialog::refresh_focus_line() {
    // The settings dialog is modal over the program's own windows; those tell the user nothing.
    const std::optional<ui::FrontApp> app = ui::front_app(desktop_, sources_, true);
    // With no front app, the line shows focus_unknown instead.
    if (!app) {
        focus_line_->setText(i18n().tr("focus_unknown"));
        return;
    }
    // captured picks between naming the capturing source and saying the app will not be captured;
    // either way the process name goes on a second line.
    const QString head = app->captured
                             ? i18n().tr("focus_will_capture", {{QStringLiteral("app"), app->display_name},
                                                                {QStringLiteral("src"), app->source_name}})
                             : i18n().tr("focus_wont_capture", {{QStringLiteral("app"), app->display_name}});
    focus_line_->setText(head + QStringLiteral("\n") + app->process_name);
}

void SettingsDialog::open_source_management() {
    SourceManagementDialog dialog(this, i18n(), sources_, desktop_);
    dialog.exec();
    // Source changes can alter whether the front app is captured, so the line is recomputed once
    // the management dialog closes.
    refresh_focus_line();
}

int SettingsDialog::threshold_slider_value(double stored) {
    // Maps a stored fraction to the slider's 80–99 scale. Example: 0.9 gives 90; 0.5 gives 50,
    // clamped to 80; 1.5 gives 150, clamped to 99.
    const double scaled = stored * 100.0;
    if (!std::isfinite(scaled)) {
        // Positive infinity maps to 99; negative infinity, and NaN (for which scaled > 0 is
        // false), map to 80.
        return scaled > 0 ? 99 : 80;
    }
    // nearbyint under the default rounding mode sends an exact half to the even neighbour.
    return int(std::clamp(std::nearbyint(scaled), 80.0, 99.0));
}

QWidget *SettingsDialog::build_dedupe() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    dedupe_enabled_ = new QCheckBox(i18n().tr("dedupe_enable"), tab);
    dedupe_enabled_->setChecked(shown_.dedupe_enabled);
    dedupe_exact_ = new QCheckBox(i18n().tr("dedupe_exact"), tab);
    // Exact matching is shown as on and cannot be changed; current_settings writes true for it.
    dedupe_exact_->setChecked(true);
    dedupe_exact_->setEnabled(false);
    dedupe_containment_ = new QCheckBox(i18n().tr("dedupe_containment"), tab);
    dedupe_containment_->setToolTip(i18n().tr("dedupe_containment_tip"));
    dedupe_containment_->setChecked(shown_.dedupe_containment);
    dedupe_absorb_ = new QCheckBox(i18n().tr("dedupe_absorb"), tab);
    dedupe_absorb_->setToolTip(i18n().tr("dedupe_absorb_tip"));
    dedupe_absorb_->setChecked(shown_.dedupe_absorb);
    dedupe_similar_ = new QCheckBox(i18n().tr("dedupe_similar"), tab);
    dedupe_similar_->setChecked(shown_.dedupe_similar);
    dedupe_cross_source_ = new QCheckBox(i18n().tr("dedupe_cross_source"), tab);
    dedupe_cross_source_->setChecked(shown_.dedupe_cross_source);
    for (QCheckBox *box : {dedupe_enabled_, dedupe_exact_, dedupe_containment_, dedupe_absorb_,
                           dedupe_similar_, dedupe_cross_source_}) {
        layout->addWidget(box);
    }

    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(i18n().tr("dedupe_threshold"), tab));
    threshold_ = new QSlider(Qt::Horizontal, tab);
    threshold_->setObjectName(QStringLiteral("threshold"));
    threshold_->setRange(80, 99);
    threshold_value_ = new QLabel(tab);
    threshold_value_->setObjectName(QStringLiteral("threshold_value"));
    // Connected before setValue so that the label follows the slider from then on.
    connect(threshold_, &QSlider::valueChanged, this,
            [this](int value) { threshold_value_->setText(QString::number(value / 100.0, 'f', 2)); });
    threshold_->setValue(threshold_slider_value(shown_.dedupe_threshold));
    // Set explicitly as well: if the initial value equals the slider's current one, setValue emits
    // no valueChanged and the label would stay empty.
    threshold_value_->setText(QString::number(threshold_->value() / 100.0, 'f', 2));
    row->addWidget(threshold_, 1);
    row->addWidget(threshold_value_);
    layout->addLayout(row);

    auto *rule = new QFrame(tab);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #d0d7de;"));
    layout->addWidget(rule);

    auto *group = new QGroupBox(i18n().tr("dedupe_tidy_group"), tab);
    auto *group_layout = new QVBoxLayout(group);
    auto *tidy = new QPushButton(i18n().tr("dedupe_tidy_now"), group);
    tidy->setObjectName(QStringLiteral("tidy_button"));
    connect(tidy, &QPushButton::clicked, this, &SettingsDialog::tidy_now);
    tidy_window_ = new QCheckBox(i18n().tr("dedupe_tidy_window"), group);
    tidy_window_->setToolTip(i18n().tr("dedupe_tidy_window_tip"));
    // The window box starts checked each time the dialog opens and is not part of the saved
    // settings.
    tidy_window_->setChecked(true);
    group_layout->addWidget(tidy);
    group_layout->addWidget(tidy_window_);
    group_layout->addWidget(wrapped_label(i18n().tr("dedupe_tidy_tip"), GREY_SMALL, group));
    layout->addWidget(group);
    layout->addStretch(1);
    return tab;
}

void SettingsDialog::tidy_now() {
    if (storage_ == nullptr) {
        info(i18n().tr("dlg_info"), i18n().tr("dedupe_tidy_no_storage"));
        return;
    }
    // The wait cursor is pushed once and restored on both the failure path and the success path,
    // so it never outlives the tidy call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TidyResult result;
    try {
        // Uses the cross-source box's current, possibly unsaved, state; a checked window box
        // passes 30.0, otherwise std::nullopt.
        result =
            storage_->dedupe_existing(dedupe_cross_source_->isChecked(), PromptStorage::DEFAULT_TIDY_LIMIT,
                                      tidy_window_->isChecked() ? std::optional<double>(30.0) : std::nullopt);
    } catch (const std::exception &error) {
        QApplication::restoreOverrideCursor();
        warn(i18n().tr("dlg_error"), QString::fromUtf8(error.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    // A positive merged count is shown with the scanned total; zero gets the nothing-found
    // message.
    if (result.merged > 0) {
        info(i18n().tr("dlg_info"),
             i18n().tr("dedupe_tidy_done", {{"n", result.merged}, {"total", result.scanned}}));
    } else {
        info(i18n().tr("dlg_info"), i18n().tr("dedupe_tidy_none"));
    }
}

QWidget *SettingsDialog::build_sync() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    sync_enabled_ = new QCheckBox(i18n().tr("sync_enable"), tab);
    sync_enabled_->setChecked(shown_.sync_enabled);
    layout->addWidget(sync_enabled_);
    auto *steps =
        wrapped_label(i18n().tr("sync_steps"),
                      QStringLiteral("background: #ddf4ff; color: #0a3069; border: 1px solid #54aeff; "
                                     "font-size: 12px; padding: 8px;"),
                      tab);
    steps->setTextFormat(Qt::RichText);
    layout->addWidget(steps);

    auto *dir_row = new QHBoxLayout();
    sync_dir_ = new QLineEdit(tab);
    sync_dir_->setPlaceholderText(i18n().tr("sync_dir_placeholder"));
    sync_dir_->setText(shown_.sync_dir);
    auto *pick = new QPushButton(i18n().tr("btn_pick_dir"), tab);
    connect(pick, &QPushButton::clicked, this, [this] {
        // The chooser starts at the trimmed field text; an empty result leaves the field as it
        // was.
        const QString chosen =
            ui::presenter().choose_folder(this, i18n().tr("sync_dir_title"), sync_dir_->text().trimmed());
        if (!chosen.isEmpty()) {
            sync_dir_->setText(chosen);
        }
    });
    auto *open = new QPushButton(i18n().tr("btn_open_dir"), tab);
    connect(open, &QPushButton::clicked, this, &SettingsDialog::open_sync_dir);
    dir_row->addWidget(sync_dir_, 1);
    dir_row->addWidget(pick);
    dir_row->addWidget(open);
    layout->addLayout(dir_row);
    auto *tip = wrapped_label(i18n().tr("sync_tip"), GREY_SMALL, tab);
    tip->setTextFormat(Qt::RichText);
    layout->addWidget(tip);

    auto *id_row = new QHBoxLayout();
    id_row->addWidget(new QLabel(i18n().tr("sync_device_id"), tab));
    auto *id_field = new QLineEdit(device_id_, tab);
    id_field->setReadOnly(true);
    id_field->setMaximumWidth(140);
    auto *copy = new QPushButton(i18n().tr("btn_copy_id"), tab);
    connect(copy, &QPushButton::clicked, this, [this] {
        // The id is copied from device_id_, not from the read-only field.
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(device_id_);
        }
    });
    id_row->addWidget(id_field);
    id_row->addWidget(copy);
    id_row->addStretch(1);
    layout->addLayout(id_row);

    sync_auto_ = new QCheckBox(i18n().tr("sync_auto"), tab);
    sync_auto_->setChecked(shown_.sync_auto);
    layout->addWidget(sync_auto_);
    sync_last_ = wrapped_label(QString(), GREY_SMALL, tab);
    sync_last_->setObjectName(QStringLiteral("sync_last"));
    // The last-sync line stays empty when the stored time is empty.
    if (!shown_.sync_last_time.isEmpty()) {
        sync_last_->setText(i18n().tr("sync_last", {{QStringLiteral("t"), shown_.sync_last_time}}));
    }
    layout->addWidget(sync_last_);
    layout->addStretch(1);
    return tab;
}

QString SettingsDialog::sync_open_target(const QString &field) {
    // Example: a field of " D " gives D; if D/QuillnestSync exists, that subfolder is returned,
    // otherwise D itself; a blank field gives an empty string, which open_sync_dir treats as
    // nothing to open.
    const QString dir = field.trimmed();
    if (dir.isEmpty()) {
        return QString();
    }
    const QString sub = QDir(dir).filePath(QStringLiteral("QuillnestSync"));
    return QDir(sub).exists() ? sub : dir;
}

void SettingsDialog::open_sync_dir() {
    const QString target = sync_open_target(sync_dir_->text());
    if (!target.isEmpty()) {
        app::open_folder(target);
    }
}

QWidget *SettingsDialog::build_storage() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    auto *group = new QGroupBox(i18n().tr("storage_group"), tab);
    auto *form = new QFormLayout(group);
    form->addRow(i18n().tr("storage_default"),
                 wrapped_label(app_settings::default_data_dir(), GREY_SMALL, group));
    auto *custom_row = new QHBoxLayout();
    data_dir_ = new QLineEdit(group);
    data_dir_->setPlaceholderText(i18n().tr("storage_placeholder"));
    data_dir_->setText(shown_.data_dir);
    auto *pick = new QPushButton(i18n().tr("btn_pick_dir"), group);
    connect(pick, &QPushButton::clicked, this, [this] {
        const QString chosen =
            ui::presenter().choose_folder(this, i18n().tr("storage_dir_title"), data_dir_->text().trimmed());
        if (!chosen.isEmpty()) {
            data_dir_->setText(chosen);
        }
    });
    auto *reset = new QPushButton(i18n().tr("btn_reset_default"), group);
    // Reset only empties the field, and current_settings then stores an empty data_dir.
    connect(reset, &QPushButton::clicked, data_dir_, &QLineEdit::clear);
    custom_row->addWidget(data_dir_, 1);
    custom_row->addWidget(pick);
    custom_row->addWidget(reset);
    form->addRow(i18n().tr("storage_custom"), custom_row);
    layout->addWidget(group);
    layout->addWidget(wrapped_label(
        i18n().tr("storage_current",
                  {{QStringLiteral("path"), db_path_.isEmpty() ? QStringLiteral("-") : db_path_}}),
        QStringLiteral("background: #f6f8fa; font-size: 11px; padding: 6px;"), tab));
    auto *hint =
        wrapped_label(i18n().tr("storage_hint"), QStringLiteral("color: #9a6700; font-size: 11px;"), tab);
    hint->setTextFormat(Qt::RichText);
    layout->addWidget(hint);
    layout->addStretch(1);
    return tab;
}

QWidget *SettingsDialog::build_danger() {
    auto *tab = new QWidget(this);
    auto *layout = tab_layout(tab);
    layout->addWidget(
        wrapped_label(i18n().tr("danger_zone_tip"), QStringLiteral("color: #cf222e; font-size: 12px;"), tab));
    clear_confirm_ = new QCheckBox(i18n().tr("clear_confirm_cb"), tab);
    clear_confirm_->setObjectName(QStringLiteral("clear_confirm"));
    layout->addWidget(clear_confirm_);
    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(i18n().tr("clear_type_hint"), tab));
    clear_word_ = new QLineEdit(tab);
    clear_word_->setObjectName(QStringLiteral("clear_word"));
    clear_word_->setPlaceholderText(i18n().tr("clear_word"));
    row->addWidget(clear_word_, 1);
    layout->addLayout(row);
    auto *clear = new QPushButton(i18n().tr("btn_clear"), tab);
    clear->setObjectName(QStringLiteral("clear_button"));
    clear->setStyleSheet(
        QStringLiteral("background: #cf222e; color: white; font-weight: bold; padding: 8px 16px;"));
    connect(clear, &QPushButton::clicked, this, &SettingsDialog::clear_all);
    layout->addWidget(clear);
    layout->addStretch(1);
    // Falls back to the default data directory when no database path was given.
    const QString path = db_path_.isEmpty() ? app_settings::default_data_dir() : db_path_;
    layout->addWidget(
        wrapped_label(i18n().tr("db_location", {{QStringLiteral("path"), path}}), GREY_SMALL, tab));
    return tab;
}

void SettingsDialog::clear_all() {
    // Three gates in order: the confirmation box, the typed word, then a yes/no question. Failing
    // either of the first two shows the reason; declining the question returns silently.
    if (!clear_confirm_->isChecked()) {
        warn(i18n().tr("dlg_warning"), i18n().tr("clear_need_check"));
        return;
    }
    const QString word = i18n().tr("clear_word");
    // The trimmed text must equal the translated clear_word exactly, so the required word follows
    // the interface language.
    if (clear_word_->text().trimmed() != word) {
        warn(i18n().tr("dlg_warning"), i18n().tr("clear_need_word", {{QStringLiteral("word"), word}}));
        return;
    }
    if (!ask(i18n().tr("confirm_clear"), i18n().tr("msg_confirm_clear"))) {
        return;
    }
    // Nothing is deleted here: the flag plus accept() close the dialog as accepted and leave the
    // clearing to whoever opened it.
    wants_clear_all_ = true;
    accept();
}

app_settings::Settings SettingsDialog::current_settings() const {
    // Starting from shown_ carries through every field this dialog does not edit, such as
    // sync_last_time.
    app_settings::Settings out = shown_;
    out.capture_min_chars = min_chars_->value();
    out.capture_max_chars = max_chars_->value();
    out.capture_all_apps = capture_all_->isChecked();
    out.capture_include_excluded = include_excluded_->isChecked();
    out.capture_block_sensitive = block_sensitive_->isChecked();
    out.autostart = autostart_->isChecked();
    // Text fields are trimmed before they are stored.
    out.data_dir = data_dir_->text().trimmed();
    out.dedupe_enabled = dedupe_enabled_->isChecked();
    out.dedupe_exact = true;
    out.dedupe_containment = dedupe_containment_->isChecked();
    out.dedupe_absorb = dedupe_absorb_->isChecked();
    out.dedupe_similar = dedupe_similar_->isChecked();
    out.dedupe_cross_source = dedupe_cross_source_->isChecked();
    // The slider shows the stored threshold rounded; left where it opened, the stored value stands.
    if (threshold_->value() != threshold_slider_value(shown_.dedupe_threshold)) {
        out.dedupe_threshold = threshold_->value() / 100.0;
    }
    out.sync_enabled = sync_enabled_->isChecked();
    out.sync_dir = sync_dir_->text().trimmed();
    out.sync_auto = sync_auto_->isChecked();
    return out;
}
