#pragma once

#include "core/analysis/builtin_engine.h"
#include "core/analysis/llm_config.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// What the AI analysis reads and writes outside itself: llm_config.json, the built-in engine's stored
// settings, its daily usage file and two settings of the program. analysis_services() gives the program's
// own; tests pass their own.
struct AnalysisServices {
    std::function<LLMConfig(llm_config::Report *)> load_config;
    std::function<bool(const LLMConfig &, llm_config::Report *)> save_config;
    std::function<builtin_engine::StoredSettings()> builtin_settings;
    builtin_engine::UsageCounter usage;
    // The guard against secrets (`capture_block_sensitive`): on, records that hold one stay here; off,
    // the user is asked before they are sent.
    std::function<bool()> block_sensitive = [] { return true; };
    // The plain-http addresses on other computers the user has accepted (origin_of form), and keeping
    // one more; false when it could not be kept.
    std::function<QStringList()> plain_http_accepted = [] { return QStringList(); };
    std::function<bool(const QString &origin)> accept_plain_http = [](const QString &) { return false; };
};

// The program's own: the files in the application-data folder and the settings file.
AnalysisServices analysis_services();

}  // namespace app
