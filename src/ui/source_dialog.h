#pragma once

#include "ui/dialogs.h"
#include "ui/front_app.h"

#include <optional>

class SourceManager;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;
namespace platform {
class Desktop;
}

// Which applications are captured, and ways to add to them: a scan of the computer, the application in
// front, or a name typed by hand. Every change goes straight to the SourceManager, which saves it at
// once; OK and Cancel both just close the dialog.
class SourceManagementDialog : public BaseDialog {
    Q_OBJECT
public:
    SourceManagementDialog(QWidget *parent, const I18n &i18n, SourceManager &sources,
                           platform::Desktop &desktop);

    // The process name add-by-hand stores: lower case, with the system's executable suffix (".exe" on
    // Windows, none on Linux, where process names carry none) appended unless it already ends so.
    static QString normalised_exe(const QString &typed, const QString &suffix = system_suffix());
    static QString system_suffix();

    void refresh_list();
    void scan();
    void add_current_app();
    void add_manual();
    // Puts the typed process name on the never-captured list (a terminal, a password tool).
    void add_manual_exclusion();
    void remove_row(int row);

    QLineEdit *app_name_field() const { return app_name_; }
    QLineEdit *exe_name_field() const { return exe_name_; }

private:
    // The application in front, looking past the program's own windows: the last other application
    // seen in front while this dialog was open.
    std::optional<ui::FrontApp> current_app();
    void refresh_focus_line();

    SourceManager &sources_;
    platform::Desktop &desktop_;
    std::optional<ui::FrontApp> last_other_;
    QListWidget *list_ = nullptr;
    QLabel *focus_line_ = nullptr;
    QPushButton *add_current_ = nullptr;
    QLineEdit *app_name_ = nullptr;
    QLineEdit *exe_name_ = nullptr;
    QLabel *status_ = nullptr;
    QTimer *poll_ = nullptr;
};
