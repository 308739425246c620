#pragma once

#include "core/sync/sync.h"

// The sync identity kept in the settings file: the digests of the last own snapshots under
// `sync_snapshot_digests`, and a new `device_id` when another computer turns out to use this one's.
SyncIdentity settings_sync_identity();
