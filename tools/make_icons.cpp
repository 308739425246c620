// Writes the packaged application icons (hicolor sizes) from the same drawing the tray uses.
// Usage: quillnest-make-icons <output folder>; writes <folder>/<n>x<n>/apps/quillnest.png.
#include "ui/app_icon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillnest-make-icons <output folder>\n");
        return 2;
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QDir(args.at(1)).filePath(QStringLiteral("%1x%1/apps").arg(size));
        if (!QDir().mkpath(dir) ||
            !draw_app_icon(size).save(QDir(dir).filePath(QStringLiteral("quillnest.png")))) {
            std::fprintf(stderr, "cannot write icons into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
