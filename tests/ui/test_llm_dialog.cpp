/*
 * Drives LLMDialog against a fake HTTP server, a scripted presenter that records every message box
 * and answers questions, and configuration and usage files kept in a new temporary directory for
 * each test. services() wires the dialog to these: it loads and saves llm_config through the
 * vault, returns the built-in channel settings, counts usage and gives the guard setting and the
 * accepted plain-http list. Because those lambdas capture this, a test can change a member after
 * make() and the dialog sees the new value on its next call. init rebuilds everything before each
 * test. cleanup drops the presenter scope before the presenter it refers to.
 */
#include "../support/secret_corpus.h"
#include "core/library/database.h"
#include "core/settings/i18n.h"
#include "fake_http_server.h"
#include "scripted_presenter.h"
#include "ui/llm_dialog.h"
#include "ui/presenter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = json_file::Json;

// Lets FakeResponse be used as a QTest data column in the outcome and connection tables.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Values of the built-in channel; tests check that they reach the fake server but never a label or
// the saved file.
const QString BUILTIN_KEY = QStringLiteral("sk-builtin-secret");
const QString BUILTIN_MODEL = QStringLiteral("builtin-model-x");

// The fixed timestamp carries milliseconds, which the two-record corpus header shows cut to whole
// seconds.
PromptRecord record(const QString &content, const QString &source = QStringLiteral("Cursor")) {
    PromptRecord r;
    r.content = content;
    r.source_app = source;
    r.created_at = QStringLiteral("2026-05-02 09:15:00.123");
    return r;
}

// A text the secret guard holds back, from the shared table.
QString first_secret() {
    // Takes the first case flagged secret, so these tests follow whatever the shared table holds
    // rather than a secret written here.
    for (const corpus::Case &c : corpus::cases()) {
        if (c.secret) {
            return c.text;
        }
    }
    return {};
}

QByteArray chat_reply(const QString &content) {
    // Builds the chat-completions reply shape, choices[0].message.content, that the dialog reads
    // its result from.
    const Json reply = {{"choices", Json::array({{{"message", {{"content", content.toStdString()}}}}})}};
    return QByteArray::fromStdString(reply.dump());
}

// Ids run m-0 to m-(n-1); the connection test reports how many there are, for example 12 for
// models_reply(12).
QByteArray models_reply(int n) {
    Json data = Json::array();
    for (int i = 0; i < n; ++i) {
        data.push_back({{"id", "m-" + std::to_string(i)}});
    }
    return QByteArray::fromStdString(Json{{"data", data}}.dump());
}

// The messages of a recorded chat request as (system, user).
std::pair<QString, QString> messages_of(const RecordedRequest &request) {
    // Expects the system message at index 0 and the user message at index 1.
    const Json body = Json::parse(request.body.toStdString());
    const Json &messages = body.at("messages");
    return {QString::fromStdString(messages.at(0).at("content").get<std::string>()),
            QString::fromStdString(messages.at(1).at("content").get<std::string>())};
}

QByteArray read_file(const QString &path) {
    QFile file(path);
    // An unreadable file gives an empty array, so a contains() check on it simply fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects the item data keys rather than the display texts, which depend on the language.
QStringList item_keys(const QComboBox *box) {
    QStringList keys;
    for (int i = 0; i < box->count(); ++i) {
        keys << box->itemData(i).toString();
    }
    return keys;
}

// A keyring that holds the key but does not answer (locked, no session bus).
class SilentKeyring : public api_key::Backend {
public:
    api_key::Where where() const override { return api_key::Where::Keyring; }
    std::optional<QString> seal(const QString &) override { return std::nullopt; }
    // Only the keyring marker is recognised; it reports the key as unavailable and returns an
    // empty QString, and any other stored value gives nullopt.
    std::optional<QString> open(const QString &stored, bool *unavailable) override {
        if (stored != api_key::KEYRING_MARKER) {
            return std::nullopt;
        }
        *unavailable = true;
        return QString();
    }
};

}  // namespace

class TestLlmDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<api_key::Vault> vault_;  // no backend: a key stays in the file
    std::unique_ptr<ui::ScriptedPresenter> presenter_;
    std::unique_ptr<ui::PresenterScope> scope_;
    bool block_sensitive_ = true;             // the guard's setting the dialog sees
    QStringList accepted_plain_http_;         // the plain-http addresses the user accepted
    builtin_engine::StoredSettings builtin_;  // empty: the channel is not configured
    // text_of reads expected texts through this same English table, so tests compare against keys
    // instead of copying wording.
    I18n i18n_{QStringLiteral("en")};

    llm_config::Paths paths() const {
        return {dir_->filePath(QStringLiteral("base/llm_config.json")),
                dir_->filePath(QStringLiteral("appdata/llm_config.json"))};
    }
    QString usage_path() const { return dir_->filePath(QStringLiteral("appdata/ai_usage.json")); }
    // A new counter over the same file on each call, so every read shows what the dialog has
    // written so far.
    builtin_engine::UsageCounter usage() const {
        return builtin_engine::UsageCounter(usage_path(), system_clock());
    }

    // The fields are listed in the order of LLMDialogServices. The last lambda records the origin
    // and returns true, standing for a user who accepts plain http.
    LLMDialogServices services() {
        return {[this](llm_config::Report *report) { return llm_config::load(paths(), *vault_, report); },
                [this](const LLMConfig &config, llm_config::Report *report) {
                    return llm_config::save(config, paths(), *vault_, report);
                },
                [this] { return builtin_; },
                usage(),
                [this] { return block_sensitive_; },
                [this] { return accepted_plain_http_; },
                [this](const QString &origin) {
                    accepted_plain_http_ << origin;
                    return true;
                }};
    }

    // A failing QVERIFY returns only from this helper, and the calling test goes on.
    void save_config(const LLMConfigFields &fields) {
        QVERIFY(llm_config::save(LLMConfig(fields), paths(), *vault_));
    }
    void use_custom_service(const FakeHttpServer &server) {
        save_config({.base_url = server.base_url() + QStringLiteral("/v1"),
                     .model = QStringLiteral("m-1"),
                     .timeout = 30});
    }
    // Each value goes through builtin_engine::scramble before the dialog sees it; the run tests
    // show the plain key arriving in the Authorization header.
    void use_builtin(const FakeHttpServer &server) {
        builtin_ = {builtin_engine::scramble(server.base_url() + QStringLiteral("/v1")),
                    builtin_engine::scramble(BUILTIN_KEY), builtin_engine::scramble(BUILTIN_MODEL)};
    }
    // Writes today's date with the given count, so the usage counter starts from that count.
    void set_usage_today(int count) {
        QDir().mkpath(QFileInfo(usage_path()).absolutePath());
        QFile file(usage_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"date\": \"%1\", \"count\": %2}")
                       .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                       .arg(count)
                       .toUtf8());
    }

    // By default there is no current record, nothing checked and no library, so the scope is
    // empty.
    std::unique_ptr<LLMDialog> make(std::optional<PromptRecord> current = std::nullopt,
                                    std::vector<PromptRecord> checked = {},
                                    PromptStorage *library = nullptr) {
        return std::make_unique<LLMDialog>(nullptr, i18n_, std::move(current), true, std::move(checked),
                                           library, services());
    }

    QString text_of(const char *key) const { return i18n_.tr(key); }

private Q_SLOTS:
    // A new directory each time keeps configuration and usage from one test out of the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("base"))));
        vault_ = std::make_unique<api_key::Vault>();
        presenter_ = std::make_unique<ui::ScriptedPresenter>();
        // While scope_ lives, the dialog's boxes, questions and file choosers land in
        // presenter_->requests instead of on screen.
        scope_ = std::make_unique<ui::PresenterScope>(*presenter_);
        builtin_ = {};
        block_sensitive_ = true;
        accepted_plain_http_.clear();
    }
    void cleanup() {
        // The scope refers to the presenter, so it is released first.
        scope_.reset();
        presenter_.reset();
    }

    // Keys list current, then checked, then the date ranges only when a library exists. Checked is
    // chosen over current, today when only the library exists, and current when nothing does. The
    // library rows are three prompts of 35 characters, giving 105.
    void scopeList_data() {
        QTest::addColumn<bool>("with_current");
        QTest::addColumn<int>("checked");
        QTest::addColumn<bool>("with_library");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("info");
        const QStringList dates = {QStringLiteral("today"), QStringLiteral("d7"), QStringLiteral("d30"),
                                   QStringLiteral("all")};
        // Checked contents are "😀中abc" (5 code points) each; the current record's is "current!" (8).
        QTest::newRow("two checked, library")
            << true << 2 << true
            << (QStringList{QStringLiteral("current"), QStringLiteral("checked")} + dates)
            << QStringLiteral("checked") << QStringLiteral("2 prompts, 10 characters");
        QTest::newRow("two checked, no library")
            << true << 2 << false << QStringList{QStringLiteral("current"), QStringLiteral("checked")}
            << QStringLiteral("checked") << QStringLiteral("2 prompts, 10 characters");
        QTest::newRow("current only")
            << true << 0 << false << QStringList{QStringLiteral("current")} << QStringLiteral("current")
            << QStringLiteral("1 prompts, 8 characters");
        QTest::newRow("library only") << false << 0 << true << dates << QStringLiteral("today")
                                      << QStringLiteral("3 prompts, 105 characters");
        QTest::newRow("nothing") << false << 0 << false << QStringList() << QStringLiteral("current")
                                 << QStringLiteral("No prompts in this scope");
    }
    void scopeList() {
        QFETCH(bool, with_current);
        QFETCH(int, checked);
        QFETCH(bool, with_library);
        QFETCH(QStringList, keys);
        QFETCH(QString, start);
        QFETCH(QString, info);

        PromptStorage library(dir_->filePath(QStringLiteral("prompts.db")));
        for (int i = 0; i < 3; ++i) {
            // Each prompt repeats a different letter, so none is folded into another.
            library.save_prompt(QString(35, QChar(u'a' + i)), QStringLiteral("Cursor"), std::nullopt, {}, {},
                                true);
        }
        // The emoji is two UTF-16 units but one code point, so each content counts 5 and two of
        // them 10.
        std::vector<PromptRecord> checked_records(size_t(checked), record(QStringLiteral("😀中abc")));
        std::optional<PromptRecord> current;
        if (with_current) {
            current = record(QStringLiteral("current!"));
        }
        auto dialog = make(current, checked_records, with_library ? &library : nullptr);

        QCOMPARE(item_keys(dialog->scope_box()), keys);
        QCOMPARE(dialog->scope_key(), start);
        QCOMPARE(dialog->scope_info()->text(), info);
        if (checked > 0) {
            // The caption carries the number of checked prompts.
            QCOMPARE(dialog->scope_box()->itemText(keys.indexOf(QStringLiteral("checked"))),
                     QStringLiteral("Selected prompts (2)"));
        }
        if (with_library) {
            // Every change asks the library again.
            library.save_prompt(QString(40, u'z'), QStringLiteral("Cursor"), std::nullopt, {}, {}, true);
            dialog->scope_box()->setCurrentIndex(keys.indexOf(QStringLiteral("all")));
            QCOMPARE(dialog->scope_info()->text(), QStringLiteral("4 prompts, 145 characters"));
        }
    }

    // A preset fills the base URL and model only where a field still holds the saved preset's
    // value. The saved preset starts as custom, so after deepseek fills both fields, openai leaves
    // them alone. Once deepseek is saved its values count as untouched again.
    void presetFillsUntouchedFields() {
        save_config({.api_key = QStringLiteral("sk-mine"), .preset = QStringLiteral("custom")});
        auto dialog = make(record(QStringLiteral("x")));
        QCOMPARE(dialog->engine(), QStringLiteral("custom"));  // no built-in channel in this deployment
        QVERIFY(dialog->custom_group()->isVisibleTo(dialog.get()));
        QVERIFY(!dialog->builtin_group()->isVisibleTo(dialog.get()));
        QComboBox *preset = dialog->preset_box();
        // Selects a preset by its item data key rather than by its shown text.
        const auto choose = [preset](const char *key) {
            preset->setCurrentIndex(preset->findData(QString::fromUtf8(key)));
        };

        choose("deepseek");
        QCOMPARE(dialog->base_url_edit()->text(), QStringLiteral("https://api.deepseek.com/v1"));
        QCOMPARE(dialog->model_edit()->text(), QStringLiteral("deepseek-chat"));
        choose("openai");  // not saved since: what deepseek filled in stays
        QCOMPARE(dialog->base_url_edit()->text(), QStringLiteral("https://api.deepseek.com/v1"));
        QCOMPARE(dialog->model_edit()->text(), QStringLiteral("deepseek-chat"));
        QCOMPARE(dialog->key_edit()->text(), QStringLiteral("sk-mine"));

        choose("deepseek");
        dialog->save_config();
        // The key could only go into the file in plain form here, and the user is told so.
        QCOMPARE(presenter_->requests.size(), size_t(2));
        QCOMPARE(presenter_->requests[0].text, text_of("ai_saved"));
        QCOMPARE(presenter_->requests[1].icon, ui::MessageIcon::Warning);
        QCOMPARE(presenter_->requests[1].text, text_of("ai_key_plain_file"));
        QCOMPARE(llm_config::load(paths(), *vault_).preset, QStringLiteral("deepseek"));
        // Now the saved preset's values count as untouched; a model the user typed does not.
        dialog->model_edit()->setText(QStringLiteral("deepseek-reasoner"));
        // The base URL still matches deepseek's and is replaced; the model was typed and is kept.
        choose("moonshot");
        QCOMPARE(dialog->base_url_edit()->text(), QStringLiteral("https://api.moonshot.cn/v1"));
        QCOMPARE(dialog->model_edit()->text(), QStringLiteral("deepseek-reasoner"));
        choose("custom");  // no base URL: nothing happens
        QCOMPARE(dialog->base_url_edit()->text(), QStringLiteral("https://api.moonshot.cn/v1"));
    }

    // Whatever system and template the configuration holds, the dialog opens on polish with that
    // mode's own texts. On each mode change a box is refilled only when it still matches the last
    // mode's text, ignoring surrounding blanks.
    void modeTextsKeepEdits() {
        save_config({.system_prompt = QStringLiteral("saved system"),
                     .prompt_template = QStringLiteral("saved ins")});
        auto dialog = make(record(QStringLiteral("x")));
        // Gives analysis_modes the same translator, so the expected texts match what the dialog
        // shows.
        const analysis_modes::Translate lookup = [this](const QString &key) { return i18n_.tr(key); };
        QPlainTextEdit *system = dialog->system_edit();
        QPlainTextEdit *instruction = dialog->instruction_edit();
        QComboBox *mode = dialog->mode_box();
        const auto choose = [mode](const char *key) {
            mode->setCurrentIndex(mode->findData(QString::fromUtf8(key)));
        };

        // Opens on polish with its texts, whatever the configuration held.
        QCOMPARE(mode->currentData().toString(), QStringLiteral("polish"));
        QCOMPARE(system->toPlainText(), analysis_modes::mode_system(lookup, QStringLiteral("polish")));
        QCOMPARE(instruction->toPlainText(),
                 analysis_modes::mode_instruction(lookup, QStringLiteral("polish")));
        QCOMPARE(dialog->mode_desc()->text(), analysis_modes::mode_desc(lookup, QStringLiteral("polish")));

        system->setPlainText(QStringLiteral("my own system text"));
        choose("style");
        // The system text was edited, so style leaves it, while the untouched instruction follows
        // style.
        QCOMPARE(system->toPlainText(), QStringLiteral("my own system text"));
        QCOMPARE(instruction->toPlainText(),
                 analysis_modes::mode_instruction(lookup, QStringLiteral("style")));
        QCOMPARE(dialog->mode_desc()->text(), analysis_modes::mode_desc(lookup, QStringLiteral("style")));

        instruction->setPlainText(QStringLiteral("  \n "));  // emptied: refilled by the next mode
        choose("custom");
        // Switching to custom leaves the blank instruction as it is; talent then refills it.
        QCOMPARE(instruction->toPlainText(), QStringLiteral("  \n "));
        QCOMPARE(dialog->mode_desc()->text(), analysis_modes::mode_desc(lookup, QStringLiteral("custom")));
        choose("talent");
        QCOMPARE(system->toPlainText(), QStringLiteral("my own system text"));
        QCOMPARE(instruction->toPlainText(),
                 analysis_modes::mode_instruction(lookup, QStringLiteral("talent")));

        // A box that still holds the last texts, give or take surrounding blanks, follows the mode.
        system->setPlainText(QStringLiteral("\n") +
                             analysis_modes::mode_system(lookup, QStringLiteral("talent")));
        // The leading newline is ignored in the comparison, so the box still counts as untouched
        // and follows workflow.
        choose("workflow");
        QCOMPARE(system->toPlainText(), analysis_modes::mode_system(lookup, QStringLiteral("workflow")));
    }

    // An emptied system box is sent as DEFAULT_SYSTEM, an emptied instruction leaves only the
    // analysed text, and two records are sent as a numbered corpus.
    void runSendsTexts_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("empty_system");
        QTest::addColumn<bool>("empty_instruction");
        QTest::newRow("one record") << 1 << false << false;
        QTest::newRow("system emptied") << 1 << true << false;
        QTest::newRow("instruction emptied") << 1 << false << true;
        QTest::newRow("two records: corpus") << 2 << false << false;
    }
    void runSendsTexts() {
        QFETCH(int, records);
        QFETCH(bool, empty_system);
        QFETCH(bool, empty_instruction);
        FakeHttpServer server;
        // Inner blank lines and surrounding spaces in the reply must reach the result box
        // unchanged.
        const QString reply = QStringLiteral("第一行\n\n  second line  \n");
        server.route("POST /v1/chat/completions", {200, "OK", chat_reply(reply)});
        use_custom_service(server);
        std::vector<PromptRecord> checked = {record(QStringLiteral("请帮我写一首诗"))};
        if (records == 2) {
            // An empty source appears as "-" in the corpus header.
            checked.push_back(record(QStringLiteral("second"), QString()));
        }
        auto dialog = make(checked.front(), checked);
        if (empty_system) {
            dialog->system_edit()->clear();
        }
        if (empty_instruction) {
            dialog->instruction_edit()->clear();
        }
        const QString system = dialog->system_edit()->toPlainText();
        const QString instruction = dialog->instruction_edit()->toPlainText();

        dialog->run_analysis();
        // run_analysis returns before the reply; meanwhile the result box says the run is going
        // and the busy bar is shown.
        QCOMPARE(dialog->result_edit()->toPlainText(), text_of("ai_running"));
        QVERIFY(!dialog->busy_bar()->isHidden());
        QTRY_COMPARE(dialog->result_edit()->toPlainText(), reply);
        QVERIFY(dialog->busy_bar()->isHidden());
        QVERIFY(presenter_->requests.empty());  // a run opens no box

        QCOMPARE(server.requests().size(), size_t(1));
        const auto [sent_system, sent_user] = messages_of(server.requests().front());
        QCOMPARE(sent_system, empty_system ? DEFAULT_SYSTEM : system);
        const QString analysed =
            records == 1 ? checked.front().content
                         : QStringLiteral(
                               "2 prompts in total\n\n[1] source=Cursor time=2026-05-02 09:15:00\n"
                               "请帮我写一首诗\n\n[2] source=- time=2026-05-02 09:15:00\nsecond");
        // The instruction and the analysed text are joined with nothing in between.
        QCOMPARE(sent_user, instruction + analysed);

        dialog->copy_result();
        QCOMPARE(QApplication::clipboard()->text(), reply);
    }

    void runOutcomes_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("shown");
        // A blank reply is replaced by the empty-result text, and an HTTP error shows status, body
        // and a Chinese hint.
        QTest::newRow("blank reply") << FakeResponse{200, "OK", chat_reply(QStringLiteral(" \n ")), false}
                                     << QStringLiteral("ai_empty_result");
        QTest::newRow("http error")
            << FakeResponse{500, "Internal Server Error", "{\"error\": \"down\"}", false}
            << QStringLiteral(
                   "Request failed: HTTP 500: {\"error\": \"down\"}（提示：服务器出错，请稍后再试）");
    }
    void runOutcomes() {
        QFETCH(FakeResponse, response);
        QFETCH(QString, shown);
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", response);
        use_builtin(server);
        auto dialog = make(record(QStringLiteral("some prompt")));
        QCOMPARE(dialog->engine(), QStringLiteral("builtin"));
        dialog->run_analysis();
        // Data starting with "ai_" is a translation key; anything else is the literal text.
        const QString expected = shown.startsWith(QStringLiteral("ai_")) ? i18n_.tr(shown) : shown;
        QTRY_COMPARE(dialog->result_edit()->toPlainText(), expected);
        QVERIFY(presenter_->requests.empty());
        QCOMPARE(usage().usage_today(), 1);  // a failed built-in run still counts
        // The channel's own settings went to the service and nowhere else.
        QCOMPARE(server.requests().front().headers.value("authorization"), "Bearer " + BUILTIN_KEY.toUtf8());
        // The model name goes in the request body, not in a header.
        QVERIFY(server.requests().front().body.contains(BUILTIN_MODEL.toUtf8()));
    }

    // No configuration is refused with an input error; a configured service with nothing in scope
    // is refused with a no-data box.
    void runRefused_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("with_record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no configuration")
            << false << true << QStringLiteral("dlg_input_error") << QStringLiteral("ai_no_config");
        QTest::newRow("nothing to analyse")
            << true << false << QStringLiteral("dlg_no_data") << QStringLiteral("ai_no_selection");
    }
    void runRefused() {
        QFETCH(bool, configured);
        QFETCH(bool, with_record);
        QFETCH(QString, title);
        QFETCH(QString, text);
        FakeHttpServer server;
        if (configured) {
            use_custom_service(server);
        }
        // Without a record there is neither a current nor a checked prompt, so the scope is empty.
        auto dialog = make(with_record ? std::optional(record(QStringLiteral("x"))) : std::nullopt);
        dialog->tabs()->setCurrentIndex(1);
        dialog->run_analysis();
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].title, i18n_.tr(title));
        QCOMPARE(presenter_->requests[0].text, i18n_.tr(text));
        // A missing configuration moves the dialog to the first tab; a refusal for lack of data
        // stays on the tab that was open.
        QCOMPARE(dialog->tabs()->currentIndex(), configured ? 1 : 0);
        QVERIFY(server.requests().empty());
        QVERIFY(dialog->result_edit()->toPlainText().isEmpty());
    }

    void builtinQuotaUsedUp() {
        FakeHttpServer server;
        use_builtin(server);
        // At 80 uses the status reports none left, and testConnection shows 79 left after a single
        // use.
        set_usage_today(80);
        auto dialog = make(record(QStringLiteral("some prompt")));
        const QString status = dialog->builtin_status()->text();
        QVERIFY2(status.contains(QStringLiteral("0 runs left today")), qPrintable(status));
        QVERIFY(status.contains(QStringLiteral("80 used")));
        // The status names counts only, never the scrambled channel's address, key or model.
        for (const QString &secret : {server.base_url(), BUILTIN_KEY, BUILTIN_MODEL}) {
            QVERIFY(!status.contains(secret));
        }

        dialog->test_connection();  // only a warning box
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].icon, ui::MessageIcon::Warning);
        QCOMPARE(presenter_->requests[0].text, text_of("ai_quota_out"));
        QVERIFY(dialog->result_edit()->toPlainText().isEmpty());

        dialog->run_analysis();  // a warning box and the result box
        QCOMPARE(presenter_->requests.size(), size_t(2));
        QCOMPARE(presenter_->requests[1].icon, ui::MessageIcon::Warning);
        QCOMPARE(presenter_->requests[1].title, text_of("dlg_warning"));
        QCOMPARE(presenter_->requests[1].text, text_of("ai_quota_out"));
        QCOMPARE(dialog->result_edit()->toPlainText(), text_of("ai_quota_out"));
        // Gives any request that did slip out time to reach the server before checking that none
        // did.
        QTest::qWait(50);
        QVERIFY(server.requests().empty());
        // A refused run is not counted.
        QCOMPARE(usage().usage_today(), 80);
    }

    // The model list is tried first. On 404 a chat call stands in and the count shows "-"; when
    // both fail, the chat call's 503 is what the user sees.
    void testConnection_data() {
        QTest::addColumn<FakeResponse>("models");
        QTest::addColumn<FakeResponse>("chat");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("shown");
        const FakeResponse missing{404, "Not Found", QByteArray(), false};
        const FakeResponse failing{503, "Service Unavailable", QByteArray(), false};
        QTest::newRow("models listing of 12")
            << FakeResponse{200, "OK", models_reply(12), false} << failing << true
            << QStringLiteral("Connection OK. Models available: 12");
        QTest::newRow("chat fallback")
            << missing << FakeResponse{200, "OK", chat_reply(QStringLiteral("hi")), false} << true
            << QStringLiteral("Connection OK. Models available: -");
        QTest::newRow("both fail")
            << missing << failing << false
            << QStringLiteral(
                   "Request failed: HTTP 503: Service Unavailable（提示：服务器出错，请稍后再试）");
    }
    void testConnection() {
        QFETCH(FakeResponse, models);
        QFETCH(FakeResponse, chat);
        QFETCH(bool, ok);
        QFETCH(QString, shown);
        FakeHttpServer server;
        server.route("GET /v1/models", models);
        server.route("POST /v1/chat/completions", chat);
        use_builtin(server);
        auto dialog = make();
        dialog->test_connection();
        // The use is counted when the call starts, before any reply arrives.
        QCOMPARE(usage().usage_today(), 1);  // a test costs one built-in call
        QTRY_COMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].icon, ok ? ui::MessageIcon::Information : ui::MessageIcon::Warning);
        QCOMPARE(presenter_->requests[0].title, text_of(ok ? "dlg_success" : "dlg_warning"));
        QCOMPARE(presenter_->requests[0].text, shown);
        QCOMPARE(dialog->result_edit()->toPlainText(), shown);
        // The status label is refreshed after the test: one use from zero leaves 79.
        QVERIFY(dialog->builtin_status()->text().contains(QStringLiteral("79 runs left today")));
    }

    void closingDuringRun_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
        QTest::newRow("destroyed") << QStringLiteral("destroy");
    }
    // Each of the four ways of closing must abandon the pending call well inside STOP_WAIT_MS,
    // hide the busy state and count the use once.
    void closingDuringRun() {
        QFETCH(QString, how);
        if (qEnvironmentVariableIsSet("QUILLNEST_UNDER_WINE")) {
            // Measured under wine 8: the worker's run() returns within 5 ms of the close, but wine takes
            // over two seconds more to end the thread, after our code has returned (on Linux, and for
            // the same call in test_llm_client under wine, it is at once).
            QSKIP("wine ends a thread that made an HTTP call only after two seconds");
        }
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {200, "OK", QByteArray(), true});  // never answers
        use_builtin(server);
        auto dialog = make(record(QStringLiteral("some prompt")));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->run_analysis();
        // Waiting for the server to see the request makes the close happen in the middle of the
        // call.
        QTRY_COMPARE(server.requests().size(), size_t(1));
        QVERIFY(dialog->is_busy());

        QElapsedTimer clock;
        clock.start();
        if (how == QLatin1String("button")) {
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        } else if (how == QLatin1String("close")) {
            QVERIFY(dialog->close());
        } else {
            dialog.reset();
        }
        // The abandoned call ends at once; the bounded wait is never used up.
        QVERIFY2(clock.elapsed() < LLMDialog::STOP_WAIT_MS, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(200);  // anything the worker might still send arrives now
        if (dialog) {
            QVERIFY(!dialog->isVisible());
            QVERIFY(!dialog->is_busy());
            QVERIFY(dialog->busy_bar()->isHidden());
            // The abandoned call writes nothing back, so the result still shows the running text.
            QCOMPARE(dialog->result_edit()->toPlainText(), text_of("ai_running"));
        }
        QCOMPARE(usage().usage_today(), 1);
    }

    // A connection test started during a run that never answers replaces it: the test's result
    // stays, and 100 ms later the run has not overwritten it.
    void newTestStopsRunningRun() {
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {200, "OK", QByteArray(), true});
        server.route("GET /v1/models", {200, "OK", models_reply(3), false});
        use_custom_service(server);
        auto dialog = make(record(QStringLiteral("some prompt")));
        dialog->run_analysis();
        QTRY_COMPARE(server.requests().size(), size_t(1));
        dialog->test_connection();
        QTRY_COMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(dialog->result_edit()->toPlainText(), QStringLiteral("Connection OK. Models available: 3"));
        QTest::qWait(100);
        QCOMPARE(dialog->result_edit()->toPlainText(), QStringLiteral("Connection OK. Models available: 3"));
    }

    void saveResult() {
        auto dialog = make();
        const QString path = dir_->filePath(QStringLiteral("out/ai_analysis.md"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // An empty result opens no file chooser at all.
        dialog->save_result();  // nothing to save: no chooser
        QVERIFY(presenter_->requests.empty());

        dialog->result_edit()->setPlainText(QStringLiteral("# 结果\n\nline two\n"));
        // The presenter hands out these paths in order, one per chooser request; the second lies
        // in a folder that does not exist.
        presenter_->paths = {path, dir_->filePath(QStringLiteral("missing/dir/x.md"))};
        dialog->save_result();
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].kind, QStringLiteral("save"));
        QCOMPARE(presenter_->requests[0].title, text_of("btn_save_result"));
        // The chooser's suggested file name.
        QCOMPARE(presenter_->requests[0].text, QStringLiteral("ai_analysis.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is UTF-8, and every newline is written as CRLF.
        QCOMPARE(file.readAll(), QStringLiteral("# 结果\r\n\r\nline two\r\n").toUtf8());

        dialog->save_result();  // a folder that is not there: the error's text in a warning box
        // The second chooser request and then the warning make three.
        QCOMPARE(presenter_->requests.size(), size_t(3));
        QCOMPARE(presenter_->requests[2].icon, ui::MessageIcon::Warning);
        QCOMPARE(presenter_->requests[2].title, text_of("dlg_warning"));
        QVERIFY(!presenter_->requests[2].text.isEmpty());
    }

    // With the built-in engine active, saving keeps the edited texts while the fields of the
    // custom service already saved stay as they were. None of the channel's values reach the file.
    void saveWithBuiltinKeepsOnlyTexts() {
        FakeHttpServer server;
        use_builtin(server);
        save_config({.base_url = QStringLiteral("https://api.example.test/v1"),
                     .model = QStringLiteral("mine"),
                     .temperature = 1.0,
                     .preset = QStringLiteral("custom")});
        auto dialog = make(record(QStringLiteral("x")));
        QCOMPARE(dialog->engine(), QStringLiteral("builtin"));
        dialog->instruction_edit()->clear();
        dialog->system_edit()->setPlainText(QStringLiteral("系统"));
        dialog->save_config();
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].title, text_of("dlg_success"));

        QFile file(paths().base_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // An emptied instruction is stored as an empty string.
        QVERIFY(bytes.contains("\"prompt_template\": \"\""));
        QVERIFY(bytes.contains("\"base_url\": \"https://api.example.test/v1\""));
        for (const QString &secret : {server.base_url(), BUILTIN_KEY, BUILTIN_MODEL}) {
            QVERIFY(!bytes.contains(secret.toUtf8()));
        }
        const LLMConfig loaded = llm_config::load(paths(), *vault_);
        // Loading turns that empty template back into DEFAULT_PROMPT.
        QCOMPARE(loaded.prompt_template, DEFAULT_PROMPT);
        QCOMPARE(loaded.system_prompt, QStringLiteral("系统"));
        QCOMPARE(loaded.model, QStringLiteral("mine"));
        QCOMPARE(loaded.preset, QStringLiteral("custom"));
    }

    void unreadableKeyIsExplained() {
        save_config({.api_key = api_key::KEYRING_MARKER, .model = QStringLiteral("m")});
        const auto has_notice = [this](const LLMDialog &dialog) {
            for (const QLabel *label : dialog.custom_group()->findChildren<QLabel *>()) {
                if (label->text() == text_of("ai_key_unavailable")) {
                    return true;
                }
            }
            return false;
        };
        // With no keyring backend in the vault, the marker raises no notice.
        QVERIFY(!has_notice(*make()));
        vault_->prepend(std::make_shared<SilentKeyring>());
        auto dialog = make();
        QVERIFY(has_notice(*dialog));
        // The unreadable key is not shown, so the field stays empty.
        QVERIFY(dialog->key_edit()->text().isEmpty());

        // Saving with the field still empty keeps the keyring's key where it is.
        dialog->save_config();
        // Saving with the field empty keeps the marker in the file rather than clearing the key.
        QVERIFY(read_file(paths().base_file).contains(api_key::KEYRING_MARKER.toUtf8()));
    }

    // With the key unreadable and none typed, nothing goes out: the user hears why, not "401".
    void unreadableKeySendsNothing() {
        FakeHttpServer server;
        save_config({.base_url = server.base_url() + QStringLiteral("/v1"),
                     .api_key = api_key::KEYRING_MARKER,
                     .model = QStringLiteral("m")});
        vault_->prepend(std::make_shared<SilentKeyring>());
        auto dialog = make(record(QStringLiteral("一段要分析的提示词")));
        dialog->test_connection();
        dialog->run_analysis();
        // Both the test and the run stop with the same warning, and neither reaches the server.
        QCOMPARE(presenter_->requests.size(), size_t(2));
        for (const auto &request : presenter_->requests) {
            QCOMPARE(request.icon, ui::MessageIcon::Warning);
            QCOMPARE(request.text, text_of("ai_key_unavailable"));
        }
        QVERIFY(server.requests().empty());

        // A key typed into the field is used as it is.
        presenter_->requests.clear();
        // The route is added only now; a typed key replaces the unreadable one at once.
        server.route("GET /v1/models", {200, "OK", "{\"data\": []}"});
        dialog->key_edit()->setText(QStringLiteral("typed-key"));
        dialog->test_connection();
        QTRY_VERIFY(!server.requests().empty());
        QCOMPARE(server.requests().front().headers.value("authorization"), QByteArray("Bearer typed-key"));
    }

    // A prompt that holds a secret stays on this computer: left out while the guard is on, and with
    // it off sent only when the user says so. The dialog says how many it left out.
    void runLeavesSecretsOut_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<QList<bool>>("answers");  // to the question, when one is asked
        QTest::addColumn<bool>("secret_sent");
        QTest::newRow("guard on: left out, nothing asked") << true << QList<bool>{} << false;
        QTest::newRow("guard off, the user says no") << false << QList<bool>{false} << false;
        QTest::newRow("guard off, the user says yes") << false << QList<bool>{true} << true;
    }
    void runLeavesSecretsOut() {
        QFETCH(bool, block);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, secret_sent);
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {200, "OK", chat_reply(QStringLiteral("ok"))});
        use_custom_service(server);
        block_sensitive_ = block;
        const QString secret = first_secret();
        std::vector<PromptRecord> checked = {record(QStringLiteral("请帮我写一首诗")), record(secret)};
        auto dialog = make(checked.front(), checked);
        // Each question the dialog asks takes the next answer from this queue.
        presenter_->answers.assign(answers.begin(), answers.end());
        const QString note = i18n_.tr("ai_secrets_left_out", {{"n", qint64(1)}});
        QCOMPARE(dialog->scope_info()->text().contains(note), block);  // said before the run too

        dialog->run_analysis();
        QTRY_COMPARE(dialog->result_edit()->toPlainText(), QStringLiteral("ok"));
        // A question is asked only while the guard is off.
        QCOMPARE(presenter_->kinds(), answers.isEmpty() ? QStringList() : QStringList{QStringLiteral("ask")});
        QCOMPARE(server.requests().size(), size_t(1));
        const QString user = messages_of(server.requests().front()).second;
        QCOMPARE(user.contains(secret), secret_sent);
        QVERIFY(user.contains(QStringLiteral("请帮我写一首诗")));
        // The left-out note stays unless the secret was actually sent.
        QCOMPARE(dialog->scope_info()->text().contains(note), !secret_sent);
    }

    // The guard is on by default after init, so a scope holding only a secret leaves nothing to
    // send: one box, no request, not busy.
    void runWithOnlySecretsSendsNothing() {
        FakeHttpServer server;
        use_custom_service(server);
        auto dialog = make(record(first_secret()));
        dialog->run_analysis();
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].text, i18n_.tr("ai_secrets_all", {{"n", qint64(1)}}));
        QVERIFY(server.requests().empty());
        QVERIFY(!dialog->is_busy());
    }

    // Plain http to another computer carries the key and the prompts unencrypted: the user is warned
    // and asked once for each address; a "no" keeps the configuration as it was.
    void plainHttpIsConfirmedOncePerAddress() {
        auto dialog = make(record(QStringLiteral("x")));
        // Switching to the custom engine shows the fields that are filled in next.
        dialog->engine_box()->setCurrentIndex(dialog->engine_box()->findData(QStringLiteral("custom")));
        dialog->base_url_edit()->setText(QStringLiteral("http://models.invalid:8080/v1"));
        dialog->model_edit()->setText(QStringLiteral("m"));

        presenter_->answers = {false};
        dialog->save_config();
        QCOMPARE(presenter_->kinds(), QStringList{QStringLiteral("ask")});
        // The question names the origin, meaning scheme, host and port, without the path.
        QVERIFY(presenter_->requests[0].text.contains(QStringLiteral("http://models.invalid:8080")));
        QVERIFY(presenter_->requests[0].text.contains(QStringLiteral("unencrypted")));
        // After a "no" the dialog keeps its previous configuration, in which no base URL was set.
        QVERIFY(dialog->config().base_url.isEmpty());  // not taken
        QVERIFY(accepted_plain_http_.isEmpty());

        presenter_->requests.clear();
        presenter_->answers = {true};
        dialog->save_config();
        QCOMPARE(presenter_->kinds(), (QStringList{QStringLiteral("ask"), QStringLiteral("message")}));
        QCOMPARE(dialog->config().base_url, QStringLiteral("http://models.invalid:8080/v1"));
        // The accepted origin is stored without its path, so later URLs on the same origin count
        // as accepted.
        QCOMPARE(accepted_plain_http_, QStringList{QStringLiteral("http://models.invalid:8080")});

        presenter_->requests.clear();
        dialog->save_config();  // accepted once: not asked again
        QCOMPARE(presenter_->kinds(), QStringList{QStringLiteral("message")});

        // Another address is asked about on its own.
        presenter_->requests.clear();
        presenter_->answers = {false};
        dialog->base_url_edit()->setText(QStringLiteral("http://other.invalid/v1"));
        dialog->test_connection();
        // A different host is asked about again, and a "no" keeps the connection test from
        // starting.
        QCOMPARE(presenter_->kinds(), QStringList{QStringLiteral("ask")});
        QVERIFY(!dialog->is_busy());
    }

    void saveFailureWarns() {
        // Services are built by hand with a save that always fails; the members left out take
        // their defaults.
        auto dialog = std::make_unique<LLMDialog>(
            nullptr, i18n_, std::nullopt, true, std::vector<PromptRecord>{}, nullptr,
            LLMDialogServices{[](llm_config::Report *) { return LLMConfig(); },
                              [](const LLMConfig &, llm_config::Report *) { return false; },
                              [] { return builtin_engine::StoredSettings{}; }, usage()});
        dialog->save_config();
        QCOMPARE(presenter_->requests.size(), size_t(1));
        QCOMPARE(presenter_->requests[0].icon, ui::MessageIcon::Warning);
        // A failed save is reported as a warning with the save-failed text.
        QCOMPARE(presenter_->requests[0].text, text_of("ai_save_failed"));
    }
};

QTEST_MAIN(TestLlmDialog)
#include "test_llm_dialog.moc"
