#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class I18n;
class QAction;
class QLineEdit;
class QMenu;
class QWidget;
class SourceManager;

// The program's life in the notification area: the tray icon and its menu, bringing the main window
// back (also from far off screen), hiding it on close, the orderly shutdown and the exit.
//
// It watches the window's close requests itself (an event filter), so the window needs no closeEvent:
// a close hides the window and says so in a balloon, unless the tray's exit entry asked for the exit.
class TrayController : public QObject {
    Q_OBJECT
public:
    // `window` is the main window; `i18n` its translations (read whenever the menu is rebuilt).
    TrayController(QWidget *window, const I18n &i18n, QObject *parent = nullptr);
    ~TrayController() override;

    // The program's orderly shutdown; it is handed the tray's own part (hiding the icon) to run before
    // the library closes.
    using Shutdown = std::function<void(const std::function<void()> &hide_tray)>;
    void set_shutdown(Shutdown shutdown) { shutdown_ = std::move(shutdown); }
    // The search box that the tray's search entry focuses.
    void set_search_box(QLineEdit *search);
    // Handed to the help dialog for the exclusion tables; without it the dialog reads its own.
    void set_source_manager(SourceManager *sources) { sources_ = sources; }
    // Enables the settings entry, or disables it with `tooltip` saying why.
    void set_settings_available(bool available, const QString &tooltip = {});

    // Makes the icon, its tooltip and menu, and shows it.
    void create_tray();
    // Puts the menu in the current language (making it the first time); nothing while there is no tray.
    void build_tray_menu();
    QSystemTrayIcon *tray() const { return tray_; }
    QMenu *menu() const { return menu_.get(); }

    void show_from_tray();
    void ensure_visible_if_offscreen();
    void focus_search();
    void show_message(const QString &title, const QString &text, int ms,
                      QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information);

    bool force_quit() const { return force_quit_; }
    // Stops capture, hides the tray, closes the library; a second call does nothing.
    void shutdown();
    void quit_app();
    // The tray's exit entry: shutdown, close the window, end the event loop.
    void on_exit();

    void show_help();
    void show_share();

Q_SIGNALS:
    // The tray's language entry; the window switches and then calls build_tray_menu.
    void language_switch_requested();
    void settings_requested();
    void import_history_requested();
    // The tray's statistics entry.
    void stats_requested();
    // A balloon was asked for (also where the desktop has no tray to show it).
    void message_shown(const QString &title, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    QPointer<QWidget> window_;
    const I18n &i18n_;
    QSystemTrayIcon *tray_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QAction *settings_action_ = nullptr;
    QPointer<QLineEdit> search_;
    SourceManager *sources_ = nullptr;
    Shutdown shutdown_;
    bool force_quit_ = false;
    bool shut_down_ = false;
    bool settings_available_ = true;
    QString settings_tooltip_;
};
