/*
 * A two-tab dialog for sending prompts to a language model: one tab picks the engine (the built-in
 * channel or a custom connection) and its settings, the other picks which prompts to send, an
 * analysis mode with its system and user texts, and shows the reply. The configuration is loaded
 * through the services at construction and written back only by save_config. Connection tests and
 * analysis calls each run on a worker thread; a generation counter, raised by stop_workers before
 * every new call and on close, makes the dialog drop any signal from a worker it has stopped. The
 * constructor builds both tabs before it runs the engine, scope and mode handlers, because those
 * handlers read the widgets the tabs create.
 */
#include "ui/llm_dialog.h"

#include "core/analysis/analysis_privacy.h"
#include "core/common/text_utils.h"
#include "core/library/database.h"
#include "ui/detail_dialog.h"
#include "ui/llm_workers.h"
#include "ui/presenter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QDeadlineTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// CUSTOM serves three roles: it is the engine entry's data, the preset name saved when the preset
// box gives none, and the mode key for which on_mode_changed leaves both prompt boxes alone.
const QString BUILTIN = QStringLiteral("builtin");
const QString CUSTOM = QStringLiteral("custom");
const QString CURRENT = QStringLiteral("current");
const QString CHECKED = QStringLiteral("checked");

// Keeps only the three fields the analysis code works with: the text, the source app and the
// creation time.
analysis_modes::AnalysisRecord analysis_record(const PromptRecord &record) {
    return {record.content, record.source_app, record.created_at};
}

QFormLayout *right_aligned_form(QWidget *parent) {
    auto *form = new QFormLayout(parent);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

// The template is taken by value, so the translated text itself is untouched; every occurrence of
// the placeholder is replaced.
QString replaced(QString text, const QString &placeholder, const QString &value) {
    return text.replace(placeholder, value);
}

// Only the ASCII digits 0 to 9 count and an empty string is false, so "42" passes while "", "4 2"
// and "ok" fail.
bool all_digits(const QString &text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

}  // namespace

LLMDialog::LLMDialog(QWidget *parent, const I18n &table, std::optional<PromptRecord> current,
                     bool use_builtin, std::vector<PromptRecord> checked, PromptStorage *library,
                     LLMDialogServices services)
    : BaseDialog(table, parent),
      current_(std::move(current)),
      checked_(std::move(checked)),
      library_(library),
      services_(std::move(services)) {
    // Loaded first: build_config_tab fills its fields from config_ and adds the unreadable-key
    // notice from load_report_.
    config_ = services_.load_config(&load_report_);

    setWindowTitle(i18n().tr("ai_title"));
    resize(820, 660);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(14, 14, 14, 14);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(build_config_tab(), i18n().tr("ai_tab_config"));
    tabs_->addTab(build_analysis_tab(), i18n().tr("ai_tab_analyze"));
    layout->addWidget(tabs_);
    layout->addWidget(button_box({QDialogButtonBox::Close}));

    // Index 0 is the built-in entry because build_config_tab adds it first; asking for the
    // built-in engine while its channel is not configured opens on the custom engine instead.
    const bool start_builtin = use_builtin && builtin_engine::configured(services_.builtin_settings());
    engine_->setCurrentIndex(start_builtin ? 0 : 1);
    // The handler is run once by hand and connected afterwards, so setting the starting index does
    // not fire it, yet the right group is shown from the start.
    on_engine_changed();
    connect(engine_, &QComboBox::currentIndexChanged, this, &LLMDialog::on_engine_changed);

    // Filled before the signal is connected, so each added entry does not trigger
    // on_scope_changed; it is then run once for the selection fill_scopes made.
    fill_scopes();
    on_scope_changed();
    connect(scope_, &QComboBox::currentIndexChanged, this, &LLMDialog::on_scope_changed);

    // The loaded texts count as the last filled in, so the first mode (polish) replaces both.
    system_->setPlainText(config_.system_prompt.isEmpty() ? DEFAULT_SYSTEM : config_.system_prompt);
    instruction_->setPlainText(config_.prompt_template.isEmpty() ? DEFAULT_PROMPT : config_.prompt_template);
    last_system_ = system_->toPlainText();
    last_instruction_ = instruction_->toPlainText();
    mode_->setCurrentIndex(0);
    on_mode_changed();
    connect(mode_, &QComboBox::currentIndexChanged, this, &LLMDialog::on_mode_changed);
}

LLMDialog::~LLMDialog() {
    stop_workers();
}

// ---- layout -------------------------------------------------------------------------------------

QWidget *LLMDialog::build_config_tab() {
    // Every field starts from config_, so the constructor must have loaded the configuration
    // before calling this.
    auto *tab = new QWidget(this);
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(10);

    auto *engine_group = new QGroupBox(i18n().tr("ai_engine"), tab);
    auto *engine_form = right_aligned_form(engine_group);
    engine_ = new QComboBox(engine_group);
    engine_->addItem(i18n().tr("ai_engine_builtin"), BUILTIN);
    engine_->addItem(i18n().tr("ai_engine_custom"), CUSTOM);
    engine_form->addRow(i18n().tr("ai_engine"), engine_);
    layout->addWidget(engine_group);

    builtin_group_ = new QGroupBox(i18n().tr("ai_engine_builtin"), tab);
    auto *builtin_layout = new QVBoxLayout(builtin_group_);
    builtin_status_ = new QLabel(builtin_group_);
    builtin_status_->setWordWrap(true);
    builtin_status_->setTextFormat(Qt::RichText);
    builtin_layout->addWidget(builtin_status_);
    layout->addWidget(builtin_group_);

    custom_group_ = new QGroupBox(i18n().tr("ai_group_conn"), tab);
    auto *form = right_aligned_form(custom_group_);
    preset_ = new QComboBox(custom_group_);
    for (const LLMPreset &preset : PRESETS) {
        preset_->addItem(preset.label, preset.key);
    }
    // findData gives -1 when the saved preset name is not in PRESETS; the max falls back to the
    // first entry. The index is set before the signal is connected, so the loaded URL and model
    // are not overwritten at opening.
    preset_->setCurrentIndex(std::max(0, preset_->findData(config_.preset)));
    connect(preset_, &QComboBox::currentIndexChanged, this, &LLMDialog::on_preset_changed);
    form->addRow(i18n().tr("ai_preset"), preset_);

    base_url_ = new QLineEdit(config_.base_url, custom_group_);
    base_url_->setPlaceholderText(find_preset(QStringLiteral("openai"))->base_url);
    form->addRow(i18n().tr("ai_baseurl"), base_url_);
    api_key_ = new QLineEdit(config_.api_key, custom_group_);
    // Password echo keeps the key masked in the field while still letting it be edited.
    api_key_->setEchoMode(QLineEdit::Password);
    api_key_->setPlaceholderText(QStringLiteral("sk-…"));
    form->addRow(i18n().tr("ai_key"), api_key_);
    model_ = new QLineEdit(config_.model, custom_group_);
    model_->setPlaceholderText(QStringLiteral("deepseek-chat / gpt-4o-mini / qwen-plus"));
    form->addRow(i18n().tr("ai_model"), model_);

    temperature_ = new QDoubleSpinBox(custom_group_);
    // A loaded value outside a spin box's range is clamped by the box, so collect_config can
    // return a different number from the one loaded: a saved max_tokens of 32 comes back as 64,
    // and a timeout of 5 comes back as 10.
    temperature_->setRange(0.0, 2.0);
    temperature_->setSingleStep(0.1);
    temperature_->setValue(config_.temperature);
    form->addRow(i18n().tr("ai_temp"), temperature_);
    max_tokens_ = new QSpinBox(custom_group_);
    max_tokens_->setRange(64, 32768);
    max_tokens_->setSingleStep(128);
    max_tokens_->setValue(config_.max_tokens);
    form->addRow(i18n().tr("ai_max_tokens"), max_tokens_);
    timeout_ = new QSpinBox(custom_group_);
    timeout_->setRange(10, 600);
    timeout_->setValue(config_.timeout);
    form->addRow(i18n().tr("ai_timeout"), timeout_);
    // Shown only when the keyring did not answer at load; the key field is then empty even though
    // a key may still be stored.
    if (load_report_.key_unavailable) {
        form->addRow(wrapped_label(i18n().tr("ai_key_unavailable"),
                                   QStringLiteral("color: #9a6700; font-size: 11px;"), custom_group_));
    }
    layout->addWidget(custom_group_);

    layout->addWidget(
        wrapped_label(i18n().tr("ai_save_hint"), QStringLiteral("color: #8c959f; font-size: 11px;"), tab));

    auto *buttons = new QHBoxLayout();
    auto *save = new QPushButton(i18n().tr("btn_save_config"), tab);
    connect(save, &QPushButton::clicked, this, &LLMDialog::save_config);
    auto *test = new QPushButton(i18n().tr("btn_test_conn"), tab);
    connect(test, &QPushButton::clicked, this, &LLMDialog::test_connection);
    buttons->addWidget(save);
    buttons->addWidget(test);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return tab;
}

QWidget *LLMDialog::build_analysis_tab() {
    auto *tab = new QWidget(this);
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(8);
    // Adapts the dialog's translator to the Translate callable the analysis_modes helpers take for
    // their labels and texts.
    const analysis_modes::Translate lookup = [this](const QString &key) { return i18n().tr(key); };

    auto *scope_row = new QHBoxLayout();
    scope_row->addWidget(new QLabel(i18n().tr("ai_scope"), tab));
    scope_ = new QComboBox(tab);
    scope_row->addWidget(scope_, 1);
    scope_info_ = wrapped_label(QString(), QStringLiteral("color: #57606a; font-size: 11px;"), tab);
    // Turned back off after wrapped_label so the count and size stay on one line beside the scope
    // box.
    scope_info_->setWordWrap(false);
    scope_row->addWidget(scope_info_);
    layout->addLayout(scope_row);

    auto *mode_row = new QHBoxLayout();
    mode_row->addWidget(new QLabel(i18n().tr("ai_mode"), tab));
    mode_ = new QComboBox(tab);
    // Each entry carries its mode key as data; on_mode_changed reads that key, not the translated
    // label.
    for (const QString &mode : analysis_modes::MODES) {
        mode_->addItem(analysis_modes::mode_label(lookup, mode), mode);
    }
    mode_row->addWidget(mode_);
    mode_row->addStretch(1);
    layout->addLayout(mode_row);

    mode_desc_ =
        wrapped_label(QString(),
                      QStringLiteral("background: #ddf4ff; color: #0a3069; border: 1px solid #54aeff; "
                                     "border-radius: 4px; padding: 8px; font-size: 11px;"),
                      tab);
    layout->addWidget(mode_desc_);

    layout->addWidget(new QLabel(i18n().tr("ai_system_prompt"), tab));
    system_ = new QPlainTextEdit(tab);
    system_->setFixedHeight(60);
    layout->addWidget(system_);
    layout->addWidget(new QLabel(i18n().tr("ai_user_prompt"), tab));
    instruction_ = new QPlainTextEdit(tab);
    instruction_->setFixedHeight(100);
    layout->addWidget(instruction_);

    result_ = new QPlainTextEdit(tab);
    result_->setReadOnly(true);
    result_->setPlaceholderText(i18n().tr("ai_result_title"));
    result_->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 10));
    layout->addWidget(result_, 1);

    auto *buttons = new QHBoxLayout();
    run_button_ = new QPushButton(i18n().tr("btn_run_ai"), tab);
    run_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0969da; color: white; font-weight: bold; padding: 8px 18px; }"));
    connect(run_button_, &QPushButton::clicked, this, &LLMDialog::run_analysis);
    auto *copy = new QPushButton(i18n().tr("btn_copy_result"), tab);
    connect(copy, &QPushButton::clicked, this, &LLMDialog::copy_result);
    auto *save = new QPushButton(i18n().tr("btn_save_result"), tab);
    connect(save, &QPushButton::clicked, this, &LLMDialog::save_result);
    busy_ = new QProgressBar(tab);
    busy_->setRange(0, 0);  // indeterminate: it moves while a call is under way
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(140);
    // Hidden until set_busy(true) starts a call.
    busy_->setVisible(false);
    buttons->addWidget(run_button_);
    buttons->addWidget(busy_);
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return tab;
}

// The scopes offered depend on what the dialog was given: the current prompt only when one was
// passed, the checked prompts only when at least one was passed (with their count in the label),
// and every scope in SCOPES after its first two only when a library is present.
void LLMDialog::fill_scopes() {
    const analysis_modes::Translate lookup = [this](const QString &key) { return i18n().tr(key); };
    if (current_) {
        scope_->addItem(i18n().tr("ai_scope_current"), CURRENT);
    }
    if (!checked_.empty()) {
        scope_->addItem(i18n().tr("ai_scope_checked", {{"n", qint64(checked_.size())}}), CHECKED);
    }
    if (library_ != nullptr) {
        for (const QString &scope : analysis_modes::SCOPES.mid(2)) {
            scope_->addItem(analysis_modes::scope_label(lookup, scope), scope);
        }
    }
    // Checked prompts win over the current prompt, which wins over the first entry: with a current
    // prompt and three checked, the checked scope starts selected. An empty box gets index -1, and
    // scope_key then falls back to CURRENT.
    const int start = !checked_.empty() ? scope_->findData(CHECKED)
                      : current_        ? scope_->findData(CURRENT)
                                        : 0;
    scope_->setCurrentIndex(scope_->count() > 0 ? std::max(0, start) : -1);
}

// ---- state shown ----------------------------------------------------------------------------------

QString LLMDialog::engine() const {
    return engine_->currentData().toString();
}

bool LLMDialog::builtin_selected() const {
    return engine() == BUILTIN;
}

QString LLMDialog::scope_key() const {
    // With no scope entries at all, the current prompt is assumed.
    return scope_->count() > 0 ? scope_->currentData().toString() : CURRENT;
}

bool LLMDialog::is_busy() const {
    // Busy while either kind of worker thread still runs; a null or cleared pointer counts as
    // idle.
    return (worker_ && worker_->isRunning()) || (test_worker_ && test_worker_->isRunning());
}

void LLMDialog::refresh_builtin_status() {
    // Only the display name and the day's counts: the channel's endpoint, key and model never show.
    if (!builtin_engine::configured(services_.builtin_settings())) {
        builtin_status_->setStyleSheet(
            QStringLiteral("color: #9a6700; background: #fff8c5; padding: 10px; border-radius: 5px;"));
        // The label is rich text, so each translated string is HTML-escaped; a translation
        // containing "<" would otherwise be read as markup.
        builtin_status_->setText(QStringLiteral("<b>") + i18n().tr("ai_builtin_unset").toHtmlEscaped() +
                                 QStringLiteral("</b><br><span style=\"color: #57606a;\">") +
                                 i18n().tr("ai_builtin_unset_hint").toHtmlEscaped() +
                                 QStringLiteral("</span>"));
        return;
    }
    // The remaining quota and today's usage come from the services' usage counter;
    // take_builtin_call refreshes this text after each counted call.
    const QString counts =
        i18n().tr("ai_quota_left", {{"n", services_.usage.quota_left()}}) + QStringLiteral("（") +
        i18n().tr("ai_quota_used_today", {{"n", services_.usage.usage_today()}}) + QStringLiteral("）");
    builtin_status_->setStyleSheet(
        QStringLiteral("color: #1a7f37; background: #dafbe1; padding: 10px; border-radius: 5px;"));
    builtin_status_->setText(QStringLiteral("<b>✔ ") + builtin_engine::DISPLAY_NAME.toHtmlEscaped() +
                             QLatin1Char(' ') + i18n().tr("ai_builtin_ready").toHtmlEscaped() +
                             QStringLiteral("</b><br><span style=\"color: #57606a;\">") +
                             counts.toHtmlEscaped() + QStringLiteral("</span>"));
}

// Exactly one of the two groups is visible; the status is refreshed so the quota shown is current
// whenever the engine switches.
void LLMDialog::on_engine_changed() {
    const bool builtin = builtin_selected();
    builtin_group_->setVisible(builtin);
    custom_group_->setVisible(!builtin);
    refresh_builtin_status();
}

void LLMDialog::on_preset_changed() {
    const std::optional<LLMPreset> chosen = find_preset(preset_->currentData().toString());
    // A preset without a base URL leaves both fields as they are.
    if (!chosen || chosen->base_url.isEmpty()) {
        return;
    }
    // Compared with the preset the configuration names (loaded or last saved), not the entry selected
    // before: a field the user has not touched since then follows the new choice; a field that a
    // previous choice filled in, or that the user typed, stays.
    const std::optional<LLMPreset> named = find_preset(config_.preset);
    const QString named_url = named ? named->base_url : QString();
    const QString named_model = named ? named->model : QString();
    const QString url = text::trimmed(base_url_->text());
    // With the configuration naming preset A: the field still holds A's URL, so choosing B puts
    // B's URL in; choosing C afterwards leaves B's URL, because it no longer matches A's.
    if (url.isEmpty() || url == named_url) {
        base_url_->setText(chosen->base_url);
    }
    const QString model = text::trimmed(model_->text());
    if (model.isEmpty() || model == named_model) {
        model_->setText(chosen->model);
    }
}

// Without a library the query stays empty, and scope_prompts gets only the current and checked
// records to choose from.
std::vector<analysis_modes::AnalysisRecord> LLMDialog::scope_records() const {
    analysis_modes::LibraryQuery query;
    if (library_ != nullptr) {
        // Captures the library pointer by value, so the callable does not depend on the dialog's
        // own member.
        query = [library = library_](const QString &date, int limit) {
            std::vector<analysis_modes::AnalysisRecord> out;
            for (const PromptRecord &record : library->all_prompts(QString(), date, limit)) {
                out.push_back(analysis_record(record));
            }
            return out;
        };
    }
    std::optional<analysis_modes::AnalysisRecord> current;
    if (current_) {
        current = analysis_record(*current_);
    }
    std::vector<analysis_modes::AnalysisRecord> checked;
    for (const PromptRecord &record : checked_) {
        checked.push_back(analysis_record(record));
    }
    // The selected scope key decides which of the library query, the current record and the
    // checked records make up the result.
    return analysis_modes::scope_prompts(scope_key(), query, current, checked);
}

// Shows how many prompts the scope holds and their total length: two records of 10 and 25
// characters give n = 2 and chars = 35.
void LLMDialog::on_scope_changed() {
    const std::vector<analysis_modes::AnalysisRecord> records = scope_records();
    if (records.empty()) {
        scope_info_->setText(i18n().tr("ai_scope_empty"));
        return;
    }
    qint64 chars = 0;
    for (const analysis_modes::AnalysisRecord &record : records) {
        chars += text::length(record.content);
    }
    QString info_text = i18n().tr("ai_scope_info", {{"n", qint64(records.size())}, {"chars", chars}});
    // The count of prompts holding a secret is added here only while the guard is on; with the
    // guard off, run_analysis adds it after the user declines to send them.
    if (services_.block_sensitive()) {
        const QString note = secrets_note(analysis_privacy::split_secrets(records).with_secret);
        if (!note.isEmpty()) {
            info_text += QStringLiteral(" · ") + note;
        }
    }
    scope_info_->setText(info_text);
}

void LLMDialog::on_mode_changed() {
    const analysis_modes::Translate lookup = [this](const QString &key) { return i18n().tr(key); };
    const QString mode = mode_->currentData().toString();
    mode_desc_->setText(analysis_modes::mode_desc(lookup, mode));
    // The custom mode returns before last_system_ and last_instruction_ change, so coming back to
    // a preset mode still compares the boxes against the text last filled in.
    if (mode == CUSTOM) {
        return;
    }
    // A box still holding the texts last filled in (or emptied) takes the new mode's text; a box the
    // user edited keeps the edit.
    const QString system = analysis_modes::mode_system(lookup, mode);
    const QString instruction = analysis_modes::mode_instruction(lookup, mode);
    const QString system_now = text::trimmed(system_->toPlainText());
    // Compared after trimming, so a box whose only change is surrounding whitespace still counts
    // as untouched and is replaced.
    if (system_now.isEmpty() || system_now == text::trimmed(last_system_)) {
        system_->setPlainText(system);
    }
    const QString instruction_now = text::trimmed(instruction_->toPlainText());
    if (instruction_now.isEmpty() || instruction_now == text::trimmed(last_instruction_)) {
        instruction_->setPlainText(instruction);
    }
    // Updated even when a box kept the user's edit: the next change then compares with this mode's
    // text, which the edited box still differs from, so the edit survives.
    last_system_ = system;
    last_instruction_ = instruction;
}

// Only shows or hides the indicator; the run button stays enabled, and a new run or test first
// goes through stop_workers.
void LLMDialog::set_busy(bool busy) {
    busy_->setVisible(busy);
}

// ---- configuration --------------------------------------------------------------------------------

LLMConfig LLMDialog::collect_config() const {
    // Temperature, limits and the two prompt texts always come from the widgets. The built-in
    // engine takes its connection from the channel settings; when engine_config gives nothing, the
    // custom fields are used even with the built-in engine selected, and the preset is then not
    // BUILTIN, so take_builtin_call does not count the call.
    LLMConfigFields fields;
    fields.temperature = temperature_->value();
    fields.max_tokens = max_tokens_->value();
    fields.timeout = timeout_->value();
    fields.system_prompt = system_->toPlainText();
    fields.prompt_template = instruction_->toPlainText();
    if (builtin_selected()) {
        // The only moment the channel's settings are unscrambled; they live in this one configuration.
        if (const auto engine = builtin_engine::engine_config(services_.builtin_settings())) {
            fields.base_url = engine->base_url;
            fields.api_key = engine->api_key;
            fields.model = engine->model;
            fields.preset = BUILTIN;
            return LLMConfig(fields);
        }
    }
    fields.base_url = text::trimmed(base_url_->text());
    fields.api_key = text::trimmed(api_key_->text());
    fields.model = text::trimmed(model_->text());
    const QString preset = preset_->currentData().toString();
    // An empty preset entry is saved as CUSTOM, so the saved preset name is never empty.
    fields.preset = preset.isEmpty() ? CUSTOM : preset;
    return LLMConfig(fields);
}

// With the built-in engine configured, only the two prompt texts change in config_ and the stored
// connection fields stay as they were; otherwise the collected configuration replaces config_ only
// after its address is accepted.
void LLMDialog::save_config() {
    if (builtin_selected() && builtin_engine::configured(services_.builtin_settings())) {
        // Only the two texts are kept; the channel's settings are never written anywhere.
        config_.system_prompt = system_->toPlainText();
        config_.prompt_template = instruction_->toPlainText();
    } else {
        const LLMConfig collected = collect_config();
        if (!address_accepted(collected)) {
            return;
        }
        config_ = collected;
    }
    // A keyring that did not answer at opening left the key field empty: saving must not take that for
    // "no key" and drop the key the keyring still holds.
    LLMConfig to_save = config_;
    // When the keyring did not answer at load and the field is still empty, the marker is saved in
    // place of the key so the stored key stays; once a key is typed it is saved and the notice
    // flag is cleared.
    const bool keep_keyring_key = load_report_.key_unavailable && config_.api_key.isEmpty();
    if (keep_keyring_key) {
        to_save.api_key = api_key::KEYRING_MARKER;
    }
    llm_config::Report report;
    if (!services_.save_config(to_save, &report)) {
        warn(i18n().tr("dlg_warning"), i18n().tr("ai_save_failed"));
        return;
    }
    if (!keep_keyring_key) {
        load_report_.key_unavailable = false;  // the key now stored is the one in the field
    }
    info(i18n().tr("dlg_success"), i18n().tr("ai_saved"));
    // Warned after the success message, since the save itself succeeded.
    if (report.key_in_plain_file()) {
        warn(i18n().tr("dlg_warning"), i18n().tr("ai_key_plain_file"));
    }
}

// True without counting for any call that is not on the built-in channel; false when its quota is
// zero or below; otherwise one call is consumed.
bool LLMDialog::take_builtin_call(const LLMConfig &config) {
    if (!builtin_selected() || config.preset != BUILTIN) {
        return true;
    }
    if (services_.usage.quota_left() <= 0) {
        return false;
    }
    // Counted before the request goes out, so a call that fails or is abandoned still counts.
    services_.usage.consume(1);
    refresh_builtin_status();
    return true;
}

// True only when the keyring failed at load, the key is empty and the call is not on the built-in
// channel; the config tab is brought forward so the user sees where the key belongs, and the
// caller then stops.
bool LLMDialog::key_unreadable(const LLMConfig &config) {
    if (!load_report_.key_unavailable || !config.api_key.isEmpty() || config.preset == BUILTIN) {
        return false;
    }
    tabs_->setCurrentIndex(0);
    warn(i18n().tr("dlg_warning"), i18n().tr("ai_key_unavailable"));
    return true;
}

// Only plain remote addresses need approval. An origin accepted before passes silently; otherwise
// the user is asked, and a yes is stored through the services. A failure to store it is warned
// about, but this call still goes ahead.
bool LLMDialog::address_accepted(const LLMConfig &config) {
    if (!analysis_privacy::is_plain_remote(config.base_url)) {
        return true;
    }
    const QString origin = analysis_privacy::origin_of(config.base_url);
    if (services_.plain_http_accepted().contains(origin)) {
        return true;
    }
    tabs_->setCurrentIndex(0);
    if (!ask(i18n().tr("dlg_warning"),
             replaced(i18n().tr("ai_plain_http_ask"), QStringLiteral("{url}"), origin))) {
        return false;
    }
    if (!services_.accept_plain_http(origin)) {
        warn(i18n().tr("dlg_warning"), i18n().tr("ai_save_failed"));
    }
    return true;
}

// Zero gives an empty string, which the callers take to mean there is nothing to note.
QString LLMDialog::secrets_note(int count) const {
    return count > 0 ? i18n().tr("ai_secrets_left_out", {{"n", qint64(count)}}) : QString();
}

QString LLMDialog::conn_fail_text(const QString &error) const {
    return replaced(i18n().tr("ai_conn_fail"), QStringLiteral("{err}"), error);
}

// Checks run in order: a complete configuration, a readable key, an accepted address, then the
// quota; the quota is consumed only after the earlier checks pass, so a refused test never counts
// against it.
void LLMDialog::test_connection() {
    const LLMConfig config = collect_config();
    if (!config.is_ready()) {
        info(i18n().tr("dlg_input_error"), i18n().tr("ai_no_config"));
        return;
    }
    if (key_unreadable(config) || !address_accepted(config)) {
        return;
    }
    if (!take_builtin_call(config)) {
        warn(i18n().tr("dlg_warning"), i18n().tr("ai_quota_out"));
        return;
    }
    stop_workers();
    auto *worker = new LLMTestWorker(config);
    // Read after stop_workers has raised the counter, so this worker's signals match until the
    // next stop.
    const quint64 generation = generation_;
    connect(worker, &LLMTestWorker::done, this, [this, generation](bool ok, const QString &message) {
        if (generation == generation_) {
            on_test_done(ok, message);
        }
    });
    test_worker_ = worker;
    set_busy(true);
    worker->start();
    result_->setPlainText(i18n().tr("ai_running"));
}

// A successful test is expected to report a count: "42" fills the placeholder with 42, while "",
// "ok" or any non-digit text shows "-".
void LLMDialog::on_test_done(bool ok, const QString &message) {
    set_busy(false);
    if (ok) {
        const QString text = replaced(i18n().tr("ai_conn_ok"), QStringLiteral("{n}"),
                                      all_digits(message) ? message : QStringLiteral("-"));
        result_->setPlainText(text);
        info(i18n().tr("dlg_success"), text);
    } else {
        const QString text = conn_fail_text(message);
        result_->setPlainText(text);
        warn(i18n().tr("dlg_warning"), text);
    }
}

// ---- analysis -------------------------------------------------------------------------------------

void LLMDialog::run_analysis() {
    const LLMConfig config = collect_config();
    if (!config.is_ready()) {
        tabs_->setCurrentIndex(0);
        info(i18n().tr("dlg_input_error"), i18n().tr("ai_no_config"));
        return;
    }
    if (key_unreadable(config) || !address_accepted(config)) {
        return;
    }
    std::vector<analysis_modes::AnalysisRecord> records = scope_records();
    // A scope that yields nothing falls back to the current prompt when one was given.
    if (records.empty() && current_) {
        records.push_back(analysis_record(*current_));
    }
    // A record that holds a secret stays on this computer: left out while the guard is on, and sent
    // only when the user says so while it is off.
    analysis_privacy::SecretSplit split = analysis_privacy::split_secrets(records);
    int left_out = 0;
    // With the guard on, the question is never asked and the records holding secrets are dropped;
    // with it off, declining drops them too. Five records, two with a secret, guard on: three are
    // sent and two are left out.
    if (split.with_secret > 0 &&
        (services_.block_sensitive() ||
         !ask(i18n().tr("dlg_warning"), i18n().tr("ai_secrets_ask", {{"n", qint64(split.with_secret)}})))) {
        left_out = split.with_secret;
        records = std::move(split.clean);
    }
    // Every record held a secret, so nothing is sent and no quota is used.
    if (records.empty() && left_out > 0) {
        result_->setPlainText(secrets_note(left_out));
        info(i18n().tr("dlg_no_data"), i18n().tr("ai_secrets_all", {{"n", qint64(left_out)}}));
        return;
    }
    QString text;
    // One record is sent as its bare text; several are joined by build_corpus, which is given the
    // item and character limits and the current language.
    if (records.size() == 1) {
        text = records.front().content;
    } else if (records.size() > 1) {
        text = analysis_modes::build_corpus(records, analysis_modes::CORPUS_MAX_ITEMS,
                                            analysis_modes::CORPUS_MAX_CHARS, i18n().current_lang());
    }
    // Reached with an empty scope and no current prompt, or with a single record whose text is
    // empty.
    if (text.isEmpty()) {
        info(i18n().tr("dlg_no_data"), i18n().tr("ai_no_selection"));
        return;
    }
    // The quota is taken last, so a call refused by any earlier check does not count.
    if (!take_builtin_call(config)) {
        result_->setPlainText(i18n().tr("ai_quota_out"));
        warn(i18n().tr("dlg_warning"), i18n().tr("ai_quota_out"));
        return;
    }
    const QString note = secrets_note(left_out);
    result_->setPlainText(note.isEmpty() ? i18n().tr("ai_running")
                                         : i18n().tr("ai_running") + QLatin1Char('\n') + note);
    // Refreshes the scope line; with the guard off, on_scope_changed does not mention the left-out
    // records, so the note is added here by hand.
    on_scope_changed();
    if (!note.isEmpty() && !services_.block_sensitive()) {
        scope_info_->setText(scope_info_->text() + QStringLiteral(" · ") + note);
    }
    // Any earlier test or analysis is stopped first; only the newest worker's reply may reach the
    // result box.
    stop_workers();
    auto *worker = new LLMWorker(config, text, instruction_->toPlainText(), system_->toPlainText());
    const quint64 generation = generation_;
    // Both signals are filtered by the same captured generation, so a success or failure from a
    // worker that has since been stopped is ignored.
    connect(worker, &LLMWorker::finished, this, [this, generation](const QString &reply) {
        if (generation == generation_) {
            on_run_finished(reply);
        }
    });
    connect(worker, &LLMWorker::failed, this, [this, generation](const QString &error) {
        if (generation == generation_) {
            on_run_failed(error);
        }
    });
    worker_ = worker;
    set_busy(true);
    worker->start();
}

void LLMDialog::on_run_finished(const QString &reply) {
    set_busy(false);
    result_->setPlainText(reply);
}

void LLMDialog::on_run_failed(const QString &error) {
    set_busy(false);
    // LLMWorker::EMPTY marks a reply with no text; any other error is shown as a connection
    // failure.
    result_->setPlainText(error == LLMWorker::EMPTY ? i18n().tr("ai_empty_result") : conn_fail_text(error));
}

// ---- result ---------------------------------------------------------------------------------------

void LLMDialog::copy_result() {
    // Copies whatever the box shows, status text included; an empty box leaves the clipboard as it
    // was.
    const QString text = result_->toPlainText();
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

// Nothing happens for an empty result or a cancelled file chooser; a non-empty error string from
// the write is shown as a warning.
void LLMDialog::save_result() {
    const QString text = result_->toPlainText();
    if (text.isEmpty()) {
        return;
    }
    const QString path =
        ui::presenter().choose_save_file(this, i18n().tr("btn_save_result"), SAVE_NAME, SAVE_FILTER);
    if (path.isEmpty()) {
        return;
    }
    const QString error = write_exported_file(path, exported_file_bytes(text));
    if (!error.isEmpty()) {
        warn(i18n().tr("dlg_warning"), error);
    }
}

// ---- stopping -------------------------------------------------------------------------------------

void LLMDialog::stop_workers() {
    // Whatever a stopped worker still sends carries an old generation and is dropped.
    ++generation_;
    // Hidden at once, so a stopped call does not leave the indicator running.
    set_busy(false);
    const auto stop = [](LLMWorkerBase *worker) {
        // A null pointer or a finished thread needs no stopping.
        if (worker == nullptr || !worker->isRunning()) {
            return;
        }
        try {
            worker->stop();
            // Usually ends at once (the HTTP call is abandoned); a worker that does not is left to end
            // on its own and delete itself.
            worker->wait(QDeadlineTimer(STOP_WAIT_MS));
        } catch (const std::exception &) {
            // Stopping never fails the dialog.
        }
    };
    stop(worker_.data());
    stop(test_worker_.data());
    // Cleared even when a worker outlived the wait, so is_busy and later stops ignore it; its
    // signals are dropped by the generation check.
    worker_.clear();
    test_worker_.clear();
}

// Every way of closing passes through done, so workers are stopped before the dialog closes.
void LLMDialog::done(int result) {
    stop_workers();
    BaseDialog::done(result);
}
