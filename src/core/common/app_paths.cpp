#include "core/common/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace app_paths {

namespace {

QString base_folder() {
    QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty()) {
        return appdata;
    }
    if (QSysInfo::productType() == QLatin1String("windows")) {
        return QDir::homePath();
    }
    QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

QString app_data_dir() {
    QString dir = QDir(base_folder()).filePath(QLatin1String(APP_DIR_NAME));
    make_private_dir(dir);
    return dir;
}

bool make_owner_only(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    const QFileDevice::Permissions owner = owner_only_rights(info.isDir());
    return info.permissions() == owner || QFile::setPermissions(path, owner);
}

QFileDevice::Permissions owner_only_rights(bool folder) {
    // Qt reports the owner's rights twice on Unix, as "owner" and as "this user": both are set.
    QFileDevice::Permissions rights =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (folder) {
        rights |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    }
    return rights;
}

bool make_private_dir(const QString &dir) {
    if (!QDir().mkpath(dir)) {
        return false;
    }
    make_owner_only(dir);
    return true;
}

QString app_data_file(const QString &name) {
    return QDir(app_data_dir()).filePath(name);
}

}  // namespace app_paths
