#pragma once

#include "core/common/json_file.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QEventLoop;

namespace llm_config {
struct Report;
}

// A small blocking client for services that speak the OpenAI-compatible chat-completions protocol,
// and the connection configuration it runs on (kept in llm_config.json, see llm_config.h).

// Sent as the system message when no other system text is given.
inline const QString DEFAULT_SYSTEM = QStringLiteral(
    "你是一位专业的提示词工程专家，擅长分析 AI 提示词的结构、意图与可优化点。回答请条理清晰，用中文。");

// Placed directly before the analysed text; ends in a line break so the text starts on its own line.
inline const QString DEFAULT_PROMPT = QStringLiteral(
    "请对下面这段 AI 提示词做深度解读分析，包含：\n"
    "1. 核心意图（一句话概括用户想干什么）\n"
    "2. 结构拆解（角色设定 / 任务描述 / 约束条件 / 输出格式，缺失哪些）\n"
    "3. 质量评分（0-100 分，并说明扣分点）\n"
    "4. 具体优化建议（给出改写后的更优版本）\n"
    "\n"
    "---\n"
    "提示词原文：\n");

// One well-known provider that pre-fills base URL and model.
struct LLMPreset {
    QString key;
    QString label;  // shown as it stands in either interface language
    QString base_url;
    QString model;
};

// Every preset, in the order the dialog lists them; "custom" comes first. Remote presets use the
// provider's public API host over https; the local one plain http on the loopback address.
inline const std::vector<LLMPreset> PRESETS = {
    {QStringLiteral("custom"), QStringLiteral("自定义（OpenAI兼容）"), QString(), QString()},
    {QStringLiteral("deepseek"), QStringLiteral("DeepSeek 深度求索"),
     QStringLiteral("https://api.deepseek.com/v1"), QStringLiteral("deepseek-chat")},
    {QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"),
     QStringLiteral("gpt-4o-mini")},
    {QStringLiteral("qwen"), QStringLiteral("通义千问（阿里云）"),
     QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"), QStringLiteral("qwen-plus")},
    {QStringLiteral("zhipu"), QStringLiteral("智谱 GLM"),
     QStringLiteral("https://open.bigmodel.cn/api/paas/v4"), QStringLiteral("glm-4-flash")},
    {QStringLiteral("siliconflow"), QStringLiteral("SiliconFlow 硅基流动"),
     QStringLiteral("https://api.siliconflow.cn/v1"), QStringLiteral("Qwen/Qwen2.5-7B-Instruct")},
    {QStringLiteral("moonshot"), QStringLiteral("Moonshot Kimi"),
     QStringLiteral("https://api.moonshot.cn/v1"), QStringLiteral("moonshot-v1-8k")},
    {QStringLiteral("ollama"), QStringLiteral("本地 Ollama"), QStringLiteral("http://127.0.0.1:11434/v1"),
     QStringLiteral("qwen2.5")},
};
// The preset with this key, or none.
std::optional<LLMPreset> find_preset(const QString &key);

// Any subset of the configuration's fields; what is left out takes its default.
struct LLMConfigFields {
    std::optional<QString> base_url = std::nullopt;
    std::optional<QString> api_key = std::nullopt;
    std::optional<QString> model = std::nullopt;
    std::optional<double> temperature = std::nullopt;
    std::optional<int> max_tokens = std::nullopt;
    std::optional<int> timeout = std::nullopt;
    std::optional<QString> system_prompt = std::nullopt;
    std::optional<QString> prompt_template = std::nullopt;
    std::optional<QString> preset = std::nullopt;
};

// The connection configuration of one LLM call. Construction applies the defaults and normalisations
// (trailing "/" removed from the base URL, empty texts replaced by the defaults); the members stay
// writable so that a caller can store exactly what the user typed.
struct LLMConfig {
    QString base_url;
    QString api_key;
    QString model;
    double temperature = 0.7;
    int max_tokens = 2048;
    int timeout = 120;  // seconds
    QString system_prompt;
    QString prompt_template;
    QString preset;

    LLMConfig();
    explicit LLMConfig(const LLMConfigFields &fields);

    // Base URL and model are both set.
    bool is_ready() const;

    // The nine fields in file order, the key in plain form (keep it in memory only).
    json_file::Json to_dict() const;

    // llm_config.json (see llm_config.h): all defaults when absent or broken; never throws.
    static LLMConfig load(llm_config::Report *report = nullptr);
    // Writes the whole file with the key kept safe; false on any failure, never throws.
    bool save(llm_config::Report *report = nullptr) const;
};

// The one error kind of the client; what() is the readable text the dialogs show as it comes.
class LLMError : public std::runtime_error {
public:
    explicit LLMError(const QString &text);
    QString text() const;
};

struct LLMMessage {
    QString role;  // "system" or "user"
    QString content;
};

// One client serves one configuration. Every call blocks the calling thread (up to the time-out), so
// callers run it on a worker thread. Each request runs on its own network access object in the calling
// thread; TLS is verified as the platform does by default.
class LLMClient {
public:
    explicit LLMClient(LLMConfig config);
    ~LLMClient();
    LLMClient(const LLMClient &) = delete;
    LLMClient &operator=(const LLMClient &) = delete;

    const LLMConfig &config() const { return config_; }
    const QString &chat_url() const { return chat_url_; }
    const QString &models_url() const { return models_url_; }

    // One chat-completions exchange; the reply text (possibly empty). Throws LLMError.
    QString chat(const std::vector<LLMMessage> &messages, std::optional<double> temperature = std::nullopt,
                 std::optional<int> max_tokens = std::nullopt);

    // A system message and the instruction followed directly by the text. A given instruction is used
    // even when empty; with none the configuration's template is used. Throws LLMError.
    QString analyze_text(const QString &text, const std::optional<QString> &instruction = std::nullopt,
                         const QString &system = QString());

    // (true, number of models) when the models listing answers, else (true, "chat_ok") when a short
    // chat goes through, else (false, the chat's error text). Never throws.
    std::pair<bool, QString> test_connection();

    // The ids of the models listing, in the service's order; empty on any failure. Never throws.
    QStringList list_models();

    // Abandons the call in progress (from any thread): it ends at once with an LLMError, and every
    // later call of this client does too. For a dialog that closes while a worker waits on the service.
    void abort();

    static constexpr int MODELS_TIMEOUT_S = 15;

private:
    json_file::Json exchange(bool post, const QString &url, const QByteArray &body, int timeout_ms);

    LLMConfig config_;
    QString chat_url_;
    QString models_url_;

    std::atomic<bool> aborted_{false};
    std::mutex loop_mutex_;
    QEventLoop *loop_ = nullptr;  // the wait in progress, guarded by loop_mutex_
};
