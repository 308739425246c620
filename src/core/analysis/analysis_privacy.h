#pragma once

#include "core/analysis/analysis_modes.h"

#include <QString>

#include <vector>

// What an analysis may send away. A record that holds a secret (as the capture guard judges it) stays
// on this computer unless the user says otherwise, and a plain-http address on another host would carry
// the API key and the prompts over the network unencrypted.
namespace analysis_privacy {

// The records of a scope, parted by the secret guard.
struct SecretSplit {
    std::vector<analysis_modes::AnalysisRecord> clean;  // in the given order
    int with_secret = 0;                                // records held back
};
SecretSplit split_secrets(const std::vector<analysis_modes::AnalysisRecord> &records);

// True for an http:// base address whose host is not this computer (localhost, 127.0.0.0/8, ::1).
// https, an empty address and loopback hosts are false.
bool is_plain_remote(const QString &base_url);

// The address as it is compared for a confirmation: scheme, host and port, lower case, with no path
// (an address without a scheme or host as it stands).
QString origin_of(const QString &base_url);

}  // namespace analysis_privacy
