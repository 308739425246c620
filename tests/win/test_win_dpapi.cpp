// The current user's data protection for the stored API key: a round trip, and blobs that must not
// unprotect.
#include "platform/secret.h"
#include "win_test.h"

int main() {
    wintest::section("round trip");
    const std::string key = "sk-test-\xE5\xAF\x86\xE9\x92\xA5-0123456789abcdef";  // with 密钥 in it
    const auto blob = platform::protect_secret(key);
    CHECK(blob.has_value());
    if (blob) {
        CHECK(blob->size() > key.size());
        CHECK(blob->find("sk-test") == std::string::npos);  // not in the clear
        CHECK(platform::unprotect_secret(*blob) == key);
        const auto again = platform::protect_secret(key);
        CHECK(again && *again != *blob);  // salted: two protections differ
        CHECK(again && platform::unprotect_secret(*again) == key);
    }
    const std::string binary("\0\x01\xFF\0", 4);
    const auto binary_blob = platform::protect_secret(binary);
    CHECK(binary_blob && platform::unprotect_secret(*binary_blob) == binary);

    wintest::section("what must not unprotect");
    if (blob) {
        // One bit changed in the encrypted data, and in the signature that closes the blob.
        for (const std::size_t from_end : {std::size_t{40}, std::size_t{1}}) {
            std::string tampered = *blob;
            char &byte = tampered[tampered.size() - from_end];
            byte = static_cast<char>(byte ^ 0x01);
            CHECK(!platform::unprotect_secret(tampered).has_value());
        }
        CHECK(!platform::unprotect_secret(blob->substr(0, blob->size() - 4)).has_value());
    }
    CHECK(!platform::unprotect_secret("").has_value());
    CHECK(!platform::unprotect_secret(key).has_value());  // a key stored in the clear is not a blob

    return wintest::finish("test_win_dpapi");
}
