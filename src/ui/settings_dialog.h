#pragma once

#include "core/settings/app_settings.h"
#include "ui/dialogs.h"

#include <functional>

class PromptStorage;
class SourceManager;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
namespace platform {
class Desktop;
}

// Every preference in six tabs. It writes no setting itself: after OK the caller reads current_settings()
// and wants_clear_all() and applies them. Tidying the library, source changes, opening the sync folder
// and copying the device id take effect at once.
class SettingsDialog : public BaseDialog {
    Q_OBJECT
public:
    SettingsDialog(QWidget *parent, const I18n &i18n, SourceManager &sources, platform::Desktop &desktop,
                   const app_settings::Settings &shown, const QString &db_path = QString(),
                   const QString &device_id = QString(), PromptStorage *storage = nullptr);

    // The settings result: what the dialog was given with the user's changes (data_dir included).
    app_settings::Settings current_settings() const;
    // True when the dialog was closed by a confirmed clearing of the library.
    bool wants_clear_all() const { return wants_clear_all_; }

    // Opens the help modally; the dialog has no help window of its own. Failures are the opener's.
    void set_help_opener(std::function<void(QWidget *parent)> opener) { help_opener_ = std::move(opener); }

    // The folder "open sync folder" opens for the given field text: empty when the field is blank, the
    // QuillnestSync sub-folder when it exists, else the folder itself.
    static QString sync_open_target(const QString &field);
    // The slider position for a threshold: times 100, halves to even, limited to 80..99.
    static int threshold_slider_value(double stored);

private:
    QWidget *build_general();
    QWidget *build_capture();
    QWidget *build_dedupe();
    QWidget *build_sync();
    QWidget *build_storage();
    QWidget *build_danger();

    void couple_range();
    void refresh_focus_line();
    void update_include_excluded();
    void tidy_now();
    void open_sync_dir();
    void open_source_management();
    void clear_all();
    QString exclude_tip_text() const;

    SourceManager &sources_;
    platform::Desktop &desktop_;
    app_settings::Settings shown_;
    PromptStorage *storage_;
    QString db_path_;
    QString device_id_;
    bool wants_clear_all_ = false;
    std::function<void(QWidget *)> help_opener_;

    QCheckBox *autostart_ = nullptr;
    QSpinBox *min_chars_ = nullptr;
    QSpinBox *max_chars_ = nullptr;
    QLabel *range_hint_ = nullptr;
    QCheckBox *capture_all_ = nullptr;
    QCheckBox *include_excluded_ = nullptr;
    QCheckBox *block_sensitive_ = nullptr;
    QLabel *exclude_tip_ = nullptr;
    QLabel *focus_line_ = nullptr;
    QCheckBox *dedupe_enabled_ = nullptr;
    QCheckBox *dedupe_exact_ = nullptr;
    QCheckBox *dedupe_containment_ = nullptr;
    QCheckBox *dedupe_absorb_ = nullptr;
    QCheckBox *dedupe_similar_ = nullptr;
    QCheckBox *dedupe_cross_source_ = nullptr;
    QSlider *threshold_ = nullptr;
    QLabel *threshold_value_ = nullptr;
    QCheckBox *tidy_window_ = nullptr;
    QCheckBox *sync_enabled_ = nullptr;
    QLineEdit *sync_dir_ = nullptr;
    QCheckBox *sync_auto_ = nullptr;
    QLabel *sync_last_ = nullptr;
    QLineEdit *data_dir_ = nullptr;
    QCheckBox *clear_confirm_ = nullptr;
    QLineEdit *clear_word_ = nullptr;
};
