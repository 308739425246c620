#include "core/common/sensitive.h"

#include "core/common/app_paths.h"
#include "core/common/json_file.h"

#include <QRegularExpression>

#include <mutex>
#include <utility>
#include <vector>

namespace sensitive {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString label;
};

struct Rules {
    std::vector<Rule> list;
    std::mutex mutex;  // one matcher at a time: a compiled pattern is shared by every thread
};

Rules &rules() {
    static Rules *const instance = [] {
        const auto options = QRegularExpression::UseUnicodePropertiesOption;
        const std::pair<const char *, const char *> table[] = {
            {R"(\bsk-[A-Za-z0-9]{16,})", "openai_api_key"},
            {R"(\bsk-ant-[A-Za-z0-9_\-]{20,})", "anthropic_api_key"},
            {R"(\bgh[pousr]_[A-Za-z0-9]{16,})", "github_token"},
            {R"(\bgithub_pat_[A-Za-z0-9_]{20,})", "github_token"},
            {R"(\bxox[baprs]-[A-Za-z0-9\-]{10,})", "slack_token"},
            {R"(\bAKIA[A-Z0-9]{16}\b)", "aws_access_key"},
            {R"(\bAIza[A-Za-z0-9_\-]{35,})", "google_api_key"},
            {R"(Bearer\s+[A-Za-z0-9._\-]{20,})", "bearer_token"},
            {R"(\d{16,})", "long_number_id"},
            {R"((?i)\b(?:password|passwd|pwd|passwort)\s*[:=]\s*\S+)", "password_field"},
            {R"((?i)\b(?:api[_\- ]?key|access[_\- ]?token|client[_\- ]?secret|secret[_\- ]?key)\s*[:=]\s*\S+)",
             "api_credential"},
            {"(?:密码|口令|私钥|秘钥|密钥)\\s*[:：=]\\s*[^\\s\\x{4e00}-\\x{9fff}，。；、！？]{4,}",
             "password_field_cn"},
            {R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----)", "private_key"},
        };
        auto *built = new Rules;
        for (const auto &[pattern, label] : table) {
            Rule rule{QRegularExpression(QString::fromUtf8(pattern), options), QString::fromUtf8(label)};
            rule.pattern.optimize();
            built->list.push_back(std::move(rule));
        }
        return built;
    }();
    return *instance;
}

}  // namespace

QString find_sensitive(const QString &text) {
    if (text.isEmpty()) {
        return {};
    }
    Rules &all = rules();
    std::lock_guard lock(all.mutex);
    for (const Rule &rule : all.list) {
        if (rule.pattern.isValid() && rule.pattern.match(text).hasMatch()) {
            return rule.label;
        }
    }
    return {};
}

bool is_sensitive(const QString &text) {
    return !find_sensitive(text).isEmpty();
}

bool is_sensitive_utf8(const std::string &text) {
    return is_sensitive(QString::fromStdString(text));
}

bool block_sensitive_enabled(const QString &settings_file) {
    const std::optional<json_file::Json> settings = json_file::read(settings_file);
    if (!settings || !settings->is_object()) {
        return true;
    }
    const auto it = settings->find("capture_block_sensitive");
    if (it == settings->end()) {
        return true;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return it->get<double>() != 0.0;
    }
    return true;  // a value of another kind is unreadable as a switch: stay safe
}

bool block_sensitive_enabled() {
    return block_sensitive_enabled(app_paths::app_data_file(QStringLiteral("app_settings.json")));
}

}  // namespace sensitive
