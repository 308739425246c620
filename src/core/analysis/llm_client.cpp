/*
 * Sends OpenAI-compatible chat-completion and model-listing requests as blocking Qt network
 * exchanges, and turns every outcome into either parsed JSON or an LLMError with readable text.
 * chat and analyze_text build the JSON payload. exchange runs one request in a private event loop,
 * guarded by an idle timer, an overall timer, a reply-size cap and a same-origin redirect check.
 * read_reply takes the reply text from the first choice, while test_connection and list_models
 * read the models listing and swallow failures. abort, callable from another thread, sets a sticky
 * flag and exits the running loop through loop_mutex_ and loop_.
 */
#include "core/analysis/llm_client.h"

#include "core/common/size_limits.h"
#include "core/common/text_utils.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

using Json = json_file::Json;

// Used as the error text when the reply has no choices member or an empty one; it bypasses the
// parse-failure wrapping that structural faults get.
const QString NO_CHOICES_TEXT = QStringLiteral("接口未返回 choices，请检查模型名称是否正确");
const QString ABORTED_TEXT = QStringLiteral("请求已取消");
// Limit on how much reply text is copied into any error message, for both raw JSON dumps and
// cleaned HTTP bodies.
constexpr qsizetype ERROR_BODY_CHARS = 300;

// A fault while reading a parsed reply; becomes the parse-failure text.
struct ReplyFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string utf8(const QString &s) {
    return s.toStdString();
}
QString from_utf8(const std::string &s) {
    return QString::fromStdString(s);
}

// Dumps the whole reply with indent -1 and cuts it to ERROR_BODY_CHARS, so parse-failure messages
// show what actually came back.
QString rendered(const Json &value) {
    return text::left(from_utf8(json_file::dump(value, -1)), ERROR_BODY_CHARS);
}

// The reply text of a member that holds one: a non-empty text, or nothing.
std::optional<QString> reply_text(const Json &message, const char *member) {
    // An absent or null member, or an empty string, yields nothing so the caller tries the next
    // member; a present member of any other type is a malformed reply and throws ReplyFault.
    const auto it = message.find(member);
    if (it == message.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw ReplyFault(std::string("message.") + member + " is not text");
    }
    const std::string &value = it->get_ref<const std::string &>();
    if (value.empty()) {
        return std::nullopt;
    }
    return from_utf8(value);
}

// Walks data.choices[0].message and returns content, else reasoning_content, else an empty string;
// for example a message with content null and reasoning_content "x" returns "x". Missing or empty
// choices throw the dedicated LLMError directly, while each structural fault goes through
// ReplyFault so the catch adds the raw reply.
QString read_reply(const Json &data) {
    try {
        if (!data.is_object()) {
            throw ReplyFault("reply is not a JSON object");
        }
        const auto choices = data.find("choices");
        if (choices == data.end() || json_file::is_empty(*choices)) {
            throw LLMError(NO_CHOICES_TEXT);
        }
        if (!choices->is_array()) {
            throw ReplyFault("choices is not a list");
        }
        // Only the first choice is read; any later ones are ignored.
        const Json &first = choices->front();
        if (!first.is_object()) {
            throw ReplyFault("choices[0] is not an object");
        }
        // A missing or null message is treated as an empty object, giving an empty reply rather
        // than a fault; empty is a local so the reference stays valid through the block.
        const Json empty = Json::object();
        const auto found = first.find("message");
        const Json &message = (found == first.end() || found->is_null()) ? empty : *found;
        if (!message.is_object()) {
            throw ReplyFault("choices[0].message is not an object");
        }
        if (auto content = reply_text(message, "content")) {
            return *content;
        }
        if (auto reasoning = reply_text(message, "reasoning_content")) {
            return *reasoning;
        }
        // Neither member carries text: an empty reply, not an error.
        return QString();
    } catch (const ReplyFault &fault) {
        // Only ReplyFault is rewrapped here; the LLMError thrown for missing choices passes
        // through with its own text.
        throw LLMError(QStringLiteral("解析响应失败: ") + QString::fromUtf8(fault.what()) +
                       QStringLiteral(" | 原始: ") + rendered(data));
    }
}

// Scheme, host and port: a redirect elsewhere would hand the key and the prompts to another party.
bool same_origin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// The target arrives with user info already removed by each caller.
QString redirect_text(const QString &target) {
    return QStringLiteral(
               "服务器要求转到另一个地址（%1），为保护 API 密钥与提示词已停止。"
               "若该地址可信，请把 Base URL 改成它后重试")
        .arg(target);
}

// A body fit to show inside a message: the title or the text of an HTML page (never its markup),
// white space folded, at most ERROR_BODY_CHARS characters.
QString clean_excerpt(const QByteArray &body) {
    QString text = QString::fromUtf8(body);
    // Only the first 512 characters, trimmed and lower-cased, decide whether the body is HTML: a
    // leading '<' or an <html tag there.
    const QString head = text.left(512).trimmed().toLower();
    if (head.startsWith(QLatin1Char('<')) || head.contains(QLatin1String("<html"))) {
        static const QRegularExpression title(
            QStringLiteral("<title[^>]*>(.*?)</title>"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression hidden(
            QStringLiteral("<(script|style)[^>]*>.*?</\\1>"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        const QRegularExpressionMatch match = title.match(text);
        // A title wins when present; otherwise script and style blocks are dropped together with
        // their contents, then every remaining tag. The non-greedy .*? with DotMatchesEverything
        // keeps each match within one element across line breaks.
        text = match.hasMatch() ? match.captured(1) : text.remove(hidden).remove(tag);
        text = text.simplified();
    }
    // Non-HTML bodies are only cut, not white-space folded.
    return text::left(text, ERROR_BODY_CHARS);
}

// What to do about an error status, for the statuses whose cause the user can act on.
QString status_hint(int status) {
    // Only these statuses get a hint; other client errors such as 404 return empty, so status_text
    // appends nothing.
    if (status == 401 || status == 403) {
        return QStringLiteral("请检查 API 密钥是否正确、是否已过期");
    }
    if (status == 429) {
        return QStringLiteral("请求太频繁或额度已用完，请稍后再试或检查账户额度");
    }
    // Covers every status from 500 up, so 502 and 503 get this hint too.
    if (status >= 500) {
        return QStringLiteral("服务器出错，请稍后再试");
    }
    return QString();
}

QString status_text(int status, const QString &reason, const QByteArray &body) {
    const QString excerpt = clean_excerpt(body);
    // The cleaned body is preferred over the reason phrase; for example 429 with body
    // {"error":"x"} gives HTTP 429: {"error":"x"} followed by the quota hint.
    QString text = QStringLiteral("HTTP %1: %2").arg(status).arg(excerpt.isEmpty() ? reason : excerpt);
    const QString hint = status_hint(status);
    if (!hint.isEmpty()) {
        text += QStringLiteral("（提示：") + hint + QStringLiteral("）");
    }
    return text;
}

QString error_kind(QNetworkReply::NetworkError code) {
    // Maps the enum value to its declared name through Qt's meta-object data, so HostNotFoundError
    // is shown by name; a value without a name falls back to a generic label.
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key != nullptr ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

}  // namespace

// ---- presets and configuration ------------------------------------------------------------------

std::optional<LLMPreset> find_preset(const QString &key) {
    // Linear scan in list order; the first matching key wins and a copy is returned.
    for (const LLMPreset &preset : PRESETS) {
        if (preset.key == key) {
            return preset;
        }
    }
    return std::nullopt;
}

LLMConfig::LLMConfig() : LLMConfig(LLMConfigFields{}) {}

LLMConfig::LLMConfig(const LLMConfigFields &fields) {
    base_url = fields.base_url.value_or(QString());
    while (base_url.endsWith(QLatin1Char('/'))) {
        base_url.chop(1);
    }
    api_key = fields.api_key.value_or(QString());
    model = fields.model.value_or(QString());
    temperature = fields.temperature.value_or(0.7);
    max_tokens = fields.max_tokens.value_or(2048);
    timeout = fields.timeout.value_or(120);
    system_prompt = fields.system_prompt.value_or(QString());
    // An empty stored text counts as unset, so an absent and an empty system prompt both end up as
    // DEFAULT_SYSTEM; the template below follows the same rule.
    if (system_prompt.isEmpty()) {
        system_prompt = DEFAULT_SYSTEM;
    }
    prompt_template = fields.prompt_template.value_or(QString());
    if (prompt_template.isEmpty()) {
        prompt_template = DEFAULT_PROMPT;
    }
    preset = fields.preset.value_or(QStringLiteral("custom"));
}

// The key is not required: exchange simply sends no Authorization header when it is empty.
bool LLMConfig::is_ready() const {
    return !base_url.isEmpty() && !model.isEmpty();
}

// The key goes in as held in memory; llm_config::save swaps in its sealed form before writing.
json_file::Json LLMConfig::to_dict() const {
    Json dict = Json::object();
    dict["base_url"] = utf8(base_url);
    dict["api_key"] = utf8(api_key);
    dict["model"] = utf8(model);
    dict["temperature"] = temperature;
    dict["max_tokens"] = max_tokens;
    dict["timeout"] = timeout;
    dict["system_prompt"] = utf8(system_prompt);
    dict["prompt_template"] = utf8(prompt_template);
    dict["preset"] = utf8(preset);
    return dict;
}

// The text is kept as UTF-8 bytes in what(), which text() decodes back.
LLMError::LLMError(const QString &text) : std::runtime_error(text.toStdString()) {}

QString LLMError::text() const {
    return QString::fromUtf8(what());
}

// ---- client ---------------------------------------------------------------------------------------

LLMClient::LLMClient(LLMConfig config)
    : config_(std::move(config)),
      chat_url_(config_.base_url + QStringLiteral("/chat/completions")),
      models_url_(config_.base_url + QStringLiteral("/models")) {}

LLMClient::~LLMClient() = default;

// The flag is set before taking the lock, so an exchange that has not yet published its loop sees
// it and skips exec. One already waiting is told to exit with code 1.
void LLMClient::abort() {
    aborted_ = true;
    const std::lock_guard<std::mutex> lock(loop_mutex_);
    if (loop_ != nullptr) {
        QEventLoop *loop = loop_;
        // Queued so that exit runs in the loop's own thread; exit code 1 is what exchange reads as
        // abandonment.
        QMetaObject::invokeMethod(
            loop, [loop] { loop->exit(1); }, Qt::QueuedConnection);
    }
}

// Performs one GET or POST and returns the parsed body, or throws an LLMError naming the first
// cause in this order: abort, refused redirect, oversize reply, overall overrun, idle time-out,
// unfollowed 3xx, error status, network error, invalid JSON.
json_file::Json LLMClient::exchange(bool post, const QString &url, const QByteArray &body, int timeout_ms) {
    if (aborted_) {
        throw LLMError(ABORTED_TEXT);
    }
    // A fresh manager per call, living on this stack frame in the calling thread, so no network
    // object is shared between calls or threads.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // Every redirect is vetted below: only one within the same origin is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    // The Bearer header is sent only when a key is set.
    if (!config_.api_key.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + config_.api_key.toUtf8());
    }

    QEventLoop loop;
    // Restarted when the request is sent and at each upload or download progress, so it measures
    // silence rather than total time.
    QTimer idle;
    idle.setSingleShot(true);
    // The whole exchange, reading included, ends within the time-out too: a server that trickles a
    // byte now and then keeps the idle timer happy for ever.
    QTimer whole;
    whole.setSingleShot(true);
    // Set by the handlers below while the loop runs and read after it ends to pick the error; a
    // non-empty refused_redirect acts as a flag as well.
    bool timed_out = false;
    bool overran = false;
    bool received = false;
    bool request_sent = false;
    bool too_large = false;
    QString refused_redirect;

    // The reply is deleted on every path below before throwing or parsing.
    QNetworkReply *reply = post ? manager.post(request, body) : manager.get(request);
    const auto restart = [&idle, timeout_ms] { idle.start(timeout_ms); };
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&request_sent, &restart] {
        request_sent = true;
        restart();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&too_large, reply](qint64 got, qint64 total) {
                         // Checked against both the bytes received and the announced total, so an
                         // oversize announced length stops the transfer before the body arrives;
                         // an unknown total of -1 never trips it.
                         if (got > size_limits::MAX_REPLY_BYTES || total > size_limits::MAX_REPLY_BYTES) {
                             too_large = true;
                             reply->abort();
                         }
                     });
    // Compared with the address asked for: the reply's own address may already be the new one here.
    const QUrl asked = request.url();
    QObject::connect(reply, &QNetworkReply::redirected, &loop,
                     [&refused_redirect, reply, asked](const QUrl &target) {
                         // resolved() turns a relative Location into an absolute address first, so
                         // a redirect to "/v2/x" on the same host is allowed.
                         if (same_origin(asked, asked.resolved(target))) {
                             // Under UserVerifiedRedirectPolicy the redirect goes ahead only once
                             // this signal is emitted.
                             Q_EMIT reply->redirectAllowed();
                         } else {
                             // User info is removed so credentials in the target never appear in
                             // the message.
                             refused_redirect = target.toString(QUrl::RemoveUserInfo);
                             reply->abort();
                         }
                     });
    // Silence past the time-out: marked and aborted, which finishes the reply and quits the loop.
    QObject::connect(&idle, &QTimer::timeout, &loop, [&timed_out, reply] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&received](qint64 got, qint64) { received = received || got > 0; });
    QObject::connect(&whole, &QTimer::timeout, &loop, [&timed_out, &overran, &received, reply] {
        // Nothing received yet: the same as a service that never answered.
        (received ? overran : timed_out) = true;
        reply->abort();
    });

    // Both timers start from the same timeout_ms; only the idle one is restarted by progress.
    restart();
    whole.start(timeout_ms);
    int exit_code = 0;
    // A reply that already finished during setup skips the loop altogether.
    if (!reply->isFinished()) {
        {
            const std::lock_guard<std::mutex> lock(loop_mutex_);
            // Published under the lock so abort can reach this loop; cleared again after exec so
            // abort never touches a loop that has gone out of scope.
            loop_ = &loop;
        }
        // Rechecked after publishing: an abort that came between the first check and this point
        // found no loop to exit, and the wait would otherwise run to the time-out.
        if (!aborted_) {
            exit_code = loop.exec();
        }
        const std::lock_guard<std::mutex> lock(loop_mutex_);
        loop_ = nullptr;
    }
    idle.stop();
    whole.stop();
    // Exit code 1 comes only from abort's queued exit; the quit on finished gives 0.
    if (aborted_ || exit_code != 0) {
        // The handlers capture locals of this frame, so every connection with the loop as context
        // is cut before the reply is aborted and deleted.
        reply->disconnect(&loop);
        reply->abort();
        delete reply;
        throw LLMError(ABORTED_TEXT);
    }

    // Nothing is read from a reply stopped for its size.
    const QByteArray answer = reply->isReadable() && !too_large ? reply->readAll() : QByteArray();
    // Everything needed later is copied out here, because the reply is deleted just below.
    const QString location =
        reply->header(QNetworkRequest::LocationHeader).toUrl().toString(QUrl::RemoveUserInfo);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();
    const QString error_text = reply->errorString();
    delete reply;

    // Whole seconds for the messages; for example 15000 ms shows as 15.
    const int seconds = timeout_ms / 1000;
    if (!refused_redirect.isEmpty()) {
        throw LLMError(redirect_text(refused_redirect));
    }
    if (too_large) {
        throw LLMError(QStringLiteral("服务器的回复超过 %1 MB，已中止接收")
                           .arg(size_limits::mib(size_limits::MAX_REPLY_BYTES)));
    }
    // overran is set only once bytes have arrived, and timed_out takes precedence when both are
    // set.
    if (overran && !timed_out) {
        throw LLMError(QStringLiteral("ReadTimeout: 整个请求超过 %1 秒仍未读完回复").arg(seconds));
    }
    if (timed_out) {
        // No requestSent means the connection itself never completed, for example an unreachable
        // host.
        if (!request_sent) {
            throw LLMError(QStringLiteral("网络错误: 连接超时（%1 秒）").arg(seconds));
        }
        throw LLMError(QStringLiteral("ReadTimeout: 等待响应超过 %1 秒").arg(seconds));
    }
    // Checked before the error statuses and the network error, so any 3xx ends here with its
    // Location, or "?" when it has none.
    if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400) {
        // A redirect that could not be followed (no usable address): never taken as an answer.
        throw LLMError(QStringLiteral("HTTP %1: ").arg(status.toInt()) +
                       redirect_text(location.isEmpty() ? QStringLiteral("?") : location));
    }
    // Takes precedence over the network error Qt also reports for such statuses, so the user sees
    // the body excerpt and the hint.
    if (status.isValid() && status.toInt() >= 400) {
        throw LLMError(status_text(status.toInt(), reason, answer));
    }
    if (error != QNetworkReply::NoError) {
        // With neither a sent request nor a status, the failure happened at connect level and gets
        // a generic prefix instead of the enum name.
        if (!request_sent && !status.isValid()) {
            throw LLMError(QStringLiteral("网络错误: ") + error_text);
        }
        throw LLMError(error_kind(error) + QStringLiteral(": ") + error_text);
    }
    try {
        // Parsed from the raw bytes; an empty 200 body fails here as JSONDecodeError.
        return Json::parse(answer.constBegin(), answer.constEnd());
    } catch (const Json::exception &e) {
        throw LLMError(QStringLiteral("JSONDecodeError: ") + QString::fromUtf8(e.what()));
    }
}

QString LLMClient::chat(const std::vector<LLMMessage> &messages, std::optional<double> temperature,
                        std::optional<int> max_tokens) {
    // Builds model, messages as role/content objects, temperature, max_tokens and stream false;
    // arguments given to this call override the configuration's values.
    Json payload = Json::object();
    payload["model"] = utf8(config_.model);
    Json list = Json::array();
    for (const LLMMessage &message : messages) {
        Json item = Json::object();
        item["role"] = utf8(message.role);
        item["content"] = utf8(message.content);
        list.push_back(std::move(item));
    }
    payload["messages"] = std::move(list);
    payload["temperature"] = temperature.value_or(config_.temperature);
    payload["max_tokens"] = max_tokens.value_or(config_.max_tokens);
    payload["stream"] = false;

    const QByteArray body = QByteArray::fromStdString(json_file::dump(payload, -1));
    // Seconds are converted to milliseconds in 64 bits, then clamped into int range: 3000000 s
    // would be 3e9 ms and becomes INT_MAX, and a negative timeout becomes 0.
    const qint64 ms = std::clamp<qint64>(qint64(config_.timeout) * 1000, 0, std::numeric_limits<int>::max());
    return read_reply(exchange(true, chat_url_, body, int(ms)));
}

QString LLMClient::analyze_text(const QString &text, const std::optional<QString> &instruction,
                                const QString &system) {
    // Falls back from the argument to the configuration to DEFAULT_SYSTEM; the members are
    // writable, so system_prompt may have been emptied after construction.
    const QString system_text = !system.isEmpty()                  ? system
                                : !config_.system_prompt.isEmpty() ? config_.system_prompt
                                                                   : DEFAULT_SYSTEM;
    const QString lead = instruction.value_or(config_.prompt_template);
    // Instruction and text are joined with nothing between them; DEFAULT_PROMPT's trailing line
    // break supplies the separation.
    return chat({{QStringLiteral("system"), system_text}, {QStringLiteral("user"), lead + text}});
}

std::pair<bool, QString> LLMClient::test_connection() {
    // An empty base would leave both URLs as bare paths, so it is refused before any request.
    if (config_.base_url.isEmpty()) {
        return {false, QStringLiteral("Base URL 为空")};
    }
    try {
        const Json data = exchange(false, models_url_, QByteArray(), MODELS_TIMEOUT_S * 1000);
        // A reply without a data array falls through to the chat probe, just as an exception does.
        if (data.is_object()) {
            const auto list = data.find("data");
            if (list != data.end() && list->is_array()) {
                // Only object entries are counted; a listing of two objects and one string reports
                // "2".
                const auto n =
                    std::count_if(list->begin(), list->end(), [](const Json &m) { return m.is_object(); });
                return {true, QString::number(n)};
            }
        }
    } catch (const std::exception &) {
        // Gateways that block or lack the models endpoint: a short chat decides instead.
    }
    try {
        // Temperature 0 and 8 tokens keep the probe short; its reply text is discarded.
        chat({{QStringLiteral("user"), QStringLiteral("hi")}}, 0.0, 8);
        return {true, QStringLiteral("chat_ok")};
    } catch (const LLMError &e) {
        return {false, e.text()};
    } catch (const std::exception &e) {
        return {false, QString::fromUtf8(e.what())};
    }
}

QStringList LLMClient::list_models() {
    QStringList ids;
    try {
        const Json data = exchange(false, models_url_, QByteArray(), MODELS_TIMEOUT_S * 1000);
        if (!data.is_object()) {
            return ids;
        }
        const auto list = data.find("data");
        if (list == data.end() || !list->is_array()) {
            return ids;
        }
        for (const Json &entry : *list) {
            if (!entry.is_object()) {
                continue;
            }
            const auto id = entry.find("id");
            // Entries that are not objects, or whose id is missing, not text or empty, are
            // skipped; the rest keep the service's order.
            if (id != entry.end() && id->is_string() && !id->get_ref<const std::string &>().empty()) {
                ids.append(from_utf8(id->get<std::string>()));
            }
        }
    } catch (const std::exception &) {
        // Any failure returns an empty list.
        return {};
    }
    return ids;
}
