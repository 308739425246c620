// What an analysis may send away: records holding a secret are held back, and plain http is told
// apart from this computer's own services.
#include "../support/secret_corpus.h"
#include "core/analysis/analysis_privacy.h"

#include <QTest>

class TestAnalysisPrivacy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The origin is the lower-cased scheme and host plus any port, with the path dropped.
    // plain_remote is true only for http to a host that is not loopback, so a private LAN address
    // counts as remote and https never does.
    void plainRemoteAddresses_data() {
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<bool>("plain_remote");
        QTest::addColumn<QString>("origin");
        QTest::newRow("https") << QStringLiteral("https://api.example.com/v1") << false
                               << QStringLiteral("https://api.example.com");
        QTest::newRow("http elsewhere") << QStringLiteral("http://models.example.com/v1") << true
                                        << QStringLiteral("http://models.example.com");
        QTest::newRow("http, private address") << QStringLiteral("http://192.168.1.20:11434/v1") << true
                                               << QStringLiteral("http://192.168.1.20:11434");
        QTest::newRow("upper-case scheme and host")
            << QStringLiteral("HTTP://Models.Example.COM:8000") << true
            << QStringLiteral("http://models.example.com:8000");
        // Only the real host counts: a name that starts like a loopback address but ends in
        // another domain is remote.
        QTest::newRow("a loopback-looking name") << QStringLiteral("http://127.0.0.1.example.com/v1") << true
                                                 << QStringLiteral("http://127.0.0.1.example.com");
        QTest::newRow("local preset") << QStringLiteral("http://127.0.0.1:11434/v1") << false
                                      << QStringLiteral("http://127.0.0.1:11434");
        QTest::newRow("loopback range")
            << QStringLiteral("http://127.8.9.10/v1") << false << QStringLiteral("http://127.8.9.10");
        QTest::newRow("localhost") << QStringLiteral("http://localhost:8080/v1") << false
                                   << QStringLiteral("http://localhost:8080");
        // The origin writes an IPv6 host without its brackets.
        QTest::newRow("IPv6 loopback")
            << QStringLiteral("http://[::1]:8080/v1") << false << QStringLiteral("http://::1:8080");
        // An empty address is not remote, and its origin is empty.
        QTest::newRow("empty") << QString() << false << QString();
    }
    void plainRemoteAddresses() {
        QFETCH(QString, base_url);
        QFETCH(bool, plain_remote);
        QFETCH(QString, origin);
        QCOMPARE(analysis_privacy::is_plain_remote(base_url), plain_remote);
        QCOMPARE(analysis_privacy::origin_of(base_url), origin);
    }

    // Every text of the guard's shared table: secrets held back, look-alikes sent, order kept.
    void secretsAreHeldBack() {
        // Every record has the same source and time, so only its text can decide whether it is
        // held back.
        std::vector<analysis_modes::AnalysisRecord> records;
        QStringList expected;
        int secrets = 0;
        for (const corpus::Case &c : corpus::cases()) {
            records.push_back({c.text, QStringLiteral("Cursor"), QStringLiteral("2025-03-07 09:00:00.000")});
            if (c.secret) {
                ++secrets;
            } else {
                expected << c.text;
            }
        }
        // Guards against a table with no secrets or no look-alikes, which would let both
        // comparisons pass trivially.
        QVERIFY(secrets > 0 && !expected.isEmpty());
        // with_secret counts the held-back records; clean keeps the rest in input order.
        const analysis_privacy::SecretSplit split = analysis_privacy::split_secrets(records);
        QCOMPARE(split.with_secret, secrets);
        QStringList kept;
        for (const analysis_modes::AnalysisRecord &record : split.clean) {
            kept << record.content;
        }
        QCOMPARE(kept, expected);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisPrivacy)
#include "test_analysis_privacy.moc"
