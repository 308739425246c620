// The wrapping rule of the prompt list, measured with a fixed-pitch fake so that no font is involved:
// every code point is 10 pixels wide, except "W", which is 150.

#include "ui/text_wrap.h"

#include <QTest>

namespace {

int fake_advance(const QString &s) {
    int width = 0;
    for (char32_t c : s.toUcs4()) {
        width += c == U'W' ? 150 : 10;
    }
    return width;
}

// Cuts from the right until the text and "…" fit.
QString fake_elide(const QString &s, int width) {
    if (fake_advance(s) <= width) {
        return s;
    }
    QList<uint> chars = s.toUcs4();
    while (
        !chars.isEmpty() &&
        fake_advance(QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), chars.size()) +
                     u'\u2026') > width) {
        chars.removeLast();
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), chars.size()) + u'\u2026';
}

const text_wrap::Measure kMeasure{fake_advance, fake_elide, {}};
// The same widths given per character, as the list's painter measures: lines must come out the same.
const text_wrap::Measure kPerChar{fake_advance, fake_elide,
                                  [](QStringView ch) { return qreal(fake_advance(ch.toString())); }};

}  // namespace

class TestTextWrap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lineLimit");
        QTest::addColumn<QStringList>("lines");

        const auto s = [](const char *text) { return QString::fromUtf8(text); };
        QTest::newRow("empty text: one empty line") << QString() << 100 << 0 << QStringList{QString()};
        QTest::newRow("CR LF as LF") << s("abc\r\ndef") << 100 << 0 << QStringList{s("abc"), s("def")};
        QTest::newRow("lone CR as LF") << s("abc\rdef") << 100 << 0 << QStringList{s("abc"), s("def")};
        QTest::newRow("blank line kept") << s("a\n\nb") << 100 << 0 << QStringList{s("a"), QString(), s("b")};
        QTest::newRow("final LF adds no line") << s("a\n") << 100 << 0 << QStringList{s("a")};
        QTest::newRow("only LF") << s("\n") << 100 << 0 << QStringList{QString()};
        QTest::newRow("exactly the width fits")
            << s("abcdefghij") << 100 << 0 << QStringList{s("abcdefghij")};
        // The last blank (index 7 of 10) lies in the last 40 %: the break falls after it.
        QTest::newRow("break after a late blank")
            << s("abcdefg hij klm") << 100 << 0 << QStringList{s("abcdefg "), s("hij klm")};
        // The blank at index 5 of 10 is too early (below 6): the word is cut where it overflows.
        QTest::newRow("early blank ignored")
            << s("hello world again") << 100 << 0 << QStringList{s("hello worl"), s("d again")};
        QTest::newRow("overflowing blank starts the next line")
            << s("abcdefghij klm") << 100 << 0 << QStringList{s("abcdefghij"), s(" klm")};
        QTest::newRow("Chinese breaks at the overflowing character")
            << s("一二三四五六七八九十一二三四五六七八九十一二三四五") << 100 << 0
            << QStringList{s("一二三四五六七八九十"), s("一二三四五六七八九十"), s("一二三四五")};
        QTest::newRow("a character wider than the column is placed")
            << s("W") << 100 << 0 << QStringList{s("W")};
        QTest::newRow("a wide character goes on its own line")
            << s("aWb") << 100 << 0 << QStringList{s("a"), s("W"), s("b")};
        QTest::newRow("emoji pairs stay whole") << s("😀😀😀") << 20 << 0 << QStringList{s("😀😀"), s("😀")};
        QTest::newRow("line limit ends with an ellipsis")
            << s("a\nb\nc") << 100 << 2 << QStringList{s("a"), s("b \u2026")};
        QTest::newRow("line limit by wrapping") << s("abcdefghijklmnopqrstuvwxyz") << 100 << 2
                                                << QStringList{s("abcdefghij"), s("klmnopqrs\u2026")};
        QTest::newRow("text within the line limit is not marked")
            << s("a\nb") << 100 << 2 << QStringList{s("a"), s("b")};
    }
    void rule() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, lineLimit);
        QFETCH(QStringList, lines);
        QCOMPARE(text_wrap::wrap(text, width, kMeasure, lineLimit), lines);
        QCOMPARE(text_wrap::wrap(text, width, kPerChar, lineLimit), lines);
    }

    // Per-character widths are summed as fractions and only the sum is rounded, as a whole line's
    // advance is: at 10.04 pixels ten characters (100.4) fit a width of 100, at 10.4 only nine do.
    void perCharacterWidthsAreSummed_data() {
        QTest::addColumn<double>("charWidth");
        QTest::addColumn<int>("firstLine");
        QTest::newRow("sum rounds to the width") << 10.04 << 10;
        QTest::newRow("rounding each would hide the excess") << 10.4 << 9;
    }
    void perCharacterWidthsAreSummed() {
        QFETCH(double, charWidth);
        QFETCH(int, firstLine);
        const text_wrap::Measure measure{fake_advance, fake_elide, [=](QStringView) { return charWidth; }};
        QCOMPARE(text_wrap::wrap(QStringLiteral("abcdefghijkl"), 100, measure).first().size(), firstLine);
    }

    // A text over the character limit: only the first characters are wrapped, and the last line says
    // that more was left out.
    void characterLimitClips() {
        const QString text(25000, u'a');
        const QStringList lines = text_wrap::wrap(text, 100, kMeasure);
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(lines.first(), QString(10, u'a'));
        QCOMPARE(lines.last(), QString(QString(9, u'a') + u'\u2026'));
        QVERIFY(fake_advance(lines.last()) <= 100);

        const QStringList exact = text_wrap::wrap(QString(20000, u'a'), 100, kMeasure);
        QCOMPARE(exact.last(), QString(10, u'a'));
    }

    // The limit counts code points: 20000 emoji (40000 UTF-16 units) are all kept.
    void characterLimitCountsCodePoints() {
        QString text;
        for (int i = 0; i < 20000; ++i) {
            text += QString::fromUtf8("😀");
        }
        const QStringList lines = text_wrap::wrap(text, 100, kMeasure);
        QCOMPARE(lines.size(), 2000);
        QVERIFY(!lines.last().endsWith(u'\u2026'));
    }
};

QTEST_APPLESS_MAIN(TestTextWrap)
#include "test_text_wrap.moc"
