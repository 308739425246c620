// Secrets whose form says what they are once read: PEM private keys (with a body, not the header alone
// that documentation shows), the same Base64-encoded as kubeconfig's client-key-data holds them, and
// "user:password" pairs in Base64 (HTTP Basic, a docker config's "auth").

#include "core/common/sensitive_checks.h"
#include "core/common/sensitive_rule.h"

#include <QByteArray>

namespace sensitive::rules {

namespace {

bool decoded_private_key(QStringView base64) {
    QByteArray bytes = base64.toLatin1();
    bytes.replace("\\n", "");
    const auto decoded = QByteArray::fromBase64Encoding(bytes);
    return decoded && checks::pem_private_key(QString::fromUtf8(*decoded));
}

Check basic_group(int group) {
    return [group](const Match &m) { return checks::basic_credentials(m.capturedView(group)); };
}

}  // namespace

Table encoded() {
    return {
        {QStringLiteral(
             R"(-----BEGIN (?:[A-Z0-9]++ ){0,4}PRIVATE KEY(?: BLOCK)?-----[^\n]{0,2}+(?s:.{0,600}+))"),
         "private_key", [](const Match &m) { return checks::pem_private_key(m.capturedView(0)); },
         "-----begin"},
        {QStringLiteral(R"(PuTTY-User-Key-File-[0-9]+:)"), "private_key", {}, "putty"},
        // "-----BEGIN" in Base64 starts "LS0tLS1CRUdJTi"; the rest of the run is the encoded key.
        {QStringLiteral(R"((?<![A-Za-z0-9+/])LS0tLS1CRUdJTi[A-Za-z0-9+/]{40,}+={0,2})"), "private_key",
         [](const Match &m) { return decoded_private_key(m.capturedView(0)); }, "ls0tls1crudjti"},
        {QStringLiteral(
             R"((?i)authorization["']?[ \t]*[:=][ \t]*["']?basic[ \t]++([A-Za-z0-9+/]{8,}+={0,2}))"),
         "basic_credentials", basic_group(1), "basic"},
        {QStringLiteral(R"(["']auth["'][ \t]*:[ \t]*["']([A-Za-z0-9+/]{8,}+={0,2})["'])"),
         "registry_credentials", basic_group(1), "auth"},
    };
}

}  // namespace sensitive::rules

namespace sensitive::checks {

bool pem_private_key(QStringView text) {
    const qsizetype header_end = text.indexOf(u"-----", 11);
    // A certificate or a public key Base64-encoded the same way (kubeconfig's certificate-authority-data)
    // has a body too: only a header that names a private key counts.
    if (!text.startsWith(u"-----BEGIN") || header_end < 0 ||
        !text.left(header_end).contains(u"PRIVATE KEY")) {
        return false;
    }
    QStringView rest = text.mid(header_end + 5);
    // Blank lines, escaped line ends ("\n" inside JSON) and header fields (Proc-Type:, Comment:).
    qsizetype body = 0;
    qsizetype i = 0;
    while (i < rest.size() && body < 40) {
        const QChar c = rest[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\\' && i + 1 < rest.size() && (rest[i + 1] == u'n' || rest[i + 1] == u'r')) {
            i += 2;
        } else if (c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=') {
            const qsizetype line_end = rest.indexOf(u'\n', i);
            const QStringView line = rest.mid(i, line_end < 0 ? -1 : line_end - i);
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0 && colon < 20 && body == 0) {
                i += line.size();  // a header field
                continue;
            }
            ++body;
            ++i;
        } else {
            break;  // "...", "-----END": no body
        }
    }
    return body >= 40;
}

bool documentation_sample(QStringView value) {
    // The example token on jwt.io, shown in countless tutorials, known by its signature.
    static const QString jwt_io = QStringLiteral("SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
    return value.endsWith(jwt_io);
}

}  // namespace sensitive::checks
