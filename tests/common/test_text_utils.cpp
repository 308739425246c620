#include "core/common/json_file.h"
#include "core/common/text_utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTextUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lengthCountsCodePoints_data() {
        QTest::addColumn<QString>("s");
        QTest::addColumn<qsizetype>("len");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("cjk") << QStringLiteral("笔巢") << qsizetype(2);
        QTest::newRow("outside BMP") << QStringLiteral("a😀b𠀀") << qsizetype(4);
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x") << qsizetype(2);
        QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("x") << qsizetype(2);
    }
    void lengthCountsCodePoints() {
        QFETCH(QString, s);
        QFETCH(qsizetype, len);
        QCOMPARE(text::length(s), len);
        QCOMPARE(qsizetype(text::to_u32(s).size()), len);
        QCOMPARE(text::from_u32(text::to_u32(s)), s);
    }

    void leftNeverSplitsAPair() {
        const QString s = QStringLiteral("😀😀x");
        QCOMPARE(text::left(s, 1), QStringLiteral("😀"));
        QCOMPARE(text::left(s, 2), QStringLiteral("😀😀"));
        QCOMPARE(text::left(s, 10), s);
        QCOMPARE(text::left(s, 0), QString());
    }

    void trimUsesUnicodeSpaces() {
        QCOMPARE(text::trimmed(QStringLiteral("\u3000\u00a0 a b\u2029\n\u0085")), QStringLiteral("a b"));
        QCOMPARE(text::trimmed(QStringLiteral("\u200bx\u200b")),
                 QStringLiteral("\u200bx\u200b"));  // zero width stays
        QCOMPARE(text::trimmed(QStringLiteral(" \t ")), QString());
    }

    void oneLineDumpMatchesSnapshotSeparators() {
        json_file::Json j;
        j["b"] = "x, y: z \"q\"";
        j["a"] = json_file::Json::array({1, 2});
        j["c"] = "笔巢";
        QCOMPARE(QString::fromStdString(json_file::dump(j, -1)),
                 QStringLiteral("{\"b\": \"x, y: z \\\"q\\\"\", \"a\": [1, 2], \"c\": \"笔巢\"}"));
        QCOMPARE(QString::fromStdString(json_file::dump(j, 2)).count(QLatin1Char('\n')), 7);
    }

    void atomicWriteReplacesWholeAndReadsBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/file.json"));
        QVERIFY(json_file::write_bytes_atomic(path, QByteArrayLiteral("{\"k\": 1}")));
        QVERIFY(json_file::write_bytes_atomic(path, QByteArrayLiteral("[1]")));
        const auto back = json_file::read(path);
        QVERIFY(back.has_value());
        QVERIFY(back->is_array());
        QVERIFY(json_file::write_bytes_atomic(dir.filePath(QStringLiteral("bad.json")),
                                              QByteArrayLiteral("{no")));
        QVERIFY(!json_file::read(dir.filePath(QStringLiteral("bad.json"))).has_value());
        QVERIFY(!json_file::read(dir.filePath(QStringLiteral("missing.json"))).has_value());
    }
};

QTEST_GUILESS_MAIN(TestTextUtils)
#include "test_text_utils.moc"
