/*
 * Keeps the API key through an ordered list of backends, each turning the key into the text stored
 * in the file and back. Vault::seal and Vault::open walk a copy of the list and take the first
 * backend that answers, falling back to the plain key. default_vault holds the process-wide list:
 * the keyring (when the build has one), with platform protection prepended at start-up.
 */
#include "core/analysis/api_key_store.h"

namespace api_key {

namespace {

class ProtectedBackend : public Backend {
public:
    ProtectedBackend(Transform protect, Transform unprotect)
        : protect_(std::move(protect)), unprotect_(std::move(unprotect)) {}

    Where where() const override { return Where::Protected; }

    // A missing transform, a failure or an empty result all decline the key, so the vault tries
    // the next backend.
    std::optional<QString> seal(const QString &key) override {
        if (!protect_) {
            return std::nullopt;
        }
        const std::optional<std::string> sealed = protect_(key.toStdString());
        if (!sealed || sealed->empty()) {
            return std::nullopt;
        }
        return QString::fromLatin1(QByteArray::fromStdString(*sealed).toBase64());
    }

    std::optional<QString> open(const QString &stored, bool *) override {
        if (!unprotect_) {
            return std::nullopt;
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The decoded bytes must re-encode to exactly the stored text, so non-canonical Base64 and
        // the keyring marker are not claimed here. A plain key that does pass still falls through
        // when unprotect fails. This backend never sets *unavailable.
        if (!decoded || decoded.decoded.isEmpty() || stored.toLatin1() != decoded.decoded.toBase64()) {
            return std::nullopt;
        }
        const std::optional<std::string> plain = unprotect_(decoded.decoded.toStdString());
        if (!plain) {
            return std::nullopt;
        }
        return QString::fromStdString(*plain);
    }

private:
    Transform protect_;
    Transform unprotect_;
};

}  // namespace

// Null backends are dropped; a build without a keyring passes one.
Vault::Vault(std::vector<std::shared_ptr<Backend>> backends) {
    for (auto &backend : backends) {
        if (backend) {
            backends_.push_back(std::move(backend));
        }
    }
}

void Vault::prepend(std::shared_ptr<Backend> backend) {
    if (!backend) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    backends_.insert(backends_.begin(), std::move(backend));
}

// A copy is taken under the lock so no backend runs while the mutex is held; a keyring job may
// wait until its time-out.
std::vector<std::shared_ptr<Backend>> Vault::snapshot() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return backends_;
}

Sealed Vault::seal(const QString &key) {
    const auto backends = snapshot();
    // An empty key clears every backend's outside copy and stores nothing.
    if (key.isEmpty()) {
        for (const auto &backend : backends) {
            backend->forget();
        }
        return {QString(), Where::Nowhere};
    }
    for (const auto &backend : backends) {
        if (std::optional<QString> stored = backend->seal(key)) {
            return {*stored, backend->where()};
        }
    }
    // No backend took the key, so the file keeps it plain.
    return {key, Where::File};
}

Opened Vault::open(const QString &stored) {
    if (stored.isEmpty()) {
        return {};
    }
    for (const auto &backend : snapshot()) {
        bool unavailable = false;
        if (std::optional<QString> key = backend->open(stored, &unavailable)) {
            // An unavailable keyring reports Nowhere with its empty key, not Keyring.
            return {*key, unavailable ? Where::Nowhere : backend->where(), unavailable};
        }
    }
    return {stored, Where::File, false};
}

std::shared_ptr<Backend> make_protected_backend(Transform protect, Transform unprotect) {
    return std::make_shared<ProtectedBackend>(std::move(protect), std::move(unprotect));
}

Vault &default_vault() {
    // Built on the first call only; without a keyring library the vault starts empty, so keys go
    // to the file until protection is prepended.
    static Vault vault({make_keyring_backend(QStringLiteral("Quillnest"), QStringLiteral("llm_api_key"))});
    return vault;
}

void use_platform_protection(Transform protect, Transform unprotect) {
    default_vault().prepend(make_protected_backend(std::move(protect), std::move(unprotect)));
}

}  // namespace api_key
