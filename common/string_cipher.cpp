/*
 * Implements the setup.ini cipher text on OpenSSL. EncipherText writes the length prefix,
 * zero-pads the text to 16-byte blocks, enciphers them through TransformBlocks and hex-encodes the
 * whole. DecipherText hex-decodes, checks the prefix and the block count, and deciphers the rest.
 * Both directions build the key with MakeKey and pick the AES variant with EcbCipher, so they
 * agree only when given the same phrase and KeySize.
 */
#include "string_cipher.h"

#include <openssl/evp.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>

#include "cipher_pass_phrase.h"

namespace tovrin {

const std::string_view CipherPassPhrase = kCipherPassPhrase;

namespace {

// AES block size in bytes; both the padding and the block check use it.
constexpr std::size_t kBlock = 16;
// Bytes of the length prefix that come before the enciphered blocks.
constexpr std::size_t kPrefix = 8;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A KeySize outside the three enumerators asserts, and falls back to 128 bits when assertions are
// off.
const EVP_CIPHER* EcbCipher(KeySize size) {
    switch (size) {
        case KeySize::Bits128:
            return EVP_aes_128_ecb();
        case KeySize::Bits192:
            return EVP_aes_192_ecb();
        case KeySize::Bits256:
            return EVP_aes_256_ecb();
    }
    assert(false && "unknown key size");
    return EVP_aes_128_ecb();
}

// The key is the pass phrase's first bytes, zero-filled to the key length; no derivation.
std::array<unsigned char, 32> MakeKey(std::string_view passPhrase, KeySize size) {
    std::array<unsigned char, 32> key{};
    // Key length in bytes: 128 gives 16 and 256 gives 32, which is why the array holds 32. Phrase
    // bytes past this length are ignored.
    const std::size_t length = static_cast<std::size_t>(size) / 8;
    for (std::size_t i = 0; i < length && i < passPhrase.size(); ++i) {
        key[i] = static_cast<unsigned char>(passPhrase[i]);
    }
    return key;
}

// Runs whole blocks through AES-ECB without OpenSSL's own padding.
std::string TransformBlocks(std::string_view blocks, std::string_view passPhrase, KeySize size,
                            bool encrypt) {
    assert(blocks.size() % kBlock == 0);
    std::string out(blocks.size(), '\0');
    // With no blocks this returns the empty string without creating an OpenSSL context.
    if (blocks.empty()) {
        return out;
    }
    const auto key = MakeKey(passPhrase, size);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    // Padding is off and the input is whole blocks, so the update step alone writes every byte and
    // no final call is needed; the length comparison confirms this.
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EcbCipher(size), nullptr, key.data(), nullptr,
                          encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(blocks.data()),
                         static_cast<int>(blocks.size())) == 1 &&
        static_cast<std::size_t>(written) == blocks.size();
    // OpenSSL fails here only when it runs out of memory.
    if (!ok) {
        throw std::bad_alloc();
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string ToHexDigits(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

std::string FromHexDigits(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes.push_back(static_cast<char>((high << 4) | low));
    }
    return bytes;
}

std::string EncipherText(std::string_view plain, std::string_view passPhrase, KeySize keySize) {
    std::string buffer;
    auto length = static_cast<std::uint64_t>(plain.size());
    // Writes the length least significant byte first: a 20-byte text gives 14 00 00 00 00 00 00
    // 00.
    for (std::size_t i = 0; i < kPrefix; ++i, length >>= 8) {
        buffer.push_back(static_cast<char>(length & 0xFF));
    }
    std::string padded(plain);
    // Rounds up to whole blocks: 20 bytes become 32, 16 stay 16, and the empty text stays empty,
    // so its cipher text is the prefix alone as 16 hex digits.
    padded.resize((plain.size() + kBlock - 1) / kBlock * kBlock, '\0');
    buffer += TransformBlocks(padded, passPhrase, keySize, true);
    return ToHexDigits(buffer);
}

std::optional<std::string> DecipherText(std::string_view cipherText, std::string_view passPhrase,
                                        KeySize keySize) {
    // Decoding stops at the first non-hex character, so only the digits before it go through the
    // checks below.
    const std::string bytes = FromHexDigits(cipherText);
    if (bytes.size() < kPrefix) {
        return std::nullopt;
    }
    // The length prefix is not used to cut the result: callers trim the padding themselves.
    const std::string_view body = std::string_view(bytes).substr(kPrefix);
    if (body.size() % kBlock != 0) {
        return std::nullopt;
    }
    return TransformBlocks(body, passPhrase, keySize, false);
}

}  // namespace tovrin
