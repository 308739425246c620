#include "ui/source_dialog.h"

#include "app/platform_services.h"
#include "core/capture/source_manager.h"
#include "platform/desktop.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int ENTRY_ROLE = Qt::UserRole;
constexpr int DEFAULT_ROLE = Qt::UserRole + 1;
constexpr int NAME_ROLE = Qt::UserRole + 2;
constexpr int EXCLUSION_ROLE = Qt::UserRole + 3;
}  // namespace

SourceManagementDialog::SourceManagementDialog(QWidget *parent, const I18n &table, SourceManager &sources,
                                               platform::Desktop &desktop)
    : BaseDialog(table, parent), sources_(sources), desktop_(desktop) {
    setWindowTitle(i18n().tr("source_mgmt_title"));
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);
    auto *heading = new QLabel(i18n().tr("source_mgmt_title"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #1a5fb4;"));
    layout->addWidget(heading);

    auto *tabs = new QTabWidget(this);
    auto *apps_tab = new QWidget(tabs);
    auto *apps_layout = new QVBoxLayout(apps_tab);
    apps_layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(apps_tab);
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { remove_row(list_->row(item)); });
    apps_layout->addWidget(list_, 1);
    auto *scan_row = new QHBoxLayout();
    auto *scan_button = new QPushButton(i18n().tr("btn_scan_apps"), apps_tab);
    connect(scan_button, &QPushButton::clicked, this, &SourceManagementDialog::scan);
    scan_row->addWidget(scan_button);
    scan_row->addStretch(1);
    apps_layout->addLayout(scan_row);
    focus_line_ = new QLabel(apps_tab);
    focus_line_->setObjectName(QStringLiteral("focus_line"));
    focus_line_->setWordWrap(true);
    focus_line_->setStyleSheet(
        QStringLiteral("background: #f6f8fa; border: 1px solid #d0d7de; border-radius: 4px; "
                       "padding: 8px; font-size: 12px;"));
    apps_layout->addWidget(focus_line_);
    add_current_ = new QPushButton(i18n().tr("btn_add_current_app"), apps_tab);
    add_current_->setObjectName(QStringLiteral("add_current"));
    connect(add_current_, &QPushButton::clicked, this, &SourceManagementDialog::add_current_app);
    apps_layout->addWidget(add_current_);
    tabs->addTab(apps_tab, i18n().tr("tab_ai_apps"));

    auto *manual_tab = new QWidget(tabs);
    auto *manual_layout = new QVBoxLayout(manual_tab);
    manual_layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout();
    app_name_ = new QLineEdit(manual_tab);
    app_name_->setPlaceholderText(i18n().tr("input_app_name"));
    exe_name_ = new QLineEdit(manual_tab);
    QString example = i18n().tr("input_exe_name");
    if (system_suffix().isEmpty()) {
        example.remove(QStringLiteral(".exe"));  // process names carry no extension here
    }
    exe_name_->setPlaceholderText(example);
    form->addRow(i18n().tr("label_app_name"), app_name_);
    form->addRow(i18n().tr("label_exe_name"), exe_name_);
    manual_layout->addLayout(form);
    auto *add_button = new QPushButton(i18n().tr("btn_add_source"), manual_tab);
    connect(add_button, &QPushButton::clicked, this, &SourceManagementDialog::add_manual);
    manual_layout->addWidget(add_button);
    auto *exclude_button = new QPushButton(i18n().tr("btn_add_exclusion"), manual_tab);
    exclude_button->setObjectName(QStringLiteral("add_exclusion"));
    connect(exclude_button, &QPushButton::clicked, this, &SourceManagementDialog::add_manual_exclusion);
    manual_layout->addWidget(exclude_button);
    manual_layout->addStretch(1);
    tabs->addTab(manual_tab, i18n().tr("tab_manual"));
    layout->addWidget(tabs, 1);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(status_);
    layout->addWidget(button_box({QDialogButtonBox::Ok, QDialogButtonBox::Cancel}));

    refresh_list();
    refresh_focus_line();
    // While the dialog is open the user may switch to the application to add and back: remember the
    // last one seen in front.
    poll_ = new QTimer(this);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, &SourceManagementDialog::refresh_focus_line);
    poll_->start();
}

QString SourceManagementDialog::system_suffix() {
    return app::executable_suffix();
}

QString SourceManagementDialog::normalised_exe(const QString &typed, const QString &suffix) {
    QString exe = typed.trimmed();
    if (!exe.isEmpty() && !exe.endsWith(suffix, Qt::CaseInsensitive)) {
        exe += suffix;
    }
    return exe.toLower();
}

void SourceManagementDialog::refresh_list() {
    list_->clear();
    for (const SourceManager::AppEntry &entry : sources_.all_ai_apps()) {
        const QString text = (entry.is_default ? QStringLiteral("⭐") : QStringLiteral("🔧")) +
                             QStringLiteral(" ") + entry.display_name + QStringLiteral(" (") +
                             entry.process_name + QStringLiteral(")");
        auto *item = new QListWidgetItem(text, list_);
        item->setData(ENTRY_ROLE, entry.process_name);
        item->setData(DEFAULT_ROLE, entry.is_default);
        item->setData(NAME_ROLE, entry.display_name);
    }
    for (const QString &process : sources_.custom_exclusions()) {
        auto *item = new QListWidgetItem(QStringLiteral("🚫 ") + process, list_);
        item->setData(ENTRY_ROLE, process);
        item->setData(NAME_ROLE, process);
        item->setData(EXCLUSION_ROLE, true);
    }
}

std::optional<ui::FrontApp> SourceManagementDialog::current_app() {
    if (std::optional<ui::FrontApp> now = ui::front_app(desktop_, sources_, true)) {
        last_other_ = now;
    }
    if (last_other_) {
        // Looked up again: an add since it was seen changes whether it is captured.
        const SourceManager::Answer answer = sources_.is_ai_app(last_other_->process_name);
        last_other_->captured = last_other_->captured || answer.yes;
    }
    return last_other_;
}

void SourceManagementDialog::refresh_focus_line() {
    const std::optional<ui::FrontApp> app = current_app();
    if (!app) {
        focus_line_->setText(i18n().tr("focus_unknown"));
        add_current_->setEnabled(false);
        return;
    }
    const i18n::Args args{{QStringLiteral("app"), app->display_name},
                          {QStringLiteral("src"), app->display_name}};
    focus_line_->setText(i18n().tr(app->captured ? "focus_will_capture" : "focus_wont_capture", args) +
                         QStringLiteral("\n") + app->process_name);
    add_current_->setEnabled(!app->captured);
}

void SourceManagementDialog::add_current_app() {
    const std::optional<ui::FrontApp> app = current_app();
    if (!app || app->captured) {
        return;
    }
    sources_.add_custom_source(app->process_name, app->display_name);
    last_other_->captured = true;
    refresh_list();
    refresh_focus_line();
    status_->setText(i18n().tr("msg_source_added"));
}

void SourceManagementDialog::scan() {
    status_->setText(i18n().tr("msg_scanning"));
    const auto recommendations = SourceManager::auto_detect_from_scan(sources_.scan_installed_apps(desktop_));
    if (recommendations.empty()) {
        status_->setText(i18n().tr("msg_no_recommendations"));
        return;
    }
    const QString message =
        i18n().tr("msg_found_recommendations", {{"n", qsizetype(recommendations.size())}});
    if (!ask(i18n().tr("dlg_scan_result"),
             message + QStringLiteral("\n\n") + i18n().tr("msg_import_recommendations"))) {
        return;
    }
    for (const SourceManager::Recommendation &found : recommendations) {
        sources_.add_custom_source(found.process_name, found.display_name);
    }
    refresh_list();
    status_->setText(message);
}

void SourceManagementDialog::add_manual() {
    const QString name = app_name_->text().trimmed();
    const QString exe = exe_name_->text().trimmed();
    if (name.isEmpty() || exe.isEmpty()) {
        warn(i18n().tr("dlg_input_error"), i18n().tr("msg_fill_all_fields"));
        return;
    }
    sources_.add_custom_source(normalised_exe(exe), name);
    app_name_->clear();
    exe_name_->clear();
    refresh_list();
    info(i18n().tr("dlg_success"), i18n().tr("msg_source_added"));
}

void SourceManagementDialog::add_manual_exclusion() {
    const QString exe = normalised_exe(exe_name_->text());
    if (exe.isEmpty()) {
        warn(i18n().tr("dlg_input_error"), i18n().tr("msg_fill_all_fields"));
        return;
    }
    sources_.add_exclusion(exe);
    exe_name_->clear();
    refresh_list();
    info(i18n().tr("dlg_success"), i18n().tr("msg_exclusion_added"));
}

void SourceManagementDialog::remove_row(int row) {
    QListWidgetItem *item = list_->item(row);
    if (item == nullptr) {
        return;
    }
    if (item->data(DEFAULT_ROLE).toBool()) {
        warn(i18n().tr("dlg_warning"), i18n().tr("msg_cannot_remove_default"));
        return;
    }
    const QString process = item->data(ENTRY_ROLE).toString();
    if (!ask(i18n().tr("dlg_confirm_delete"),
             i18n().tr("msg_confirm_delete_source",
                       {{QStringLiteral("name"), item->data(NAME_ROLE).toString()}}))) {
        return;
    }
    if (item->data(EXCLUSION_ROLE).toBool()) {
        sources_.remove_exclusion(process);
    } else {
        sources_.remove_custom_source(process);
    }
    refresh_list();
}
