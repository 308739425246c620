#include "core/analysis/api_key_store.h"

// A build without a keyring library: the key is kept by the other backends or in the file.
namespace api_key {

std::shared_ptr<Backend> make_keyring_backend(const QString &, const QString &, int) {
    return nullptr;
}

}  // namespace api_key
