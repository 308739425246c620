#include "version.h"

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
    // An installed copy carries its shipped files with it: either the `_internal` folder or the
    // translations folder beside the executable. A build tree has neither.
    const QDir exe(executable_dir);
    if (!executable_dir.isEmpty() &&
        (exe.exists(QStringLiteral("_internal")) || exe.exists(QStringLiteral("translations")))) {
        return {QDir::cleanPath(exe.absolutePath()), true};
    }
    return {source_base_dir(), false};
}

const BaseLocation &base_location() {
    static const BaseLocation location = [] {
        const QString exe_dir =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        return detect_base_location(exe_dir);
    }();
    return location;
}

QString BASE_DIR() { return base_location().dir; }

QString resource_path_in(const BaseLocation &base, const QString &relative) {
    const QDir dir(base.dir);
    if (base.installed) {
        const QString internal = dir.filePath(QStringLiteral("_internal/") + relative);
        if (QFileInfo::exists(internal)) {
            return QDir::cleanPath(internal);
        }
    }
    return QDir::cleanPath(dir.filePath(relative));
}

QString resource_path(const QString &relative) { return resource_path_in(base_location(), relative); }

}  // namespace version
