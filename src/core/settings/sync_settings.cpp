/*
 * Reads and writes the sync identity's keys through app_settings at the moment of each call.
 */
#include "core/settings/sync_settings.h"

#include "core/settings/app_settings.h"

namespace sync_settings {

namespace {

constexpr const char *DIGESTS_KEY = "sync_snapshot_digests";

}  // namespace

QStringList snapshot_digests() {
    QStringList out;
    // A missing key gives an empty array, so it reads as no digests.
    const app_settings::Map stored = app_settings::get(DIGESTS_KEY, app_settings::Map::array());
    if (stored.is_array()) {
        for (const app_settings::Map &digest : stored) {
            if (digest.is_string()) {
                out << QString::fromStdString(digest.get<std::string>());
            }
        }
    }
    return out;
}

bool set_snapshot_digests(const QStringList &digests) {
    app_settings::Map list = app_settings::Map::array();
    for (const QString &digest : digests) {
        list.push_back(digest.toStdString());
    }
    // True only when app_settings reports that the value was saved.
    return app_settings::set_value(DIGESTS_KEY, list);
}

QString renew_device_id() {
    const QString id = app_settings::new_device_id();
    // The new id and the emptied digest list go in one save call; a failed save returns empty, and
    // the caller keeps the old id.
    const bool kept = app_settings::save(
        app_settings::Map{{app_settings::key_of(&app_settings::Settings::device_id), id.toStdString()},
                          {DIGESTS_KEY, app_settings::Map::array()}});
    return kept ? id : QString();
}

}  // namespace sync_settings
