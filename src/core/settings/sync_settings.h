#pragma once

#include <QString>
#include <QStringList>

// The sync identity's keys of the settings file, typed. Each reads or writes the file at the moment of
// the call, as a sync pass needs the state another pass (or the command line) left.
namespace sync_settings {

// `sync_snapshot_digests`: the digests of this device's last own snapshots; entries that are not text
// are left out, a value that is not a list gives none.
QStringList snapshot_digests();
bool set_snapshot_digests(const QStringList &digests);
// Saves a new `device_id` with an empty digest list (the digests belonged to the old id's snapshot).
// The new id, or empty when it could not be saved.
QString renew_device_id();

}  // namespace sync_settings
