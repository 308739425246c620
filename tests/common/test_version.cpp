#include "core/common/version.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionIsThreeNumbers() {
        const QStringList parts = QString::fromLatin1(version::VERSION).split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        for (const QString &p : parts) {
            bool ok = false;
            p.toInt(&ok);
            QVERIFY(ok);
        }
    }

    void installedBuildPrefersInternal_data() {
        QTest::addColumn<bool>("underInternal");
        QTest::addColumn<bool>("besideExe");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only under _internal")
            << true << false << QStringLiteral("_internal/translations/en.json");
        QTest::newRow("only beside the exe") << false << true << QStringLiteral("translations/en.json");
        QTest::newRow("both") << true << true << QStringLiteral("_internal/translations/en.json");
        QTest::newRow("neither") << false << false << QStringLiteral("translations/en.json");
    }
    void installedBuildPrefersInternal() {
        QFETCH(bool, underInternal);
        QFETCH(bool, besideExe);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("_internal")));
        const auto touch = [&](const QString &rel) {
            QVERIFY(root.mkpath(QFileInfo(root.filePath(rel)).path()));
            QFile f(root.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        if (underInternal)
            touch(QStringLiteral("_internal/translations/en.json"));
        if (besideExe)
            touch(QStringLiteral("translations/en.json"));

        const version::BaseLocation base = version::detect_base_location(dir.path());
        QVERIFY(base.installed);
        QCOMPARE(version::resource_path_in(base, QStringLiteral("translations/en.json")),
                 QDir::cleanPath(root.filePath(expected)));
        // A folder resolves by the same rule as a file.
        const QString folder = version::resource_path_in(base, QStringLiteral("translations"));
        QCOMPARE(folder,
                 QDir::cleanPath(root.filePath(underInternal ? QStringLiteral("_internal/translations")
                                                             : QStringLiteral("translations"))));
    }

    void linuxPrefixInstallUsesShareFolder() {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("usr/bin")));
        QVERIFY(root.mkpath(QStringLiteral("usr/share/quillnest/translations")));
        const version::BaseLocation base =
            version::detect_base_location(root.filePath(QStringLiteral("usr/bin")));
        QVERIFY(base.installed);
        QCOMPARE(base.dir, root.filePath(QStringLiteral("usr/bin")));
        QCOMPARE(version::resource_path_in(base, QStringLiteral("translations")),
                 root.filePath(QStringLiteral("usr/share/quillnest/translations")));
        QCOMPARE(version::resource_path_in(base, QStringLiteral("missing.json")),
                 root.filePath(QStringLiteral("usr/bin/missing.json")));
    }

    void buildTreeResolvesInSources() {
        QTemporaryDir dir;  // an empty folder: no _internal, no translations -> development run
        const version::BaseLocation base = version::detect_base_location(dir.path());
        QVERIFY(!base.installed);
        QCOMPARE(base.dir, QDir::cleanPath(QStringLiteral(QUILLNEST_SOURCE_DIR)));
        QCOMPARE(
            version::resource_path_in(base, QStringLiteral("translations/zh.json")),
            QDir::cleanPath(QStringLiteral(QUILLNEST_SOURCE_DIR) + QStringLiteral("/translations/zh.json")));
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"
