#include "app/analysis_services.h"

#include "core/settings/app_settings.h"

namespace app {

namespace {

// The settings key that keeps the plain-http addresses the user accepted.
const char *const PLAIN_HTTP_KEY = "ai_plain_http_accepted";

QStringList accepted_plain_http() {
    QStringList accepted;
    const app_settings::Map list = app_settings::get(PLAIN_HTTP_KEY, app_settings::Map::array());
    if (list.is_array()) {
        for (const app_settings::Map &entry : list) {
            if (entry.is_string()) {
                accepted << QString::fromStdString(entry.get<std::string>());
            }
        }
    }
    return accepted;
}

}  // namespace

AnalysisServices analysis_services() {
    AnalysisServices services{
        [](llm_config::Report *report) { return LLMConfig::load(report); },
        [](const LLMConfig &config, llm_config::Report *report) { return config.save(report); },
        [] { return builtin_engine::stored_settings(); }, builtin_engine::UsageCounter()};
    services.block_sensitive = [] { return app_settings::block_sensitive(); };
    services.plain_http_accepted = [] { return accepted_plain_http(); };
    services.accept_plain_http = [](const QString &origin) {
        QStringList accepted = accepted_plain_http();
        if (!accepted.contains(origin)) {
            accepted << origin;
        }
        app_settings::Map list = app_settings::Map::array();
        for (const QString &entry : accepted) {
            list.push_back(entry.toStdString());
        }
        return app_settings::set_value(PLAIN_HTTP_KEY, list);
    };
    return services;
}

}  // namespace app
