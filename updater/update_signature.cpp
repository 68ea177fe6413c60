/*
 * Checks a detached Ed25519 signature through OpenSSL's EVP interface. FileSha256 hashes the
 * archive in 1 MiB blocks, and SignedUpdateText places that digest beside the version and the
 * archive's file name. VerifyUpdateSignature then checks the signature over exactly those bytes,
 * so changing any of the three fails. OpenSSL objects are freed by unique_ptr deleters on every
 * return.
 */
#include "update_signature.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "common/string_cipher.h"
#include "common/text_helpers.h"

namespace tovrin {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string SignedUpdateText(std::string_view version, std::string_view archiveName,
                             std::string_view sha256Hex) {
    return "Tovrin update\nversion " + std::string(version) + "\narchive " +
           std::string(archiveName) + "\nsha256 " + std::string(sha256Hex) + "\n";
}

std::string FileSha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return {};
    }
    std::vector<char> block(1 << 20);
    // The read that reaches end of file sets failbit, but gcount still holds its bytes, so the
    // last partial block is hashed before the loop stops. Only bad() counts as an error.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.bad() || EVP_DigestUpdate(context.get(), block.data(),
                                         static_cast<std::size_t>(in.gcount())) != 1) {
            return {};
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    // Lower-case hex so the digest matches the form the signed text uses.
    return LowerAscii(ToHexDigits(std::string_view(reinterpret_cast<const char*>(digest), length)));
}

bool VerifyUpdateSignature(const std::filesystem::path& archive, std::string_view signature,
                           std::string_view version, std::string_view publicKeyHex) {
    const std::string key = FromHexDigits(publicKeyHex);
    // The key is decoded before the lengths are tested. Both 64 digits and 32 decoded bytes are
    // needed, so 64 non-hex characters fail. An empty key fails here.
    if (publicKeyHex.size() != 64 || key.size() != 32 || signature.size() != 64) {
        return false;
    }
    const std::string sha256 = FileSha256(archive);
    if (sha256.empty()) {
        return false;
    }
    const std::string text = SignedUpdateText(version, archive.filename().string(), sha256);
    // Ed25519 is one-shot: the init call takes no digest, and EVP_DigestVerify is given the whole
    // text at once.
    std::unique_ptr<EVP_PKEY, KeyFree> publicKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    return publicKey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) == 1;
}

}  // namespace tovrin
