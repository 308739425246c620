#include "core/common/app_paths.h"

#include <QDir>
#include <QSysInfo>

namespace app_paths {

namespace {

QString base_folder() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty()) {
        return appdata;
    }
    if (QSysInfo::productType() == QLatin1String("windows")) {
        return QDir::homePath();
    }
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

QString app_data_dir() {
    const QString dir = QDir(base_folder()).filePath(QLatin1String(APP_DIR_NAME));
    QDir().mkpath(dir);
    return dir;
}

QString app_data_file(const QString &name) {
    return QDir(app_data_dir()).filePath(name);
}

}  // namespace app_paths
