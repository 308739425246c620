// Keys and tokens that carry their vendor's published prefix. One row a format: the prefix, the body's
// alphabet and length as the vendor documents them, and the check on the body (group 1). A body that is
// a mask or a placeholder ("sk-your-key-here", "ghp_xxxx…") fails the check and is let through.

#include "core/common/sensitive_checks.h"
#include "core/common/sensitive_rule.h"

#include <QStringList>

namespace sensitive::rules {

namespace {

// The end of a key of fixed length: no further character of its alphabet.
#define END "(?![A-Za-z0-9_\\-])"

struct Row {
    const char *label;
    const char *pattern;  // after KEY_START; group 1 is the random body
    bool needs_digit;
    const char *needles;
};

// Prefixes are written as the vendors publish them; bodies as long as the shortest real key.
const Row ROWS[] = {
    {"anthropic_api_key", R"(sk-ant-([A-Za-z0-9_\-]{20,}+))", false, "sk-ant"},
    {"openai_api_key", R"(sk-([A-Za-z0-9_\-]{16,}+))", false, "sk-"},
    {"stripe_key", R"((?:sk|rk)_(?:live|test)_([A-Za-z0-9]{16,}+))", false, "sk_|rk_"},
    {"stripe_key", R"(whsec_([A-Za-z0-9+/]{24,}+))", false, "whsec"},
    {"github_token", R"(gh[pousr]_([A-Za-z0-9]{20,}+))", false, "gh"},
    {"github_token", R"(github_pat_([A-Za-z0-9_]{22,}+))", false, "github_pat"},
    {"gitlab_token", R"(gl(?:pat|dt|rt|ptt|cbt|soat)-([A-Za-z0-9_\-]{20,}+))", false, "gl"},
    {"huggingface_token", R"(hf_([A-Za-z0-9]{30,}+))", false, "hf_"},
    {"slack_token", R"(xox[abposre]-([A-Za-z0-9\-]{10,}+))", true, "xox"},
    {"sendgrid_key", R"(SG\.[A-Za-z0-9_\-]{16,}+\.([A-Za-z0-9_\-]{16,}+))", false, "sg."},
    {"google_api_key", R"(AIza([A-Za-z0-9_\-]{35}+))", false, "aiza"},
    {"aws_access_key", R"((?:AKIA|ASIA|ABIA|ACCA)([A-Z0-9]{16})(?![A-Za-z0-9]))", false,
     "akia|asia|abia|acca"},
    {"alibaba_access_key", R"(LTAI([A-Za-z0-9]{12,28})(?![A-Za-z0-9]))", false, "ltai"},
    {"tencent_secret_id", R"(AKID([A-Za-z0-9]{13,40})(?![A-Za-z0-9]))", false, "akid"},
    {"npm_token", R"(npm_([A-Za-z0-9]{36}))" END, false, "npm_"},
    {"pypi_token", R"(pypi-AgEIcHlwaS5vcmc([A-Za-z0-9_\-]{50,}+))", false, "pypi-ageichlwas5vcmc"},
    {"dockerhub_token", R"(dckr_(?:pat|oat)_([A-Za-z0-9_\-]{27,}+))", false, "dckr_"},
    {"vault_token", R"(hv[sbr]\.([A-Za-z0-9_\-]{24,}+))", false, "hvs.|hvb.|hvr."},
    {"grafana_token", R"(glsa_([A-Za-z0-9]{32})_[0-9a-f]{8})" END, false, "glsa_"},
    {"grafana_token", R"(glc_([A-Za-z0-9+/]{32,}+={0,2}))", false, "glc_"},
    {"databricks_token", R"(dapi([0-9a-f]{32})(?:-[0-9])?)" END, false, "dapi"},
    {"shopify_token", R"(shp(?:at|ca|pa|ss)_([0-9a-fA-F]{32}))" END, false, "shp"},
    {"groq_api_key", R"(gsk_([A-Za-z0-9]{52}))" END, false, "gsk_"},
    {"atlassian_token", R"(ATATT3([A-Za-z0-9_\-=]{100,}+))", false, "atatt3"},
    {"mailgun_key", R"(key-([0-9a-f]{32}))" END, false, "key-"},
    {"digitalocean_token", R"(do[opr]_v1_([0-9a-f]{64}))" END, false, "_v1_"},
    {"linear_api_key", R"(lin_api_([A-Za-z0-9]{40}))" END, false, "lin_api"},
    {"notion_token", R"((?:secret_|ntn_)([A-Za-z0-9]{40,50}))" END, false, "secret_|ntn_"},
    {"postman_api_key", R"(PMAK-([0-9a-f]{24}-[0-9a-f]{34}))" END, false, "pmak-"},
    {"supabase_token", R"(sbp_([0-9a-f]{40}))" END, false, "sbp_"},
    {"replicate_token", R"(r8_([A-Za-z0-9]{37}))" END, false, "r8_"},
    {"perplexity_api_key", R"(pplx-([A-Za-z0-9]{48}))" END, false, "pplx-"},
    {"xai_api_key", R"(xai-([A-Za-z0-9]{70,}+))", false, "xai-"},
    {"newrelic_key", R"(NRAK-([A-Z0-9]{27}))" END, false, "nrak-"},
    {"pulumi_token", R"(pul-([0-9a-f]{40}))" END, false, "pul-"},
    {"twilio_api_key", R"(SK([0-9a-f]{32}))" END, true, "sk"},
};

#undef END

}  // namespace

Table prefixed() {
    Table table;
    const QString start = QString::fromLatin1(KEY_START);
    for (const Row &row : ROWS) {
        table.push_back({start + QString::fromLatin1(row.pattern), row.label,
                         random_group(1, row.needs_digit), row.needles});
    }
    table.push_back(
        {QStringLiteral(R"(hooks\.slack\.com/services/[A-Za-z0-9_]++/[A-Za-z0-9_]++/([A-Za-z0-9_]{12,}+))"),
         "webhook_url", random_group(1), "hooks.slack"});
    table.push_back({QStringLiteral(R"((?:discord(?:app)?\.com/api/webhooks/[0-9]++/|open\.(?:feishu\.cn|)"
                                    R"(larksuite\.com)/open-apis/bot/v2/hook/|/cgi-bin/webhook/send\?key=))"
                                    R"(([A-Za-z0-9_\-]{20,}+))"),
                     "webhook_url", random_group(1), "webhooks|/hook/|webhook/send"});
    table.push_back(
        {QStringLiteral(R"((?<![A-Za-z0-9_])[0-9]{8,10}+:(AA[A-Za-z0-9_\-]{33})(?![A-Za-z0-9_\-]))"),
         "telegram_bot_token", random_group(1), ":aa"});
    table.push_back({QStringLiteral(R"((?<![A-Za-z0-9])[0-9a-f]{32}\.([A-Za-z0-9]{16})(?![A-Za-z0-9.]))"),
                     "zhipu_api_key", random_group(1), "."});
    table.push_back(
        {QStringLiteral(
             R"((?<![A-Za-z0-9_\-])eyJ[A-Za-z0-9_\-]{8,}+\.eyJ[A-Za-z0-9_\-]{8,}+\.([A-Za-z0-9_\-]{16,}+))"),
         "jwt", [](const Match &m) { return !checks::documentation_sample(m.capturedView(1)); }, "eyj"});
    table.push_back(
        {QString::fromLatin1(KEY_START) + QStringLiteral(R"([Bb]earer[ \t]++([A-Za-z0-9._~+/\-]{16,}+))"),
         "bearer_token", random_group(1, true), "bearer"});
    // Authorization: token …, Authorization: Bot …, authorization = "…"
    table.push_back(
        {QStringLiteral(R"((?i)authorization["']?[ \t]*[:=][ \t]*["']?(?:(?:token|bot|apikey|key|)"
                        R"(sso-key|bearer)[ \t]++)?([A-Za-z0-9._~+/=\-]{16,}+))"),
         "bearer_token", random_group(1, true), "authorization"});
    return table;
}

}  // namespace sensitive::rules
