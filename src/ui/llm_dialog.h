#pragma once

#include "app/analysis_services.h"
#include "core/analysis/analysis_modes.h"
#include "core/analysis/builtin_engine.h"
#include "core/analysis/llm_client.h"
#include "core/analysis/llm_config.h"
#include "core/library/prompt_record.h"
#include "ui/dialogs.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class LLMTestWorker;
class LLMWorker;
class PromptStorage;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;

// What the dialog reads and writes outside itself, composed by the program (app::analysis_services()).
using LLMDialogServices = app::AnalysisServices;

// The modal dialog in which the user sends prompts to an LLM service for an AI analysis. A
// configuration tab picks the engine (the built-in channel or a custom OpenAI-compatible service from a
// preset), saves the configuration and tests the connection; an analysis tab picks a scope and a mode,
// edits the two texts, runs the analysis, and copies or saves the result.
//
// Every call runs on its own worker thread (ui/llm_workers.h). Starting a test or a run stops both
// workers, and so does closing the dialog: a stopped worker never reaches the result box, and the GUI
// thread waits for it at most STOP_WAIT_MS.
class LLMDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int STOP_WAIT_MS = 2000;
    static inline const QString SAVE_NAME = QStringLiteral("ai_analysis.md");
    static inline const QString SAVE_FILTER = QStringLiteral("Markdown (*.md);;Text (*.txt);;All Files (*)");

    // current: the record the dialog was opened for; checked: the records the user checked; library:
    // the prompt library for the date scopes (none: only current and checked are offered).
    LLMDialog(QWidget *parent, const I18n &i18n, std::optional<PromptRecord> current, bool use_builtin,
              std::vector<PromptRecord> checked, PromptStorage *library, LLMDialogServices services);
    ~LLMDialog() override;

    // Engine selector key: "builtin" or "custom".
    QString engine() const;
    // Key of the selected scope; "current" when the selector is empty.
    QString scope_key() const;
    // The dialog's configuration: loaded at opening, replaced or updated by every save.
    const LLMConfig &config() const { return config_; }
    // A worker is running (the busy indicator shows).
    bool is_busy() const;

    // The algorithms behind the buttons and selectors, callable directly.
    LLMConfig collect_config() const;
    void save_config();
    void test_connection();
    void run_analysis();
    void copy_result();
    void save_result();
    void stop_workers();

    // Controls, for tests and the screenshot script.
    QTabWidget *tabs() const { return tabs_; }
    QComboBox *engine_box() const { return engine_; }
    QLabel *builtin_status() const { return builtin_status_; }
    QGroupBox *builtin_group() const { return builtin_group_; }
    QGroupBox *custom_group() const { return custom_group_; }
    QComboBox *preset_box() const { return preset_; }
    QLineEdit *base_url_edit() const { return base_url_; }
    QLineEdit *key_edit() const { return api_key_; }
    QLineEdit *model_edit() const { return model_; }
    QComboBox *scope_box() const { return scope_; }
    QLabel *scope_info() const { return scope_info_; }
    QComboBox *mode_box() const { return mode_; }
    QLabel *mode_desc() const { return mode_desc_; }
    QPlainTextEdit *system_edit() const { return system_; }
    QPlainTextEdit *instruction_edit() const { return instruction_; }
    QPlainTextEdit *result_edit() const { return result_; }
    QProgressBar *busy_bar() const { return busy_; }

public Q_SLOTS:
    // Every way of closing (Close button, Escape, the window's close box) ends here.
    void done(int result) override;

private:
    QWidget *build_config_tab();
    QWidget *build_analysis_tab();
    void fill_scopes();

    void refresh_builtin_status();
    void on_engine_changed();
    void on_preset_changed();
    void on_scope_changed();
    void on_mode_changed();

    std::vector<analysis_modes::AnalysisRecord> scope_records() const;
    bool builtin_selected() const;
    // Checks the built-in quota for a call about to be made with `config` and counts the call; false
    // when today's quota is used up. Calls through the user's own service are not counted.
    bool take_builtin_call(const LLMConfig &config);
    // True (after telling the user) when the saved key could not be read and none was typed: sending
    // without it would only come back as "401".
    bool key_unreadable(const LLMConfig &config);
    // True when the configuration's address may be used: https, this computer, or a plain-http address
    // elsewhere that the user has accepted once (asked here, with what would travel unencrypted).
    bool address_accepted(const LLMConfig &config);
    // The note on records held back for holding a secret; empty for none.
    QString secrets_note(int count) const;
    QString conn_fail_text(const QString &error) const;
    void set_busy(bool busy);

    void on_test_done(bool ok, const QString &message);
    void on_run_finished(const QString &reply);
    void on_run_failed(const QString &error);

    std::optional<PromptRecord> current_;
    std::vector<PromptRecord> checked_;
    PromptStorage *library_;
    LLMDialogServices services_;
    LLMConfig config_;
    llm_config::Report load_report_;

    QPointer<LLMWorker> worker_;
    QPointer<LLMTestWorker> test_worker_;
    // Bumped by every stop; an outcome tagged with an older generation is dropped.
    quint64 generation_ = 0;

    QString last_system_;  // the mode texts last filled in
    QString last_instruction_;

    QTabWidget *tabs_ = nullptr;
    QComboBox *engine_ = nullptr;
    QGroupBox *builtin_group_ = nullptr;
    QLabel *builtin_status_ = nullptr;
    QGroupBox *custom_group_ = nullptr;
    QComboBox *preset_ = nullptr;
    QLineEdit *base_url_ = nullptr;
    QLineEdit *api_key_ = nullptr;
    QLineEdit *model_ = nullptr;
    QDoubleSpinBox *temperature_ = nullptr;
    QSpinBox *max_tokens_ = nullptr;
    QSpinBox *timeout_ = nullptr;
    QComboBox *scope_ = nullptr;
    QLabel *scope_info_ = nullptr;
    QComboBox *mode_ = nullptr;
    QLabel *mode_desc_ = nullptr;
    QPlainTextEdit *system_ = nullptr;
    QPlainTextEdit *instruction_ = nullptr;
    QPlainTextEdit *result_ = nullptr;
    QPushButton *run_button_ = nullptr;
    QProgressBar *busy_ = nullptr;
};
