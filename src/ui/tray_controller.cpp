/*
 * Keeps the program running in the notification area. create_tray makes the icon and then
 * build_tray_menu, whose entries call methods of this object or emit its signals. show_from_tray
 * brings the main window back when it is hidden, minimized or placed far off. An event filter on
 * the window turns a close into hiding plus a balloon until on_exit sets force_quit_; after that
 * the same close runs shutdown and ends the event loop. shutdown runs at most once, and the
 * window, balloon, help and shutdown steps swallow exceptions.
 */
#include "ui/tray_controller.h"

#include "core/settings/i18n.h"
#include "ui/app_icon.h"
#include "ui/help_dialog.h"
#include "ui/share_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

namespace {

// show_from_tray treats a frame corner as lost when its x or y is below 0 or past this many
// pixels.
constexpr int OFFSCREEN_LIMIT = 4000;
// ensure_visible_if_offscreen acts only on a minimized frame whose left or top edge is below this.
// A left edge at -32000 qualifies; one at -500 does not.
constexpr int RECOVERY_EDGE = -1000;
// Top-left corner a lost frame moves to; the window keeps its size.
constexpr QPoint RECOVERY_POSITION{120, 90};
// How long, in milliseconds, the balloon stays after a close hides the window.
constexpr int HIDDEN_BALLOON_MS = 3000;

// An empty function is skipped and anything a step throws is swallowed, so a failing step never
// keeps the next one from running.
void run_step(const std::function<void()> &step) {
    if (!step) {
        return;
    }
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

// The filter is installed only when a window is given. Without one, close events are never seen
// and the show methods return at once.
TrayController::TrayController(QWidget *window, const I18n &i18n, QObject *parent)
    : QObject(parent), window_(window), i18n_(i18n) {
    if (window_) {
        window_->installEventFilter(this);
    }
}

TrayController::~TrayController() = default;

void TrayController::set_search_box(QLineEdit *search) {
    search_ = search;
}

// Takes effect immediately once the tray exists. Before create_tray the values are only stored,
// and the first build applies them.
void TrayController::set_settings_available(bool available, const QString &tooltip) {
    settings_available_ = available;
    settings_tooltip_ = tooltip;
    build_tray_menu();
}

// A second call does nothing, so there is only one icon. tray_ must be set before build_tray_menu,
// which returns early while there is no tray.
void TrayController::create_tray() {
    if (tray_ != nullptr) {
        return;
    }
    tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(draw_app_icon(64))), this);
    tray_->setToolTip(i18n_.tr("tray_tooltip"));
    build_tray_menu();
    connect(tray_, &QSystemTrayIcon::activated, this, &TrayController::on_tray_activated);
    tray_->show();
}

void TrayController::build_tray_menu() {
    if (tray_ == nullptr) {
        return;
    }
    // The menu is made once and only its texts change: the language entry asks for a rebuild while
    // the menu is still handling that entry's click, so neither the menu nor its entries may go away.
    if (!menu_) {
        // The menu has no parent: menu_ owns it, and the tray only points at it through
        // setContextMenu.
        menu_ = std::make_unique<QMenu>();
        menu_->setToolTipsVisible(true);
        // Each entry stores its translation key as a property. The loop below reads the key back
        // on every rebuild; the separator has no key and is skipped.
        const auto add = [this](const char *key, auto slot) {
            QAction *action = menu_->addAction(QString(), this, slot);
            action->setProperty("quillnest_key", QString::fromLatin1(key));
            return action;
        };
        add("tray_show", &TrayController::show_from_tray);
        add("tray_search", &TrayController::focus_search);
        add("tray_lang", &TrayController::language_switch_requested);
        add("tray_help", &TrayController::show_help);
        add("tray_share", &TrayController::show_share);
        add("tray_stats", &TrayController::stats_requested);
        // Kept so every rebuild can set its enabled state and tooltip.
        settings_action_ = add("tray_settings", &TrayController::settings_requested);
        add("tray_import_history", &TrayController::import_history_requested);
        menu_->addSeparator();
        add("tray_exit", &TrayController::on_exit);
        tray_->setContextMenu(menu_.get());
    }
    for (QAction *action : menu_->actions()) {
        const QString key = action->property("quillnest_key").toString();
        if (!key.isEmpty()) {
            action->setText(i18n_.tr(key));
        }
    }
    // The reason tooltip shows only while the entry is disabled; an enabled entry gets an empty
    // tooltip.
    settings_action_->setEnabled(settings_available_);
    settings_action_->setToolTip(settings_available_ ? QString() : settings_tooltip_);
}

void TrayController::on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    // A single or double click restores the window; other activations, such as the context click,
    // are left to the menu.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        show_from_tray();
    }
}

// Shows the window first, then focuses the search box and selects its text, so typing replaces the
// old query. Nothing more happens if no box was set or the box was deleted.
void TrayController::focus_search() {
    show_from_tray();
    if (search_) {
        search_->setFocus(Qt::OtherFocusReason);
        search_->selectAll();
    }
}

void TrayController::show_from_tray() {
    if (!window_) {
        return;
    }
    try {
        window_->show();
        if (window_->isMinimized() || window_->isMaximized()) {
            window_->showNormal();
        }
        window_->raise();
        window_->activateWindow();
        // A frame left on a screen that is gone (or parked far away) comes back to a place on the
        // primary screen; the size stays.
        const QPoint at = window_->frameGeometry().topLeft();
        // A frame at (-1200, 300) or (5000, 40) moves to the recovery position; one at (800, 600)
        // stays.
        if (at.x() < 0 || at.y() < 0 || at.x() > OFFSCREEN_LIMIT || at.y() > OFFSCREEN_LIMIT) {
            window_->move(RECOVERY_POSITION);
        }
        window_->show();
        window_->activateWindow();
    } catch (...) {
    }
}

void TrayController::ensure_visible_if_offscreen() {
    if (!window_) {
        return;
    }
    try {
        const QRect frame = window_->frameGeometry();
        // A visible window, or a minimized one at ordinary coordinates, is left alone.
        if (window_->isMinimized() && (frame.left() < RECOVERY_EDGE || frame.top() < RECOVERY_EDGE)) {
            show_from_tray();
        }
    } catch (...) {
    }
}

void TrayController::show_message(const QString &title, const QString &text, int ms,
                                  QSystemTrayIcon::MessageIcon icon) {
    try {
        // The balloon appears only while the icon is visible, but message_shown is emitted either
        // way, so the text can be shown where there is no tray.
        if (tray_ != nullptr && tray_->isVisible()) {
            tray_->showMessage(title, text, icon, ms);
        }
        Q_EMIT message_shown(title, text);
    } catch (...) {
    }
}

bool TrayController::eventFilter(QObject *watched, QEvent *event) {
    // Only close events of the watched window are handled; everything else goes to the base
    // filter.
    if (watched != window_ || event->type() != QEvent::Close) {
        return QObject::eventFilter(watched, event);
    }
    if (!force_quit_) {
        // The close button hides the window; capture goes on in the tray.
        event->ignore();
        window_->hide();
        show_message(i18n_.tr("tray_running_title"), i18n_.tr("tray_running_msg"), HIDDEN_BALLOON_MS);
        // Returning true consumes the event, so the window never processes this close.
        return true;
    }
    // Reached only when force_quit_ is set, which happens only in on_exit. There shutdown has
    // already run, so this call does nothing before the loop ends.
    shutdown();
    event->accept();
    quit_app();
    return false;
}

void TrayController::shutdown() {
    if (shut_down_) {
        return;
    }
    // Set before any step runs, so a second or re-entrant call returns at once.
    shut_down_ = true;
    const auto hide_tray = [this] {
        if (tray_ != nullptr) {
            tray_->hide();
        }
    };
    if (shutdown_) {
        // The program's shutdown decides when to call hide_tray; an exception from it is swallowed
        // here.
        run_step([&] { shutdown_(hide_tray); });
    }
    run_step(hide_tray);  // without a program behind it, or when its shutdown failed early
}

void TrayController::quit_app() {
    QCoreApplication::quit();
}

void TrayController::on_exit() {
    // Must be set before close(), so the event filter lets this close through instead of hiding
    // the window.
    force_quit_ = true;
    shutdown();
    if (window_) {
        window_->close();
    }
    quit_app();
}

// Modal; sources_ may be null. Exceptions from building or running the dialog are swallowed.
void TrayController::show_help() {
    try {
        HelpDialog dialog(window_, i18n_, sources_);
        dialog.exec();
    } catch (...) {
    }
}

void TrayController::show_share() {
    ShareDialog dialog(window_, i18n_);
    dialog.exec();
}
