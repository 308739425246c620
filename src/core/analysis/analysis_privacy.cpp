/*
 * Decides what an analysis may send. split_secrets keeps records the sensitive guard passes, in
 * order, and counts the rest. The two address helpers judge and normalise a base URL for the
 * plain-http confirmation.
 */
#include "core/analysis/analysis_privacy.h"

#include "core/common/sensitive.h"

#include <QHostAddress>
#include <QUrl>

namespace analysis_privacy {

SecretSplit split_secrets(const std::vector<analysis_modes::AnalysisRecord> &records) {
    SecretSplit split;
    for (const analysis_modes::AnalysisRecord &record : records) {
        if (sensitive::is_sensitive(record.content)) {
            ++split.with_secret;
        } else {
            split.clean.push_back(record);
        }
    }
    return split;
}

bool is_plain_remote(const QString &base_url) {
    const QUrl url(base_url.trimmed());
    // Only http, in any letter case, can be plain remote; https or any other scheme is false.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty()) {
        return true;  // nothing to show it stays here
    }
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) {
        return false;
    }
    const QHostAddress address(host);
    // A host that does not parse as an IP address counts as remote; a parsed IP is remote unless
    // it is loopback, so private-network IPs count as remote too.
    return address.isNull() || !address.isLoopback();
}

QString origin_of(const QString &base_url) {
    const QUrl url(base_url.trimmed());
    if (url.scheme().isEmpty() || url.host().isEmpty()) {
        return base_url.trimmed();
    }
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    // port() is -1 when none is written, so an address with an explicit default port gives a
    // different origin than one without.
    if (url.port() >= 0) {
        origin += QLatin1Char(':') + QString::number(url.port());
    }
    return origin;
}

}  // namespace analysis_privacy
