#include "app/sync_identity.h"

#include "core/settings/sync_settings.h"

SyncIdentity settings_sync_identity() {
    SyncIdentity identity;
    identity.written_digests = [] { return sync_settings::snapshot_digests(); };
    identity.remember_digests = [](const QStringList &digests) {
        return sync_settings::set_snapshot_digests(digests);
    };
    identity.renew_device_id = [] { return sync_settings::renew_device_id(); };
    return identity;
}
