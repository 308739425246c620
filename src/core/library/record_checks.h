#pragma once

#include "core/library/sync_record.h"

#include <string_view>

// What a record from outside (another device's snapshot, an import) must be before it may take part in
// a merge, and the form it is stored in. The sync and the import both use these, so a record one of
// them refuses the other refuses too.
namespace record_checks {

// The first and last year a library time may name: before 1970 no clock was set; a later year than the
// last one is a stamp no clock gives (9999 is a common "never").
inline constexpr int FIRST_YEAR = 1970;
inline constexpr int LAST_YEAR = 2999;

// A library time: "yyyy-MM-dd HH:mm:ss" (a "T" may stand for the blank) with an optional fraction of a
// second, naming a real moment between FIRST_YEAR and LAST_YEAR. Empty counts as missing and passes.
bool is_library_time(std::string_view text);

// True when the record can be ordered and counted: an object whose times are missing, null or library
// times, whose character count is missing or between 0 and the longest prompt, and whose uuid is
// not longer than a uuid may be.
bool is_valid(const SyncRecord &record);

// True when storing the record needs clean() first: a text field holds NUL characters or is longer
// than its limit (field_limits.h).
bool needs_cleaning(const SyncRecord &record);

// The record with NUL characters taken out of its texts and each field cut to its limit; tags that are
// too long keep the names that fit. The prompt is never cut (a record whose prompt is too long is
// refused where it is merged).
void clean(SyncRecord &record);

}  // namespace record_checks
