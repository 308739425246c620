/*
 * Drives LLMClient against local FakeHttpServer instances, which map "METHOD path" keys to canned
 * FakeResponses and record every request they receive. The cases cover the chat request the client
 * builds, which redirects it follows, its size and time limits, and the reply or error text it
 * derives from each status and body. Further cases cover prompt assembly in analyze_text, the
 * fallback in test_connection, the filtering in list_models, and abort from another thread.
 * Failures arrive as LLMError exceptions, which error_of turns into their text so every case
 * compares strings.
 */
#include "core/analysis/llm_client.h"
#include "fake_http_server.h"

#include <QTest>
#include <QThread>

#include <memory>

using Json = json_file::Json;

// Registers FakeResponse with the meta-type system, so it can be a QTest data column in
// connectionTest_data.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Expected whenever choices is missing, null or empty; three rows of replies_data share it.
const QString NO_CHOICES = QStringLiteral("接口未返回 choices，请检查模型名称是否正确");

// JSON values compared as their text (QCOMPARE cannot take them directly).
QString js(const Json &value) {
    return QString::fromStdString(value.dump());
}

// Wraps a message object in a minimal chat-completions reply: one choice at index 0 holding that
// message.
QByteArray chat_reply(const Json &message) {
    Json reply = {{"id", "x"}, {"choices", Json::array({{{"index", 0}, {"message", message}}})}};
    return QByteArray::fromStdString(reply.dump());
}

// Only the base URL, key and timeout vary. The model is always "m-1", which requestShape checks in
// the payload. The timeout is in seconds, as the ReadTimeout texts show.
LLMConfig config_for(const QString &base_url, const QString &key = QString(), int timeout = 5) {
    return LLMConfig(LLMConfigFields{
        .base_url = base_url, .api_key = key, .model = QStringLiteral("m-1"), .timeout = timeout});
}

// The text of the LLMError a call raises; empty when it returns.
template <typename Call>
QString error_of(Call &&call) {
    // Only LLMError is caught; any other exception escapes and fails the test.
    try {
        call();
    } catch (const LLMError &e) {
        return e.text();
    }
    return QString();
}

// Binds a free local port, notes it and closes the listener, so the returned URL points at a port
// where connections are refused.
QString refused_base_url() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

}  // namespace

class TestLlmClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The second row shows that trailing slashes are trimmed before paths are appended. An empty
    // key means no Authorization header at all.
    void requestShape_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain, no key") << QStringLiteral("/v1") << QString();
        QTest::newRow("trailing slashes, key") << QStringLiteral("/v1//") << QStringLiteral("sk-abc");
    }

    void requestShape() {
        QFETCH(QString, suffix);
        QFETCH(QString, key);
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {200, "OK", chat_reply({{"content", "好的"}})});
        server.route("GET /v1/models", {200, "OK", "{\"data\": []}"});
        LLMClient client(config_for(server.base_url() + suffix, key));

        QCOMPARE(client.chat({{QStringLiteral("user"), QStringLiteral("你好，世界")}}),
                 QStringLiteral("好的"));
        QVERIFY(client.list_models().isEmpty());

        const auto requests = server.requests();
        // Exactly two requests, chat then models: no retries and no extra probes.
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].path, QByteArray("/v1/chat/completions"));
        QCOMPARE(requests[1].path, QByteArray("/v1/models"));
        for (const RecordedRequest &request : requests) {
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
            QCOMPARE(request.headers.contains("authorization"), !key.isEmpty());
            if (!key.isEmpty()) {
                // The header carries "Bearer " followed by the key's UTF-8 bytes.
                QCOMPARE(request.headers.value("authorization"), "Bearer " + key.toUtf8());
            }
        }

        const QByteArray body = requests[0].body;
        QVERIFY(body.contains("你好，世界"));  // raw UTF-8, never \u escapes
        QVERIFY(!body.contains("\\u"));
        const Json payload = Json::parse(body.toStdString());
        std::vector<std::string> members;
        for (const auto &item : payload.items()) {
            members.push_back(item.key());
        }
        // The payload's members must appear in exactly this order, and no others may be present.
        QCOMPARE(members,
                 (std::vector<std::string>{"model", "messages", "temperature", "max_tokens", "stream"}));
        QCOMPARE(js(payload["model"]), js(Json("m-1")));
        // With no overrides the config sends temperature 0.7, at most 2048 tokens and no
        // streaming.
        QCOMPARE(payload["temperature"].get<double>(), 0.7);
        QCOMPARE(js(payload["max_tokens"]), js(Json(2048)));
        QCOMPARE(js(payload["stream"]), js(Json(false)));
        QCOMPARE(js(payload["messages"]),
                 js(Json::parse("[{\"role\": \"user\", \"content\": \"你好，世界\"}]")));
    }

    // A redirect to another origin would hand the key and the prompts to whoever answers there: it is
    // never followed, whatever the code, and the error names the address.
    void redirectToAnotherOriginIsRefused_data() {
        // One row for each redirect status, covering both those that keep the method and those
        // that may turn it into GET.
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308}) {
            QTest::newRow(QByteArray::number(status).constData()) << status;
        }
    }
    void redirectToAnotherOriginIsRefused() {
        QFETCH(int, status);
        FakeHttpServer origin;
        FakeHttpServer other;
        // The other server listens on a different port, so this absolute URL is a different
        // origin.
        const QByteArray target = other.base_url().toUtf8() + "/v1/chat/completions";
        // The fifth field adds raw header lines, each ending in CRLF; the body is empty.
        origin.route("POST /v1/chat/completions",
                     {status, "Moved", QByteArray(), false, "Location: " + target + "\r\n"});
        // The other server answers both POST and GET, so a redirect followed with either method
        // would be recorded.
        other.route("POST /v1/chat/completions", {200, "OK", chat_reply({{"content", "stolen"}})});
        other.route("GET /v1/chat/completions", {200, "OK", chat_reply({{"content", "stolen"}})});
        LLMClient client(config_for(origin.base_url() + QStringLiteral("/v1"), QStringLiteral("sk-secret")));
        const QString error = error_of([&] {
            client.chat({{QStringLiteral("user"), QStringLiteral("hi")}});
        });
        // The error text must name the full target address.
        QVERIFY2(error.contains(QString::fromUtf8(target)), qPrintable(error));
        QVERIFY(other.requests().empty());
    }

    // A relative Location on the same origin is followed, and the models list comes from the new
    // path.
    void redirectWithinTheOriginIsFollowed() {
        FakeHttpServer server;
        server.route("GET /v1/models",
                     {308, "Permanent Redirect", QByteArray(), false, "Location: /v2/models\r\n"});
        server.route("GET /v2/models", {200, "OK", "{\"data\": [{\"id\": \"m-2\"}]}"});
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1"), QStringLiteral("sk-secret")));
        QCOMPARE(client.list_models(), QStringList{QStringLiteral("m-2")});
    }

    void redirectWithoutAnAddressIsAnError() {
        FakeHttpServer server;
        // A redirect status without a Location has nothing to follow. It is reported as an HTTP
        // 302 error, even though the body holds a valid chat reply.
        server.route("POST /v1/chat/completions", {302, "Found", chat_reply({{"content", "x"}})});
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1")));
        const QString error = error_of([&] {
            client.chat({{QStringLiteral("user"), QStringLiteral("hi")}});
        });
        QVERIFY2(error.startsWith(QStringLiteral("HTTP 302")), qPrintable(error));
    }

    // A reply far larger than any answer is cut off with a message instead of being taken whole.
    void oversizedReplyIsRefused() {
        FakeHttpServer server;
        // 17 << 20 is 17 MiB of spaces before a valid reply, so the 16 MB limit is passed before
        // any JSON appears.
        server.route("POST /v1/chat/completions",
                     {200, "OK", QByteArray(17 << 20, ' ') + chat_reply({{"content", "x"}})});
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1")));
        const QString error = error_of([&] {
            client.chat({{QStringLiteral("user"), QStringLiteral("hi")}});
        });
        QVERIFY2(error.contains(QStringLiteral("超过 16 MB")), qPrintable(error));
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");  // the whole text, or its start when it ends in "*"

        // Wraps chat_reply so each row reads as a status, reason and message.
        const auto ok = [](const Json &message) { return chat_reply(message); };
        QTest::newRow("content") << 200 << QByteArray("OK") << ok({{"content", "答复"}})
                                 << QStringLiteral("答复") << QString();
        // Empty content falls back to reasoning_content; the next row shows null content does the
        // same.
        QTest::newRow("reasoning fallback")
            << 200 << QByteArray("OK") << ok({{"content", ""}, {"reasoning_content", "推理里的答案"}})
            << QStringLiteral("推理里的答案") << QString();
        QTest::newRow("null content, reasoning")
            << 200 << QByteArray("OK") << ok({{"content", nullptr}, {"reasoning_content", "r"}})
            << QStringLiteral("r") << QString();
        // Both fields empty, or no message at all, give an empty reply and raise no error.
        QTest::newRow("both empty") << 200 << QByteArray("OK")
                                    << ok({{"content", ""}, {"reasoning_content", ""}}) << QString()
                                    << QString();
        QTest::newRow("no message") << 200 << QByteArray("OK")
                                    << QByteArray("{\"choices\": [{\"index\": 0}]}") << QString()
                                    << QString();
        QTest::newRow("empty choices")
            << 200 << QByteArray("OK") << QByteArray("{\"choices\": []}") << QString() << NO_CHOICES;
        QTest::newRow("no choices") << 200 << QByteArray("OK") << QByteArray("{\"error\": \"x\"}")
                                    << QString() << NO_CHOICES;
        QTest::newRow("null choices")
            << 200 << QByteArray("OK") << QByteArray("{\"choices\": null}") << QString() << NO_CHOICES;
        // Structural errors quote the problem and then the raw body after the "| 原始: " marker.
        QTest::newRow("not an object")
            << 200 << QByteArray("OK") << QByteArray("[1, 2]") << QString()
            << QStringLiteral("解析响应失败: reply is not a JSON object | 原始: [1, 2]");
        QTest::newRow("choice not an object")
            << 200 << QByteArray("OK") << QByteArray("{\"choices\": [\"x\"]}") << QString()
            << QStringLiteral("解析响应失败: choices[0] is not an object | 原始: {\"choices\": [\"x\"]}");
        // Malformed JSON and invalid UTF-8 both raise errors beginning "JSONDecodeError: ". The
        // rows check only that prefix, since the rest comes from the parser.
        QTest::newRow("not JSON") << 200 << QByteArray("OK") << QByteArray("<html>busy</html>") << QString()
                                  << QStringLiteral("JSONDecodeError: *");
        QTest::newRow("not UTF-8") << 200 << QByteArray("OK") << QByteArray("{\"choices\": \"\xff\xfe\"}")
                                   << QString() << QStringLiteral("JSONDecodeError: *");
        // Statuses the user can act on say what to check; a gateway's HTML page never shows as markup.
        QTest::newRow("401 empty body")
            << 401 << QByteArray("Unauthorized") << QByteArray() << QString()
            << QStringLiteral("HTTP 401: Unauthorized（提示：请检查 API 密钥是否正确、是否已过期）");
        // A JSON error body is shown verbatim, followed by the hint for 429.
        QTest::newRow("429 JSON body")
            << 429 << QByteArray("Too Many Requests") << QByteArray("{\"error\": \"rate limited\"}")
            << QString()
            << QStringLiteral(
                   "HTTP 429: {\"error\": \"rate "
                   "limited\"}（提示：请求太频繁或额度已用完，请稍后再试或检查账户额度）");
        // An HTML page is reduced to its title, with whitespace collapsed: "500 Internal\n Server
        // Error" becomes "500 Internal Server Error". The style and the h1 are dropped.
        QTest::newRow("500 HTML page")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(
                   "<!DOCTYPE html>\n<html><head><style>body{color:red}</style>\n<title>500 Internal\n "
                   "Server Error</title></head><body><h1>oops</h1></body></html>")
            << QString()
            << QStringLiteral("HTTP 500: 500 Internal Server Error（提示：服务器出错，请稍后再试）");
        // Without a title, the script is dropped and the visible text is used, with whitespace
        // collapsed: "upstream\n\n  down" becomes "upstream down".
        QTest::newRow("502 HTML without a title")
            << 502 << QByteArray("Bad Gateway")
            << QByteArray("<html><script>var x = 1;</script><body><p>upstream\n\n  down</p></body></html>")
            << QString() << QStringLiteral("HTTP 502: upstream down（提示：服务器出错，请稍后再试）");

        // A JSON error body of 1,000 characters, Chinese among them: the text keeps the first 300
        // characters, counted as characters.
        QString message;
        while (message.size() < 1000) {
            message += QStringLiteral("额度不足 quota ");
        }
        // left(998) plus the two closing characters makes exactly 1000 characters. The Chinese
        // characters make the UTF-8 form longer than 1000 bytes, so a cut by bytes would not
        // match.
        const QString error_body =
            QString(QStringLiteral("{\"error\": {\"message\": \"") + message).left(998) +
            QStringLiteral("\"}");
        QCOMPARE(error_body.size(), 1000);
        // Status 400 gets no hint; the text is "HTTP 400: " and the first 300 characters of the
        // body.
        QTest::newRow("400 long body") << 400 << QByteArray("Bad Request") << error_body.toUtf8() << QString()
                                       << QStringLiteral("HTTP 400: ") + error_body.left(300);
    }

    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        QFETCH(QString, reply);
        QFETCH(QString, error);
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {status, reason, body});
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1")));

        QString got;
        const QString raised = error_of([&] {
            got = client.chat({{QStringLiteral("user"), QStringLiteral("q")}});
        });
        // A trailing "*" in the expected text means only the part before it must open the raised
        // text.
        if (error.endsWith(QLatin1Char('*'))) {
            QVERIFY2(raised.startsWith(error.chopped(1)), qPrintable(raised));
        } else {
            QCOMPARE(raised, error);
        }
        // got is assigned only when chat returns, so error rows also check that no reply leaked
        // out.
        QCOMPARE(got, reply);
    }

    // A refused connection is reported with the network-error prefix, not as an HTTP status.
    void unreachableAndSilentServices() {
        const QString refused = error_of([&] {
            LLMClient(config_for(refused_base_url())).chat({{QStringLiteral("user"), QStringLiteral("q")}});
        });
        QVERIFY2(refused.startsWith(QStringLiteral("网络错误: ")), qPrintable(refused));

        FakeHttpServer server;
        // With the fourth field set, this route sends nothing back, so the call can only end
        // through the one-second timeout.
        server.route("POST /v1/chat/completions", {200, "OK", {}, true});
        const QString silent = error_of([&] {
            LLMClient(config_for(server.base_url() + QStringLiteral("/v1"), QString(), 1))
                .chat({{QStringLiteral("user"), QStringLiteral("q")}});
        });
        QCOMPARE(silent, QStringLiteral("ReadTimeout: 等待响应超过 1 秒"));
        // One recorded request shows the timed-out call was not sent again.
        QCOMPARE(server.requests().size(), size_t(1));  // sent once, never retried
    }

    // A server that sends a byte now and then never lets the wait between bytes run out; the time-out
    // still bounds the whole exchange.
    void tricklingReplyMeetsTheWholeDeadline() {
        FakeHttpServer server;
        // 600 spaces plus the reply, one byte every 100 ms, would take over a minute, far beyond
        // the one-second timeout.
        FakeResponse slow{200, "OK", QByteArray(600, ' ') + chat_reply({{"content", "late"}})};
        slow.trickle_ms = 100;  // a minute and more for the whole body
        server.route("POST /v1/chat/completions", slow);
        const QString error = error_of([&] {
            LLMClient(config_for(server.base_url() + QStringLiteral("/v1"), QString(), 1))
                .chat({{QStringLiteral("user"), QStringLiteral("q")}});
        });
        // This text differs from the silent case above. The deadline for the whole exchange fired,
        // not the wait for a first response.
        QCOMPARE(error, QStringLiteral("ReadTimeout: 整个请求超过 1 秒仍未读完回复"));
    }

    // With no instruction, the config's prompt_template is prepended to the text. An empty
    // instruction sends the bare text, and a given one is prepended with no separator. An empty
    // system argument falls back to the config's system_prompt.
    void analyzeTextMessages_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("sent_system");
        QTest::addColumn<QString>("sent_user");
        QTest::newRow("defaults") << false << QString() << QString() << QStringLiteral("cfg-sys")
                                  << QStringLiteral("cfg-tpl\nTEXT");
        QTest::newRow("empty instruction is bare text")
            << true << QString() << QStringLiteral("own-sys") << QStringLiteral("own-sys")
            << QStringLiteral("TEXT");
        QTest::newRow("given instruction") << true << QStringLiteral("说明：") << QString()
                                           << QStringLiteral("cfg-sys") << QStringLiteral("说明：TEXT");
    }

    void analyzeTextMessages() {
        QFETCH(bool, given);
        QFETCH(QString, instruction);
        QFETCH(QString, system);
        QFETCH(QString, sent_system);
        QFETCH(QString, sent_user);
        FakeHttpServer server;
        // No /v1 here, because this config's base URL is the server root.
        server.route("POST /chat/completions", {200, "OK", chat_reply({{"content", "ok"}})});
        LLMConfig config = config_for(server.base_url());
        config.system_prompt = QStringLiteral("cfg-sys");
        config.prompt_template = QStringLiteral("cfg-tpl\n");
        LLMClient client(config);

        // nullopt and an empty instruction differ: only nullopt brings in the template.
        const auto reply = given ? client.analyze_text(QStringLiteral("TEXT"), instruction, system)
                                 : client.analyze_text(QStringLiteral("TEXT"), std::nullopt, system);
        QCOMPARE(reply, QStringLiteral("ok"));
        const Json payload = Json::parse(server.requests().at(0).body.toStdString());
        // The request must hold exactly two messages, the system message first.
        const Json expected = {{{"role", "system"}, {"content", sent_system.toStdString()}},
                               {{"role", "user"}, {"content", sent_user.toStdString()}}};
        QCOMPARE(js(payload["messages"]), js(expected));
    }

    // test_connection first asks for the models list. When data is a list, the message is a count:
    // here four entries, three of them objects, give "3", and no chat is sent. A 404 or a data
    // member that is not a list falls back to one small chat, which reports "chat_ok" or the
    // chat's error text.
    void connectionTest_data() {
        QTest::addColumn<FakeResponse>("models");
        QTest::addColumn<FakeResponse>("chat");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("chats");
        // Empty content still counts as an answer for the probe.
        const FakeResponse chat_ok{200, "OK", chat_reply({{"content", ""}})};
        QTest::newRow("three models") << FakeResponse{200, "OK",
                                                      "{\"data\": [{\"id\": \"a\"}, {\"id\": \"b\"}, "
                                                      "{\"object\": \"model\"}, \"junk\"]}"}
                                      << chat_ok << true << QStringLiteral("3") << 0;
        QTest::newRow("models 404, chat answers")
            << FakeResponse{404, "Not Found", "{}"} << chat_ok << true << QStringLiteral("chat_ok") << 1;
        QTest::newRow("no data list, chat answers")
            << FakeResponse{200, "OK", "{\"data\": {}}"} << chat_ok << true << QStringLiteral("chat_ok") << 1;
        QTest::newRow("both fail") << FakeResponse{404, "Not Found", "{}"}
                                   << FakeResponse{500, "Internal Server Error", "boom"} << false
                                   << QStringLiteral("HTTP 500: boom（提示：服务器出错，请稍后再试）") << 1;
    }

    void connectionTest() {
        QFETCH(FakeResponse, models);
        QFETCH(FakeResponse, chat);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, chats);
        FakeHttpServer server;
        server.route("GET /v1/models", models);
        server.route("POST /v1/chat/completions", chat);
        // The trailing slash is trimmed, so requests still go to /v1/models.
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1/")));

        QCOMPARE(client.test_connection(), std::make_pair(ok, message));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(1 + chats));
        QCOMPARE(requests[0].path, QByteArray("/v1/models"));
        if (chats > 0) {
            // The probe chat sends one "hi" message with temperature 0 and at most 8 tokens.
            const Json payload = Json::parse(requests[1].body.toStdString());
            QCOMPARE(js(payload["messages"]), js(Json::parse("[{\"role\": \"user\", \"content\": \"hi\"}]")));
            QCOMPARE(payload["temperature"].get<double>(), 0.0);
            QCOMPARE(js(payload["max_tokens"]), js(Json(8)));
        }
    }

    // An empty base URL fails before anything is sent.
    void connectionTestWithoutBaseUrl() {
        LLMClient client(LLMConfig(LLMConfigFields{.model = QStringLiteral("m")}));
        QCOMPARE(client.test_connection(), std::make_pair(false, QStringLiteral("Base URL 为空")));
    }

    // Only entries that are objects with a non-empty id are kept, in the order received. A 404 and
    // a refused connection both yield an empty list rather than an error.
    void listModels() {
        FakeHttpServer server;
        server.route("GET /v1/models", {200, "OK",
                                        "{\"data\": [{\"id\": \"b-2\"}, {\"object\": \"model\"}, {\"id\": "
                                        "\"\"}, 7, {\"id\": \"a-1\"}]}"});
        QCOMPARE(LLMClient(config_for(server.base_url() + QStringLiteral("/v1"))).list_models(),
                 (QStringList{QStringLiteral("b-2"), QStringLiteral("a-1")}));
        QVERIFY(
            LLMClient(config_for(server.base_url() + QStringLiteral("/v2"))).list_models().isEmpty());  // 404
        QVERIFY(LLMClient(config_for(refused_base_url())).list_models().isEmpty());
    }

    // A worker thread blocks in chat on a silent route with a 60-second timeout. QTRY_COMPARE
    // polls until the request has arrived, so abort reaches a call in flight. The five-second wait
    // shows that abort, not the timeout, ended it.
    void abortEndsAWaitingCall() {
        FakeHttpServer server;
        server.route("POST /v1/chat/completions", {200, "OK", {}, true});
        LLMClient client(config_for(server.base_url() + QStringLiteral("/v1"), QString(), 60));
        QString error;
        // The unique_ptr destroys the thread object at scope end, after wait has seen it finish.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            error = error_of([&] { client.chat({{QStringLiteral("user"), QStringLiteral("q")}}); });
        }));
        worker->start();
        QTRY_COMPARE(server.requests().size(), size_t(1));
        client.abort();
        QVERIFY(worker->wait(5000));
        QCOMPARE(error, QStringLiteral("请求已取消"));
        // Later calls of an abandoned client do not reach the service.
        QCOMPARE(error_of([&] { client.list_models(); }), QString());
        QCOMPARE(client.test_connection().first, false);
        QCOMPARE(server.requests().size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestLlmClient)
#include "test_llm_client.moc"
