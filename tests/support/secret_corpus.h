#pragma once

// The table of texts the secret guard must hold back (secrets) and let through (look-alikes), shared
// by the guard's own test, the command line's and the sync filter's. Every key, password and number is
// made up here at run time from a fixed pseudo-random sequence: no real credential, and nothing in this
// file that a secret scanner would take for one.

#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace corpus {

struct Case {
    const char *name;
    QString text;
    bool secret;
};

// Deterministic fake characters: the same text on every run.
class Faker {
public:
    QString chars(int n, const char *alphabet) {
        const QString set = QString::fromLatin1(alphabet);
        QString out;
        for (int i = 0; i < n; ++i) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            out += set[int((state_ >> 33) % std::uint64_t(set.size()))];
        }
        return out;
    }
    QString alnum(int n) { return chars(n, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"); }
    QString url_safe(int n) {
        return chars(n, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789-_");
    }
    QString upper(int n) { return chars(n, "ABCDEFGHJKLMNPQRSTUVWXYZ234567"); }
    QString hex(int n) { return chars(n, "0123456789abcdef"); }
    QString digits(int n) { return chars(n, "0123456789"); }
    QString base64(int n) {
        return chars(n, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    }
    // A password as people make them: letters, digits and a sign.
    QString password() { return alnum(5) + chars(1, "!#%^*") + digits(3) + alnum(3); }

private:
    std::uint64_t state_ = 0x5eed1234abcdULL;
};

// The Luhn check digit that completes `body`.
inline QString with_luhn(const QString &body) {
    int sum = 0;
    for (int i = 0; i < body.size(); ++i) {
        int d = body[body.size() - 1 - i].digitValue();
        if (i % 2 == 0) {
            d *= 2;
            if (d > 9) {
                d -= 9;
            }
        }
        sum += d;
    }
    return body + QString::number((10 - sum % 10) % 10);
}

// `digits` cut into groups of the given sizes, joined by `sep`.
inline QString grouped(const QString &digits, std::initializer_list<int> sizes, const QString &sep) {
    QStringList parts;
    int at = 0;
    for (const int size : sizes) {
        parts << digits.mid(at, size);
        at += size;
    }
    return parts.join(sep);
}

// A resident identity number with its ISO 7064 MOD 11-2 check character.
inline QString resident_id(const QString &first17) {
    static const int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        sum += first17[i].digitValue() * weights[i];
    }
    return first17 + QStringLiteral("10X98765432")[sum % 11];
}

// The same digits in full width (U+FF10..U+FF19), as some Chinese input methods type them.
inline QString full_width(const QString &ascii) {
    QString out;
    for (const QChar c : ascii) {
        out += c.isDigit() ? QChar(0xFF10 + c.digitValue()) : c;
    }
    return out;
}

inline QString pem(const char *kind) {
    const QString dashes = QStringLiteral("-----");
    return dashes + QStringLiteral("BEGIN ") + QString::fromLatin1(kind) + dashes;
}

// Base64 of a text, as kubeconfig and docker configuration files hold keys and passwords.
inline QString base64_of(const QString &text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The forms people paste from configuration files, shells, other languages and sentences.
inline std::vector<Case> more_forms(Faker &f) {
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    const QString weak = s("hunter") + f.digits(1);
    const QString pin = f.digits(6);
    const QString pw = f.password();
    const QString key = f.alnum(32);
    const QString dashes = s("-----");
    const QString rsa_key = pem("RSA PRIVATE KEY") + s("\nMIIE") + f.base64(64) + s("\n") + f.base64(64) +
                            s("\n") + dashes + s("END RSA PRIVATE KEY") + dashes;
    return {
        // ---- a blank where a colon would stand ------------------------------------------------
        {"cn password blank", s("密码 ") + pw, true},
        {"cn pass phrase blank", s("口令 ") + pin + s("，记得改"), true},
        {"cn withdrawal pin", s("取款密码 ") + pin, true},
        {"weak password blank colon", s("the admin Password : ") + weak, true},
        {"netrc line", s("machine api.example.org\n  login deploy\n  password ") + pw, true},
        {"netrc one line", s("machine git.example.org login me password ") + pw, true},
        {"pgpass line", s("db.internal:5432:orders:app:") + pw, true},
        {"password option blank", s("./deploy.sh --password ") + pw + s(" --env prod"), true},
        {"api key option", s("tool --api-key ") + key + s(" --region eu"), true},
        {"docker login -p", s("docker login -u ci -p ") + pw + s(" registry.example.org"), true},
        {"curl -u user:token", s("curl -u admin:") + key + s(" https://ci.example.org/api/json"), true},
        {"password then words", s("For the demo the login is demo / password ") + pin, true},
        // ---- passwords in prose ---------------------------------------------------------------
        {"changed password to", s("I changed my password to ") + weak + s(" yesterday"), true},
        {"password for the db is", s("the password for the DB is ") + pw + s(", write the JDBC url"), true},
        {"token for staging is", s("the token for staging is ") + key, true},
        {"cn wifi password changed", s("我的 wifi 密码改成了 ") + pw, true},
        {"cn key replaced", s("我把密钥换成了") + key + s("，还是报错"), true},
        // ---- assignments in other languages ---------------------------------------------------
        {"php define", s("<?php\ndefine('DB_PASSWORD', '") + pw + s("');\ndefine('DB_HOST', 'localhost');"),
         true},
        {"go struct literal", s("cfg := Config{\n\tHost:     \"db\",\n\tPassword: \"") + pw + s("\",\n}"),
         true},
        {"java properties with blanks",
         s("spring.datasource.username = app\nspring.datasource.password = ") + weak, true},
        {"toml", s("[database]\nuser = \"app\"\npassword = \"") + pw + s("\""), true},
        {"ini bare", s("[client]\nuser=root\npassword = ") + weak, true},
        {"xml attribute", s("<datasource user=\"sa\" password=\"") + pw + s("\"/>"), true},
        {"xml element", s("<server>\n  <id>nexus</id>\n  <password>") + pw + s("</password>\n</server>"),
         true},
        {"dotnet app setting", s("<add key=\"SmtpPassword\" value=\"") + pw + s("\" />"), true},
        {"terraform", s("resource \"aws_db_instance\" \"db\" {\n  password = \"") + pw + s("\"\n}"), true},
        // ---- key names beyond the usual ones --------------------------------------------------
        {"azure account key",
         s("DefaultEndpointsProtocol=https;AccountName=files;AccountKey=") + f.base64(86) +
             s("==;EndpointSuffix=core.windows.net"),
         true},
        {"qianfan sk", s("export QIANFAN_AK=") + f.alnum(24) + s("\nexport QIANFAN_SK=") + key, true},
        {"aliyun ak", s("ALIYUN_AK=") + f.alnum(24), true},
        {"access key secret", s("ALIBABA_CLOUD_ACCESS_KEY_SECRET=") + f.alnum(30), true},
        {"session cookie", s("Cookie: theme=dark; csrftoken=") + key + s("; sessionid=") + f.hex(32), true},
        {"docker auths",
         s("{\n  \"auths\": {\n    \"registry.example.org\": {\n      \"auth\": \"") +
             base64_of(s("ci:") + pw) + s("\"\n    }\n  }\n}"),
         true},
        {"csrf token hump", s("headers[\"X-CSRFToken\"] = \"") + key + s("\""), true},
        // ---- published prefixes ---------------------------------------------------------------
        {"alibaba key id as argument",
         s("client = AcsClient(\"LT") + s("AI") + f.alnum(20) + s("\", secret, \"cn-hangzhou\")"), true},
        {"tencent secret id as argument", s("Credential(\"AK") + s("ID") + f.alnum(32) + s("\", sk)"), true},
        {"npm token", s("//registry.npmjs.org/:_authToken=np") + s("m_") + f.alnum(36), true},
        {"pypi token", s("pypi") + s("-AgEIcHlwaS5vcmc") + f.url_safe(70), true},
        {"docker hub token", s("echo dck") + s("r_pat_") + f.url_safe(27) + s(" | docker login"), true},
        {"vault token", s("hv") + s("s.") + f.alnum(24), true},
        {"grafana service token", s("gl") + s("sa_") + f.alnum(32) + s("_") + f.hex(8), true},
        {"databricks token", s("da") + s("pi") + f.hex(32), true},
        {"shopify token", s("sh") + s("pat_") + f.hex(32), true},
        {"groq key", s("gs") + s("k_") + f.alnum(52), true},
        {"atlassian token", s("AT") + s("ATT3xFfGF0") + f.url_safe(170) + s("=") + f.hex(8), true},
        {"mailgun key", s("api: ke") + s("y-") + f.hex(32), true},
        {"authorization token scheme", s("Authorization: token ") + f.alnum(40), true},
        // ---- encoded keys ---------------------------------------------------------------------
        {"kubeconfig client key",
         s("users:\n- name: admin\n  user:\n    client-certificate-data: ") + f.base64(80) +
             s("\n    client-key-data: ") + base64_of(rsa_key),
         true},
        {"base64 private key alone", s("key = \"") + base64_of(rsa_key) + s("\""), true},
        {"private key with escaped line ends",
         s("{\"private_key\": \"") + pem("PRIVATE KEY") + s("\\nMIIE") + f.base64(60) + s("\\n\"}"), true},
        // ---- values cut short -----------------------------------------------------------------
        {"cn password with ampersands", s("密码：") + f.alnum(2) + s("&&") + f.alnum(6), true},
        {"password with semicolon", s("password: ") + f.alnum(3) + s(";") + f.alnum(7), true},

        // ---- look-alikes: markup and templates ------------------------------------------------
        {"html label", s("<label>Password:</label>\n<input type=\"password\" name=\"pw\"/>"), false},
        {"html table header", s("<tr><th>密码：</th><td><input type=\"password\"/></td></tr>"), false},
        {"html line break", s("Username:<br/><input name=\"u\"/>Password:<br/><input type=\"password\"/>"),
         false},
        {"jsx translation", s("<Field label={t('password')} name=\"password\" type=\"password\" />"), false},
        {"css selector", s(".login input[type=\"password\"] { border: 1px solid #ccc; }"), false},
        {"i18n table",
         s("{ \"login.password\": \"Password\", \"login.token\": \"Token\", \"login.forgot\": \"Forgot "
           "password?\" }"),
         false},
        // ---- look-alikes: paths, dates, field names, summaries --------------------------------
        {"password file path", s("environment:\n  password: /run/secrets/db_password"), false},
        {"env output", s("$ env\nHOME=/home/dev\nPWD=/home/dev/project\nSHELL=/bin/bash"), false},
        {"token date", s("token: 2024-06-30 expires, how do I refresh it?"), false},
        {"token timestamp", s("\"token\": \"2024-06-30T12:00:00Z\""), false},
        {"page token field", s("the response has nextPageToken: \"cursor7abc9def\", how do I page?"), false},
        {"test summary", s("Tests: Pass: 1532, Fail: 3, Skipped: 12"), false},
        {"password stdin", s("docker login -u ci --password-stdin < ~/.docker/pass.txt"), false},
        {"option with variable", s("./deploy.sh --password \"$DEPLOY_PASSWORD\" --token ${TOKEN}"), false},
        {"pgpass question", s("what goes in ~/.pgpass? hostname:port:database:username:password"), false},
        {"curl user only", s("curl -u admin https://ci.example.org/api/json"), false},
        {"maven settings variable", s("<password>${env.NEXUS_PASSWORD}</password>"), false},
        {"php define other name", s("define('DB_NAME', 'wordpress');\ndefine('WP_DEBUG', true);"), false},
        {"terraform variable", s("password = var.db_password\nusername = \"admin\""), false},
        {"password prose words", s("I changed my password to something much stronger"), false},
        {"token prose number", s("The access token is valid for 3600 seconds"), false},
        {"cn password blank rule", s("密码 至少8位，包含字母和数字"), false},
        {"cn ak sk question", s("用 AK/SK 鉴权和 token 鉴权有什么区别？"), false},
        {"cookie without session", s("Cookie: theme=dark; lang=zh-CN; _ga=GA1.2.123456789.1700000000"),
         false},
        // ---- look-alikes: documentation samples and bare markers ------------------------------
        {"pem header without body",
         pem("RSA PRIVATE KEY") + s("\n...\n") + dashes + s("END RSA PRIVATE KEY") + dashes +
             s("\nwhat is this file format?"),
         false},
        {"aws documentation pair",
         s("aws_access_key_id = AK") +
             s("IAIOSFODNN7EXAMPLE\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/") +
             s("bPxRfiCYEXAMPLEKEY"),
         false},
        {"jwt io sample",
         s("why is ey") +
             s("JhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9l") +
             s("IiwiaWF0IjoxNTE2MjM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c valid?"),
         false},
    };
}

inline std::vector<Case> cases() {
    Faker f;
    const auto s = [](const char *latin1) { return QString::fromUtf8(latin1); };
    // Prefixes written in two pieces, so no key pattern matches this file.
    const QString sk = s("s") + s("k-");
    const QString gh = s("g") + s("h");
    const QString visa = with_luhn(s("4") + f.digits(14));
    const QString mastercard = with_luhn(s("5") + s("3") + f.digits(13));
    const QString amex = with_luhn(s("37") + f.digits(12));
    const QString unionpay = with_luhn(s("62") + f.digits(16));
    const QString jwt =
        s("ey") + s("J") + f.url_safe(30) + s(".ey") + s("J") + f.url_safe(60) + s(".") + f.url_safe(43);
    const QString basic = QString::fromLatin1((s("deploy:") + f.password()).toUtf8().toBase64());
    const QString cn_id = resident_id(s("11010519") + s("880817") + f.digits(3));
    QString cn_id_x;
    for (int n = 0; n < 100 && !cn_id_x.endsWith(u'X'); ++n) {  // one whose check character is X
        cn_id_x = resident_id(s("44030619") + s("920229") + QString::number(100 + n));
    }
    QString bad_id = cn_id;
    bad_id[17] = bad_id[17] == u'1' ? u'2' : u'1';
    QString bad_card = visa;
    bad_card[15] = QChar(u'0' + (visa[15].digitValue() + 1) % 10);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash("quillnest", QCryptographicHash::Sha256).toHex());

    std::vector<Case> c = {
        // ---- secrets: keys of today's services -------------------------------------------------
        {"openai legacy key", s("use ") + sk + f.alnum(48) + s(" for the test"), true},
        {"openai project key", sk + s("proj-") + f.url_safe(74) + s("T3") + f.url_safe(20), true},
        {"openai service account key", s("OPENAI key: ") + sk + s("svcacct-") + f.url_safe(64), true},
        {"anthropic key", sk + s("ant-api03-") + f.url_safe(93) + s("AA"), true},
        {"anthropic admin key", s("admin ") + sk + s("ant-admin01-") + f.url_safe(80), true},
        {"key right after chinese", s("我的密钥") + sk + f.alnum(40) + s("，帮我看看为什么报错"), true},
        {"key after chinese colon", s("用这个 key：") + sk + s("proj-") + f.url_safe(48), true},
        {"stripe live secret", s("stripe.api_key = '") + s("sk_") + s("live_") + f.alnum(40) + s("'"), true},
        {"stripe restricted key", s("r") + s("k_live_") + f.alnum(50), true},
        {"stripe webhook secret", s("endpoint secret whsec") + s("_") + f.alnum(32), true},
        {"gitlab token", s("git clone with gl") + s("pat-") + f.url_safe(20), true},
        {"hugging face token", s("huggingface-cli login --token h") + s("f_") + f.alnum(34), true},
        {"slack bot token", s("xo") + s("xb-") + f.digits(12) + s("-") + f.digits(13) + s("-") + f.alnum(24),
         true},
        {"slack user token", s("xo") + s("xp-") + f.digits(11) + s("-") + f.digits(12) + s("-") + f.hex(32),
         true},
        {"slack webhook",
         s("POST to https://hooks.slack") + s(".com/services/T") + f.upper(8) + s("/B") + f.upper(10) +
             s("/") + f.alnum(24),
         true},
        {"feishu webhook",
         s("飞书机器人 https://open.feishu") + s(".cn/open-apis/bot/v2/hook/") + f.hex(8) + s("-") +
             f.hex(4) + s("-") + f.hex(4) + s("-") + f.hex(12),
         true},
        {"discord webhook",
         s("https://discord") + s(".com/api/webhooks/") + f.digits(18) + s("/") + f.url_safe(68), true},
        {"sendgrid key", s("S") + s("G.") + f.url_safe(22) + s(".") + f.url_safe(43), true},
        {"telegram bot token", s("bot token ") + f.digits(10) + s(":AA") + f.url_safe(33), true},
        {"google api key", s("AI") + s("za") + s("Sy") + f.url_safe(33), true},
        {"aws key pair",
         s("aws_access_key_id = AK") + s("IA") + f.upper(16) + s("\naws_secret_access_key = ") + f.base64(40),
         true},
        {"aws secret alone", s("AWS_SECRET_ACCESS_KEY=") + f.base64(40), true},
        {"github classic token", gh + s("p_") + f.alnum(36), true},
        {"github oauth token", s("token ") + gh + s("o_") + f.alnum(36), true},
        {"github fine-grained token", s("git") + s("hub_pat_11") + f.upper(20) + s("_") + f.alnum(59), true},
        {"zhipu id.secret key", s("智谱的 key 是 ") + f.hex(32) + s(".") + f.alnum(16), true},
        {"jwt", s("token=") + jwt, true},
        {"jwt in chinese", s("这个 JWT ") + jwt + s(" 过期了吗"), true},
        {"bearer header",
         s("curl -H \"Authorization: Bearer ") + f.alnum(40) + s("\" https://api.example.org"), true},
        {"basic auth header", s("Authorization: Basic ") + basic, true},
        // ---- secrets: assignments, connection strings and commands ----------------------------
        {"env db password", s("DB_PASSWORD=") + f.password(), true},
        {"env password", s("PASSWORD=") + f.password(), true},
        {"env secret key", s("SECRET_KEY=") + f.alnum(50), true},
        {"client secret yaml", s("oauth:\n  client_id: app\n  client_secret: ") + f.alnum(32), true},
        {"access token with blanks", s("access token = ") + f.alnum(40), true},
        {"json password", s("{\"user\": \"admin\", \"password\": \"") + f.password() + s("\"}"), true},
        {"json api key", s("{\"api_key\": \"") + f.alnum(32) + s("\"}"), true},
        {"yaml password", s("spring:\n  datasource:\n    password: ") + f.password(), true},
        {"properties password", s("spring.datasource.password=") + f.password(), true},
        {"header api key", s("headers = {\"X-API-Key\": \"") + f.alnum(32) + s("\"}"), true},
        {"python client call", s("client = Client(api_key=\"") + f.alnum(40) + s("\")"), true},
        {"cli password flag", s("docker login --username me --password=") + f.password(), true},
        {"camel case password", s("const dbPassword = \"") + f.password() + s("\";"), true},
        {"passphrase", s("passphrase: ") + f.password(), true},
        {"postgres url", s("DATABASE_URL=postgres://app:") + f.password() + s("@db.internal:5432/main"),
         true},
        {"mongodb srv url", s("连不上 mongodb+srv://admin:") + f.alnum(16) + s("@cluster0.example.net/db"),
         true},
        {"git url with password", s("https://deploy:") + f.alnum(20) + s("@git.example.org/team/repo.git"),
         true},
        {"ado connection string",
         s("Server=tcp:db.example.org;Database=shop;User Id=sa;Password=") + f.password() +
             s(";Encrypt=True;"),
         true},
        {"mysql -p", s("mysql -h 10.0.0.5 -u root -p") + f.password() + s(" shop"), true},
        {"sshpass", s("sshpass -p '") + f.password() + s("' ssh deploy@host"), true},
        {"redis-cli -a", s("redis-cli -h cache -a ") + f.password() + s(" ping"), true},
        // ---- values that look like code, names after an underscore, forms over several lines -----
        {"laravel app key", s("$ cat .env\nAPP_KEY=base64:") + f.base64(43) + s("=\nLOG_LEVEL=debug"), true},
        {"quoted dotted password",
         s("environment:\n  MYSQL_ROOT_PASSWORD: \"maple.river") + f.digits(2) + s("\"\n  TZ: UTC"), true},
        {"redis dotted password", s("redis-cli -h cache.lan -a amber.tiger") + f.digits(2) + s(" info"),
         true},
        {"curl user continued",
         s("curl -s https://ci.example.org/api \\\n  -u builder:") + f.alnum(32) +
             s(" \\\n  -H 'Accept: application/json'"),
         true},
        {"netrc letters only", s("# ~/.netrc\nmachine files.example.org\nlogin backup\npassword hQmTrKwPaZx"),
         true},
        {"cn blank scrambled letters", s("口令 hQmTrKwPaZx"), true},
        {"cn set to with le", s("路由器管理密码设置成了Orchid") + f.digits(4) + s("?，怎么改回去"), true},
        {"php salt with signs",
         s("define( 'LOGGED_IN_KEY', '") +
             f.chars(64, "ABCDEFGHJKabcdefghjk0123456789!@#$%^&*()[]{}<>~;|.,") + s("' );"),
         true},
        {"ini value starting with a sign", s("[db]\nuser=sa\npassword=#") + f.alnum(12), true},
        {"terraform variable default",
         s("variable \"api_token\" {\n  type    = string\n  default = \"") + f.password() + s("\"\n}"), true},
        {"options without equals",
         s("rclone config create r2 s3 access_key_id ") + f.upper(20) + s(" secret_access_key ") +
             f.base64(40),
         true},
        {"lower case sk", s("qianfan_sk = \"") + f.alnum(32) + s("\""), true},
        {"quoted value starting with a sign",
         s("variables:\n  REGISTRY_PASSWORD: \"*") + f.alnum(14) + s("\""), true},
        {"prose value starting with a sign", s("the guest wifi password is now !") + f.alnum(12) + s("."),
         true},
        {"httpie auth", s("http -a ci:") + f.password() + s(" GET https://repo.example.org/api/status"),
         true},
        {"pin in a sentence", s("My card PIN is ") + f.digits(4) + s(", should I change it?"), true},
        {"aws configure blank",
         s("aws configure set aws_secret_access_key ") + f.base64(40) + s(" --profile prod"), true},
        {"kubeconfig certificate data",
         s("clusters:\n- cluster:\n    certificate-authority-data: ") +
             base64_of(pem("CERTIFICATE") + s("\nMIID") + f.base64(120) + s("\n-----END CERTIFICATE-----")) +
             s("\n    server: https://k8s.example.org"),
         false},
        {"element form label", s("<el-form-item label=\"密码：\" prop=\"password\">"), false},
        {"vue bound attributes",
         s("<a-form-item :label=\"$t('login.password')\" name=\"password\" :rules=\"[{ required: true, "
           "message: '请输入密码' }]\">"),
         false},
        {"powershell asks for the key", s("$env:OPENAI_API_KEY = Read-Host -AsSecureString 'API key'"),
         false},
        {"uuid after a token option", s("revoke access_token 550e8400-e29b-41d4-a716-446655440000 now"),
         false},
        {"jwt io sample after a label",
         s("jwt.io 上的示例 token：ey") +
             s("JhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9l") +
             s("IiwiaWF0IjoxNTE2MjM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"),
         false},
        {"go test result",
         s("=== RUN   TestLogin/wrong_password\n--- PASS: TestLogin/wrong_password (0.00s)"), false},
        {"rust test path", s("running 3 tests\ntest token::parse_expired ... FAILED"), false},
        {"cn length rule", s("写一个正则：密码6-20位，必须包含字母和数字"), false},
        {"pin a version", s("pin requests to 2.31.0 and the PIN is not needed here"), false},
        {"product name after cn password", s("密码 PostgreSQL 里怎么加密存储？"), false},
        // ---- secrets: private keys ------------------------------------------------------------
        {"rsa private key", pem("RSA PRIVATE KEY") + s("\nMIIE") + f.base64(60), true},
        {"openssh private key", s("key:\n") + pem("OPENSSH PRIVATE KEY") + s("\nb3Bl") + f.base64(60), true},
        {"pkcs8 private key", pem("PRIVATE KEY") + s("\nMIIE") + f.base64(60), true},
        {"encrypted private key", pem("ENCRYPTED PRIVATE KEY") + s("\nMIIF") + f.base64(60), true},
        {"ec private key", pem("EC PRIVATE KEY") + s("\nMHcC") + f.base64(40), true},
        {"pgp private key", pem("PGP PRIVATE KEY BLOCK") + s("\n\nlQdG") + f.base64(60), true},
        // ---- secrets: card and identity numbers -----------------------------------------------
        {"visa with blanks", s("card ") + grouped(visa, {4, 4, 4, 4}, s(" ")) + s(" exp 09/28"), true},
        {"mastercard with dashes", grouped(mastercard, {4, 4, 4, 4}, s("-")), true},
        {"amex 15 digits", s("Amex ") + grouped(amex, {4, 6, 5}, s(" ")), true},
        {"unionpay 19 digits", s("卡号") + unionpay + s("，请帮我查余额"), true},
        {"card in full-width digits", s("卡号") + full_width(visa), true},
        {"resident id", s("身份证号") + cn_id, true},
        {"resident id ending in x", s("身份证：") + cn_id_x, true},
        // ---- secrets: Chinese -----------------------------------------------------------------
        {"cn password colon", s("我的密码：") + f.password(), true},
        {"cn password is", s("数据库密码是") + f.password() + s("，帮我写连接代码"), true},
        {"cn key equals", s("密钥=") + f.alnum(24), true},
        {"cn token", s("令牌: ") + f.alnum(32), true},
        {"cn pass phrase", s("口令：") + f.password(), true},
        {"pwd full-width colon", s("PWD：") + f.password(), true},

        // ---- look-alikes: code about credentials ----------------------------------------------
        {"password from request", s("password = req.body.password"), false},
        {"password none", s("def login(user, password=None):"), false},
        {"password label", s("layout.addWidget(QLabel(\"Password:\"))"), false},
        {"password comparison", s("if (password == confirmPassword) { submit(); }"), false},
        {"sql placeholder", s("SELECT id FROM users WHERE name = ? AND pwd = ?"), false},
        {"member from argument", s("self.api_key = api_key"), false},
        {"password from env", s("const password = process.env.DB_PASSWORD;"), false},
        {"api key from environ", s("api_key = os.environ[\"OPENAI_API_KEY\"]"), false},
        {"type annotation", s("class Login(BaseModel):\n    username: str\n    password: str"), false},
        {"typescript field", s("interface User { name: string; password: string; }"), false},
        {"tokenizer call", s("token = tokenizer.encode(text)"), false},
        {"max tokens", s("max_tokens: 4096, temperature: 0.7"), false},
        {"special token", s("{\"token\": \"<|endoftext|>\"}"), false},
        {"password hash", s("password_hash = bcrypt.hashpw(pw, bcrypt.gensalt())"), false},
        {"password constant", s("PASSWORD_MIN_LENGTH = 8"), false},
        {"getter", s("String p = user.getPassword();"), false},
        {"html input", s("<input type=\"password\" name=\"password\" placeholder=\"Password\">"), false},
        {"empty json password", s("{\"password\": \"\"}"), false},
        {"secret from config", s("export default { secret: process.env.SECRET }"), false},
        {"variable from input", s("password: userInput,"), false},
        {"mysql prompt for password", s("mysql -u root -p shop < dump.sql"), false},
        // ---- look-alikes: placeholders ---------------------------------------------------------
        {"key placeholder words", sk + s("your-api-key-here"), false},
        {"key placeholder xs", sk + s("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), false},
        {"env placeholder", s("OPENAI_API_KEY=<your key>"), false},
        {"template placeholder", s("password: ${DB_PASSWORD}"), false},
        {"masked password", s("Password: ********"), false},
        {"docs access key", s("AK") + s("IAIOSFODNN7EXAMPLE"), false},
        {"token of xs", gh + s("p_") + s("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), false},
        {"bearer placeholder", s("Authorization: Bearer <token>"), false},
        {"bearer variable", s("Authorization: Bearer ${ACCESS_TOKEN}"), false},
        {"url with placeholder password", s("postgres://user:password@localhost:5432/mydb"), false},
        {"url with template password", s("mongodb+srv://<username>:<password>@cluster0.mongodb.net/"), false},
        // ---- look-alikes: questions and prose -------------------------------------------------
        {"where is the api key", s("The API key: where do I find it?"), false},
        {"token lifetime", s("Access token: how long should it live?"), false},
        {"menu path", s("Settings > Security > Access token: generate a new one and copy it"), false},
        {"prose secret", s("The secret: consistency beats intensity, every single day"), false},
        {"hashing question", s("Explain how password hashing with bcrypt works and why salts matter"), false},
        {"rotate key question", s("How do I rotate an AWS access key without downtime?"), false},
        {"branch name", s("git checkout -b fix/password-reset-token-expiry"), false},
        {"bypass flag", s("bypass: true"), false},
        {"scikit-learn", s("pip install scikit-learn; people call it sk-learn sometimes"), false},
        {"cn password rule", s("密码：至少8位，包含大小写字母和数字"), false},
        {"cn forgot password", s("忘记密码怎么办？"), false},
        {"cn password meaning", s("密码是什么意思？和口令有什么区别"), false},
        {"cn key question", s("密钥：在哪里可以找到？"), false},
        {"cn username", s("用户名：zhangsan，帮我写一个登录页面"), false},
        {"cn id format", s("身份证号格式是18位，最后一位可能是X，怎么校验？"), false},
        {"cn sms code", s("今天的验证码发到手机了吗？"), false},
        // ---- look-alikes: long numbers and identifiers ----------------------------------------
        {"two to the 64", s("2^64 = 18446744073709551616"), false},
        {"int64 max", s("INT64_MAX is 9223372036854775807"), false},
        {"nanosecond timestamp", s("ts_ns=1734355200123456789"), false},
        {"order number", s("订单号 202512161234567890 还没发货"), false},
        {"failed luhn", s("test card ") + grouped(bad_card, {4, 4, 4, 4}, s(" ")), false},
        {"luhn without a network", with_luhn(s("1") + f.digits(14)), false},
        {"phone number", s("call +86 138 0013 8000 tomorrow"), false},
        {"id with a wrong check", s("身份证号") + bad_id, false},
        {"id with no such date", resident_id(s("11010519") + s("901345") + s("123")), false},
        {"hex digest", s("sha256: ") + digest, false},
        {"commit hash", s("git show ") + digest.left(40), false},
        {"uuid", s("request id 550e8400-e29b-41d4-a716-446655440000 failed"), false},
        {"jwt header only", s("ey") + s("JhbGciOiJIUzI1NiJ9 is the header"), false},
        {"version string", s("upgrade from v1.2.3-beta.4 to 2.0.0-rc.1"), false},
        {"public key", pem("PUBLIC KEY") + s("\nMIIBIjAN"), false},
        {"certificate", pem("CERTIFICATE") + s("\nMIIDdzCC"), false},
        {"hf function", s("from huggingface_hub import hf_hub_download"), false},
        {"image data", s("data:image/png;base64,iVBORw0KGgo") + f.base64(400), false},
        {"port url", s("open https://example.com:8080/path?q=1"), false},
    };
    const std::vector<Case> forms = more_forms(f);
    c.insert(c.end(), forms.begin(), forms.end());
    return c;
}

}  // namespace corpus
