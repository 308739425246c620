#include "core/common/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace version {

namespace {

// The folder that holds the sources; a development run resolves shipped files there.
QString source_base_dir() {
    return QDir::cleanPath(QStringLiteral(QUILLNEST_SOURCE_BASE_DIR) + QStringLiteral("/.."));
}

}  // namespace

BaseLocation detect_base_location(const QString &executable_dir) {
    // An installed copy carries its shipped files with it: the `_internal` folder or the translations
    // folder beside the executable, or the data folder of a Linux install prefix. A build tree has none.
    if (executable_dir.isEmpty()) {
        return {source_base_dir(), false, {}};
    }
    const QDir exe(executable_dir);
    const QString base = QDir::cleanPath(exe.absolutePath());
    const QString share = QDir::cleanPath(exe.filePath(QStringLiteral("../share/quillnest")));
    if (exe.exists(QStringLiteral("_internal")) || exe.exists(QStringLiteral("translations"))) {
        return {base, true, QDir::cleanPath(exe.filePath(QStringLiteral("_internal")))};
    }
    if (QFileInfo(share).isDir()) {
        return {base, true, share};
    }
    return {source_base_dir(), false, {}};
}

const BaseLocation &base_location() {
    static const BaseLocation location = [] {
        const QString exe_dir =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        return detect_base_location(exe_dir);
    }();
    return location;
}

QString BASE_DIR() {
    return base_location().dir;
}

QString resource_path_in(const BaseLocation &base, const QString &relative) {
    const QDir dir(base.dir);
    if (base.installed) {
        const QString internal = QDir(base.internal_dir).filePath(relative);
        if (QFileInfo::exists(internal)) {
            return QDir::cleanPath(internal);
        }
    }
    return QDir::cleanPath(dir.filePath(relative));
}

QString resource_path(const QString &relative) {
    return resource_path_in(base_location(), relative);
}

}  // namespace version
