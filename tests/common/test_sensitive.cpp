#include "../support/secret_corpus.h"
#include "core/common/json_file.h"
#include "core/common/sensitive.h"

#include <QTemporaryDir>
#include <QTest>

class TestSensitive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The shared table: every secret is held back, every look-alike passes.
    void corpus_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("secret");
        int secrets = 0;
        int lookalikes = 0;
        for (const corpus::Case &c : corpus::cases()) {
            QTest::newRow(c.name) << c.text << c.secret;
            (c.secret ? secrets : lookalikes) += 1;
        }
        QVERIFY(secrets >= 60 && lookalikes >= 60);
    }
    void corpus() {
        QFETCH(QString, text);
        QFETCH(bool, secret);
        QVERIFY2(sensitive::is_sensitive(text) == secret,
                 qPrintable(QStringLiteral("rule: '%1'").arg(sensitive::find_sensitive(text))));
        QCOMPARE(sensitive::is_sensitive_utf8(text.toStdString()), secret);
    }

    // What the label names, where it matters: the first rule in order wins, and a place the check
    // turns down does not hide a later real hit of the same rule.
    void labels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        corpus::Faker f;
        const QString key = QStringLiteral("s") + QStringLiteral("k-") + f.alnum(40);
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("key wins over the password line")
            << QStringLiteral("password: ") + key << QStringLiteral("openai_api_key");
        QTest::newRow("placeholder first, real key later")
            << QStringLiteral("s") + QStringLiteral("k-your-key-here then ") + key
            << QStringLiteral("openai_api_key");
        QTest::newRow("code first, password later")
            << QStringLiteral("password = req.body.password\nPASSWORD=") + f.password()
            << QStringLiteral("password_field");
        QTest::newRow("chinese") << QStringLiteral("密码：") + f.password()
                                 << QStringLiteral("password_field_cn");
        QTest::newRow("card") << corpus::with_luhn(QStringLiteral("4") + f.digits(14))
                              << QStringLiteral("payment_card");
        QTest::newRow("card run inside a longer number")
            << QStringLiteral("9") + corpus::with_luhn(QStringLiteral("4") + f.digits(14)) << QString();
    }
    void labels() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(sensitive::find_sensitive(text), label);
    }
};

QTEST_GUILESS_MAIN(TestSensitive)
#include "test_sensitive.moc"
