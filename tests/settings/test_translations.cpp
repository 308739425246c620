// Checks the two shipped translation tables against each other, against the list of keys with their
// placeholders (tests/data/translation_keys.json) and against the keys that the code looks up.

#include "core/settings/i18n.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

using Table = QMap<QString, QString>;

// Every file these checks read is found through this compile-time source path.
const QString kSourceDir = QStringLiteral(QUILLNEST_SOURCE_DIR);
// Every check loops in this order, so zh problems are listed before en ones.
const QStringList kCodes{QStringLiteral("zh"), QStringLiteral("en")};

// Sets *error and returns an empty object when the file cannot be opened or does not hold an
// object. On success *error is left untouched, so a shared string must be checked after each call.
QJsonObject read_object(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return {};
    }
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": ") + parse_error.errorString();
        return {};
    }
    return doc.object();
}

// The placeholder names of a text, or no value when its braces do not pair up.
std::optional<QSet<QString>> placeholders(QString text) {
    // Doubled braces are dropped first so that escaped braces are never taken as placeholders. For
    // example, "{{a}} {n}" becomes "a {n}", which yields {n}. In "x {n", nothing matches and a
    // brace is left, so the result is empty.
    text.replace(QStringLiteral("{{"), QString()).replace(QStringLiteral("}}"), QString());
    // Matches a brace pair with no brace inside. "{}" matches too and gives the name "".
    static const QRegularExpression field(QStringLiteral("\\{([^{}]*)\\}"));
    QSet<QString> names;
    for (const QRegularExpressionMatch &m : field.globalMatch(text)) {
        names.insert(m.captured(1));
    }
    // Matched fields are removed, so any brace still left has no partner.
    text.replace(field, QString());
    if (text.contains(u'{') || text.contains(u'}')) {
        return std::nullopt;
    }
    return names;
}

// Keys looked up with a literal in the code: tr(...) or t(...) whose whole first argument is a string
// literal, bare or inside QStringLiteral, QLatin1String(View) or QString::fromUtf8. A call qualified
// with :: (QObject::tr), a longer name ending in tr/t (attr) and a key put together from pieces are
// not counted.
QSet<QString> keys_in_code(const QString &code) {
    // clang-format off
    static const QRegularExpression call(QStringLiteral(
        "(?<![\\w:])tr?\\s*\\(\\s*"                                      // tr( or t(, not a::tr( or attr(
        "(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromUtf8)"
        "\\s*\\(\\s*\"([a-z0-9_]+)\"\\s*\\)"                             // QStringLiteral("key")
        "|\"([a-z0-9_]+)\")"                                            // or "key"
        "\\s*[,)]"));                                                   // and nothing more in the argument
    // clang-format on
    QSet<QString> keys;
    // Group 1 holds a key wrapped in one of the listed calls and group 2 a bare literal; exactly
    // one of them matches per call.
    for (const QRegularExpressionMatch &m : call.globalMatch(code)) {
        keys.insert(m.hasCaptured(1) ? m.captured(1) : m.captured(2));
    }
    return keys;
}

// An entry ending in * matches by prefix, so "abc_*" covers "abc_x". Any other entry must equal
// the key.
bool is_rich(const QString &key, const QStringList &rich) {
    for (const QString &entry : rich) {
        if (entry.endsWith(u'*') ? key.startsWith(entry.chopped(1)) : key == entry) {
            return true;
        }
    }
    return false;
}

// The first problem follows the QVERIFY2 message directly, and each later one starts on a new
// indented line.
QString report(const QStringList &problems) {
    return problems.join(QStringLiteral("\n  "));
}

}  // namespace

// All members are filled once in initTestCase and only read by the tests.
class TestTranslations : public QObject {
    Q_OBJECT

    QMap<QString, Table> tables_;           // code -> table
    // Filled from the "keys" object, where each key maps to an array of placeholder names.
    QMap<QString, QSet<QString>> allowed_;  // key -> placeholders it may use
    QStringList rich_;                      // keys (or prefixes ending in *) shown as rich text

private Q_SLOTS:
    // A failure in initTestCase stops the whole run, so no test ever works on half-loaded tables.
    void initTestCase() {
        QString error;
        for (const QString &code : kCodes) {
            const QJsonObject object = read_object(
                kSourceDir + QStringLiteral("/translations/") + code + QStringLiteral(".json"), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            for (auto it = object.begin(); it != object.end(); ++it) {
                // A non-text member fails here, while the runtime loader just skips it (see
                // membersThatAreNotTextsAreSkipped).
                QVERIFY2(it.value().isString(),
                         qPrintable(code + QStringLiteral(": not a text: ") + it.key()));
                tables_[code].insert(it.key(), it.value().toString());
            }
        }
        const QJsonObject list =
            read_object(kSourceDir + QStringLiteral("/tests/data/translation_keys.json"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A missing or non-object "keys" yields an empty object, which the next check rejects.
        const QJsonObject keys = list.value(QStringLiteral("keys")).toObject();
        QVERIFY(!keys.isEmpty());
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            QSet<QString> names;
            // A name that is not a string becomes "" through toString.
            for (const QJsonValue &name : it.value().toArray()) {
                names.insert(name.toString());
            }
            allowed_.insert(it.key(), names);
        }
        for (const QJsonValue &entry : list.value(QStringLiteral("rich_text")).toArray()) {
            rich_.append(entry.toString());
        }
    }

    // Both directions are checked, so a key present in only one file is reported with the file
    // that has it.
    void filesHaveTheSameKeys() {
        const QStringList zh = tables_.value(QStringLiteral("zh")).keys();
        const QStringList en = tables_.value(QStringLiteral("en")).keys();
        QStringList problems;
        for (const QString &key : zh) {
            if (!en.contains(key)) {
                problems.append(QStringLiteral("only in zh: ") + key);
            }
        }
        for (const QString &key : en) {
            if (!zh.contains(key)) {
                problems.append(QStringLiteral("only in en: ") + key);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
    }

    // Every listed key has a text in both languages, and every key of the files is listed (so that
    // its placeholders are known).
    void keysMatchTheList() {
        QStringList problems;
        for (const QString &code : kCodes) {
            const Table &table = tables_.value(code);
            for (auto it = allowed_.cbegin(); it != allowed_.cend(); ++it) {
                // trimmed makes a text of only blanks count as empty. A missing key gives ""
                // through value.
                if (table.value(it.key()).trimmed().isEmpty()) {
                    problems.append(code + QStringLiteral(": missing or empty: ") + it.key());
                }
            }
            for (auto it = table.cbegin(); it != table.cend(); ++it) {
                if (!allowed_.contains(it.key())) {
                    problems.append(code + QStringLiteral(": not in translation_keys.json: ") + it.key());
                }
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
    }

    // A text uses only the placeholders of its key (and {ver}), its braces pair up, and the lookup
    // fills it completely when given exactly those values.
    void placeholdersAreTheListedOnes() {
        QStringList problems;
        for (const QString &code : kCodes) {
            const Table &table = tables_.value(code);
            for (auto it = table.cbegin(); it != table.cend(); ++it) {
                const QString where = code + QStringLiteral(": ") + it.key();
                const std::optional<QSet<QString>> used = placeholders(it.value());
                if (!used) {
                    problems.append(where + QStringLiteral(": unmatched brace"));
                    continue;
                }
                QSet<QString> allowed = allowed_.value(it.key());
                // {ver} is allowed for every key because filling supplies it without an argument.
                allowed.insert(QStringLiteral("ver"));
                for (const QString &name : *used) {
                    if (!allowed.contains(name)) {
                        problems.append(where + QStringLiteral(": placeholder {") + name + u'}');
                    }
                }
                i18n::Args args;
                // Every allowed name gets the value "x". A text that still fails to fill then has
                // a fault of its own, such as an unbalanced brace.
                for (const QString &name : allowed) {
                    args.append(i18n::Arg(name, QStringLiteral("x")));
                }
                if (!i18n::format(it.value(), args)) {
                    problems.append(where + QStringLiteral(": does not fill"));
                }
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
    }

    // Markup shows as literal tags in plain labels, so only rich-text keys may carry it.
    void onlyRichTextsCarryMarkup() {
        // A tag must start with a letter after < or </, so text such as "a < b" or "<3" is not
        // counted as markup.
        static const QRegularExpression tag(QStringLiteral("</?[A-Za-z][^>]*>"));
        QStringList problems;
        for (const QString &code : kCodes) {
            const Table &table = tables_.value(code);
            for (auto it = table.cbegin(); it != table.cend(); ++it) {
                if (!is_rich(it.key(), rich_) && it.value().contains(tag)) {
                    problems.append(code + QStringLiteral(": markup in a plain text: ") + it.key());
                }
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
    }

    // Each row gives a code snippet and the keys the scanner must find in it. Qualified or longer
    // names, computed keys and literals outside [a-z0-9_] must yield nothing.
    void scannerRecognisesTheCallForms_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("keys");  // separated by blanks
        QTest::newRow("t with QStringLiteral") << "i18n.t(QStringLiteral(\"dlg_ok\"))"
                                               << "dlg_ok";
        QTest::newRow("tr with arguments") << "tr(QStringLiteral(\"sel_hint\"), {{\"n\", 3}})"
                                           << "sel_hint";
        QTest::newRow("bare literal through a pointer") << "i18n_->tr(\"status_captured\", {{\"n\", n}})"
                                                        << "status_captured";
        QTest::newRow("spread over lines") << "tr(\n    QStringLiteral( \"help_title\" ))"
                                           << "help_title";
        QTest::newRow("latin1 and utf8") << "t(QLatin1String(\"a_b\")) + t(QString::fromUtf8(\"c2\"))"
                                         << "a_b c2";
        QTest::newRow("QObject::tr is not a lookup") << "QObject::tr(\"ok\")"
                                                     << "";
        QTest::newRow("longer names are not lookups") << "attr(QStringLiteral(\"x\")) + _t(\"y\")"
                                                      << "";
        QTest::newRow("computed key") << "tr(QStringLiteral(\"ai_mode_\") + mode)"
                                      << "";
        QTest::newRow("not a key") << "tr(QStringLiteral(\"Hello world\"))"
                                   << "";
    }
    void scannerRecognisesTheCallForms() {
        QFETCH(QString, code);
        QFETCH(QString, keys);
        // An empty keys column gives an empty set.
        const QStringList expected = keys.split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(keys_in_code(code), QSet<QString>(expected.cbegin(), expected.cend()));
    }

    void keysUsedInCodeAreTranslated() {
        QSet<QString> used;
        // Scans every .cpp and .h file under src, including subfolders.
        QDirIterator files(kSourceDir + QStringLiteral("/src"),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            used.unite(keys_in_code(QString::fromUtf8(file.readAll())));
        }
        // Guards against a scan that finds nothing, for example a wrong folder or a broken
        // pattern, which would let the check pass with no keys.
        QVERIFY2(used.contains(QStringLiteral("dlg_ok")), "the scan found none of the button captions");
        QStringList problems;
        for (const QString &key : used) {
            for (const QString &code : kCodes) {
                if (!tables_.value(code).contains(key)) {
                    problems.append(code + QStringLiteral(": used in the code but missing: ") + key);
                }
            }
        }
        // Sorted because the iteration order of the QSet is not fixed, so the report reads the
        // same on every run.
        problems.sort();
        QVERIFY2(problems.isEmpty(), qPrintable(report(problems)));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
