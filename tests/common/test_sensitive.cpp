#include "core/common/json_file.h"
#include "core/common/sensitive.h"

#include <QTemporaryDir>
#include <QTest>

class TestSensitive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");  // empty: not sensitive
        const QString openai = QStringLiteral("sk-") + QString(20, QLatin1Char('a'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain prompt")
            << QStringLiteral("Write a haiku about the sea, please, in English.") << QString();
        QTest::newRow("openai key") << QStringLiteral("use ") + openai + QStringLiteral(" now")
                                    << QStringLiteral("openai_api_key");
        QTest::newRow("openai prefix, 15 more")
            << QStringLiteral("sk-") + QString(15, QLatin1Char('a')) << QString();
        QTest::newRow("anthropic key") << QStringLiteral("sk-ant-api03-") + QString(20, QLatin1Char('x'))
                                       << QStringLiteral("anthropic_api_key");
        QTest::newRow("github classic")
            << QStringLiteral("ghp_") + QString(36, QLatin1Char('Z')) << QStringLiteral("github_token");
        QTest::newRow("github other type letter")
            << QStringLiteral("ghx_") + QString(36, QLatin1Char('Z')) << QString();
        QTest::newRow("github fine-grained")
            << QStringLiteral("github_pat_11ABCDEFG0_") + QString(20, QLatin1Char('q'))
            << QStringLiteral("github_token");
        QTest::newRow("slack") << QStringLiteral("xoxb-1234-5678-abc") << QStringLiteral("slack_token");
        QTest::newRow("aws") << QStringLiteral("key AKIAIOSFODNN7EXAMPLE here")
                             << QStringLiteral("aws_access_key");
        QTest::newRow("aws, 17 after the prefix") << QStringLiteral("AKIAIOSFODNN7EXAMPLEX") << QString();
        QTest::newRow("google") << QStringLiteral("AIza") + QString(35, QLatin1Char('k'))
                                << QStringLiteral("google_api_key");
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer abc.def_ghi-jkl0123456789")
                                << QStringLiteral("bearer_token");
        QTest::newRow("bearer in lower case")
            << QStringLiteral("bearer abc.def_ghi-jkl0123456789") << QString();
        QTest::newRow("16 digits") << QStringLiteral("card 4111111111111111 exp")
                                   << QStringLiteral("long_number_id");
        QTest::newRow("15 digits") << QStringLiteral("order 411111111111111") << QString();
        QTest::newRow("16 full-width digits")
            << QStringLiteral("卡号４１１１１１１１１１１１１１１１") << QStringLiteral("long_number_id");
        QTest::newRow("password any case")
            << QStringLiteral("my PassWord: x") << QStringLiteral("password_field");
        QTest::newRow("pwd with equals") << QStringLiteral("pwd=abc") << QStringLiteral("password_field");
        QTest::newRow("password colon then blanks") << QStringLiteral("password:    ") << QString();
        QTest::newRow("word inside another") << QStringLiteral("mypassword: x") << QString();
        QTest::newRow("api key pair") << QStringLiteral("API-Key = 123") << QStringLiteral("api_credential");
        QTest::newRow("client secret")
            << QStringLiteral("client_secret:abc") << QStringLiteral("api_credential");
        QTest::newRow("cn password, latin")
            << QStringLiteral("我的密码：abcd1234") << QStringLiteral("password_field_cn");
        QTest::newRow("cn password, four")
            << QStringLiteral("密钥 = a1b2") << QStringLiteral("password_field_cn");
        QTest::newRow("cn password, three") << QStringLiteral("密钥 = a1b") << QString();
        QTest::newRow("cn password, chinese") << QStringLiteral("密码：就是生日加名字") << QString();
        QTest::newRow("cn password, cjk punctuation") << QStringLiteral("密码：ab，cd") << QString();
        QTest::newRow("pem rsa") << QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIE")
                                 << QStringLiteral("private_key");
        QTest::newRow("pem openssh") << QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----")
                                     << QStringLiteral("private_key");
        QTest::newRow("pem plain") << QStringLiteral("-----BEGIN PRIVATE KEY-----")
                                   << QStringLiteral("private_key");
        QTest::newRow("pem public") << QStringLiteral("-----BEGIN PUBLIC KEY-----") << QString();
        // A letter of any script is a word character: no boundary between 中 and the key.
        QTest::newRow("key right after a chinese character") << QStringLiteral("中") + openai << QString();
        QTest::newRow("key after a chinese comma")
            << QStringLiteral("，") + openai << QStringLiteral("openai_api_key");
        QTest::newRow("first rule wins")
            << QStringLiteral("password: ") + openai << QStringLiteral("openai_api_key");
    }
    void rules() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(sensitive::find_sensitive(text), label);
        QCOMPARE(sensitive::is_sensitive(text), !label.isEmpty());
        QCOMPARE(sensitive::is_sensitive_utf8(text.toStdString()), !label.isEmpty());
    }

    void blockingSettingIsReadFromTheFile_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<bool>("blocking");
        QTest::newRow("no file") << QByteArray() << true;
        QTest::newRow("malformed") << QByteArrayLiteral("{\"capture_block") << true;
        QTest::newRow("key missing") << QByteArrayLiteral("{\"capture_all_apps\": true}") << true;
        QTest::newRow("false") << QByteArrayLiteral("{\"capture_block_sensitive\": false}") << false;
        QTest::newRow("true") << QByteArrayLiteral("{\"capture_block_sensitive\": true}") << true;
        QTest::newRow("text") << QByteArrayLiteral("{\"capture_block_sensitive\": \"no\"}") << true;
    }
    void blockingSettingIsReadFromTheFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, blocking);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app_settings.json"));
        if (!content.isEmpty()) {
            QVERIFY(json_file::write_bytes_atomic(path, content));
        }
        QCOMPARE(sensitive::block_sensitive_enabled(path), blocking);
    }

    void theDefaultFileIsTheApplicationSettings() {
        // The test's APPDATA points into its own sandbox folder.
        QVERIFY(json_file::write_bytes_atomic(
            qEnvironmentVariable("APPDATA") + QStringLiteral("/Quillnest/app_settings.json"),
            QByteArrayLiteral("{\"capture_block_sensitive\": false}")));
        QVERIFY(!sensitive::block_sensitive_enabled());
        QVERIFY(json_file::write_bytes_atomic(
            qEnvironmentVariable("APPDATA") + QStringLiteral("/Quillnest/app_settings.json"),
            QByteArrayLiteral("{}")));
        QVERIFY(sensitive::block_sensitive_enabled());
    }
};

QTEST_GUILESS_MAIN(TestSensitive)
#include "test_sensitive.moc"
