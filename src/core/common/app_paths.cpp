#include "core/common/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <utility>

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
    // Only the rights of others are taken away; the owner's stay as they are, so a folder or file the
    // user made read-only (0500, 0400) keeps its mode.
    const QFileDevice::Permissions now = QFile::permissions(path);
    const QFileDevice::Permissions mine = owner_only_rights(info.isDir());
    QFileDevice::Permissions kept =
        now & mine & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // Qt reports the owner's rights twice on Unix, as "owner" and as "this user": both are given.
    const std::pair<QFileDevice::Permission, QFileDevice::Permission> twins[] = {
        {QFileDevice::ReadOwner, QFileDevice::ReadUser},
        {QFileDevice::WriteOwner, QFileDevice::WriteUser},
        {QFileDevice::ExeOwner, QFileDevice::ExeUser}};
    for (const auto &[owner, user] : twins) {
        if (kept.testFlag(owner)) {
            kept |= user;
        }
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (now & others) == 0 || QFile::setPermissions(path, kept);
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
