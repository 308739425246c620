#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How the LLM API key is kept at rest. llm_config.json holds one text for the key in its `api_key`
// member; a backend turns the key into that text and back:
// - protected: the key's UTF-8 bytes protected for the current user by the operating system (Windows
//   data protection), as standard Base64; the file holds the protected form;
// - keyring: the key goes to the desktop's Secret Service; the file holds only KEYRING_MARKER;
// - file: no backend took the key, so the file holds it in plain form (written readable by the user
//   alone) and the caller is told.
// A stored text that no backend recognises is taken as a plain key, so older files still load.
// Nothing here ever logs a key.
namespace api_key {

enum class Where {
    Nowhere,    // the key is empty
    Keyring,    // in the desktop's Secret Service
    Protected,  // in the file, protected by the operating system
    File,       // in the file in plain form
};

// What the file holds in place of a key that lives in the keyring; no usable copy of the key.
inline const QString KEYRING_MARKER = QStringLiteral("<kept in the system keyring>");

class Backend {
public:
    virtual ~Backend() = default;
    virtual Where where() const = 0;
    // The text the file keeps for this non-empty key, or none when this backend cannot keep it now.
    virtual std::optional<QString> seal(const QString &key) = 0;
    // The key behind a stored text, or none when the text is not in this backend's form. A backend
    // whose form it is but that cannot answer now sets *unavailable and gives an empty key.
    virtual std::optional<QString> open(const QString &stored, bool *unavailable) = 0;
    // Drops any copy kept outside the file (the user saved an empty key).
    virtual void forget() {}
};

struct Sealed {
    QString stored;
    Where where = Where::Nowhere;
};

struct Opened {
    QString key;
    Where where = Where::Nowhere;
    bool unavailable = false;  // the key lives in a keyring that did not answer
};

// The backends in the order they are tried; the plain file is always the last resort.
class Vault {
public:
    Vault() = default;
    explicit Vault(std::vector<std::shared_ptr<Backend>> backends);

    void prepend(std::shared_ptr<Backend> backend);
    Sealed seal(const QString &key);
    Opened open(const QString &stored);

private:
    std::vector<std::shared_ptr<Backend>> snapshot();

    std::mutex mutex_;
    std::vector<std::shared_ptr<Backend>> backends_;
};

// Protects or unprotects bytes for the current user; none on failure (the form of platform/secret.h).
using Transform = std::function<std::optional<std::string>(const std::string &)>;

// The operating system's per-user protection as a backend (Base64 of the protected bytes).
std::shared_ptr<Backend> make_protected_backend(Transform protect, Transform unprotect);

// The desktop's Secret Service under this service name and entry; none in a build without one.
// A job that has not answered after timeout_ms counts as a keyring that is not there.
std::shared_ptr<Backend> make_keyring_backend(const QString &service, const QString &entry,
                                              int timeout_ms = 20000);

// The vault that LLMConfig::load and save use: the keyring when the build has one. Start-up puts the
// platform's data protection in front of it with use_platform_protection.
Vault &default_vault();
void use_platform_protection(Transform protect, Transform unprotect);

}  // namespace api_key
