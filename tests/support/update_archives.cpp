/*
 * Builds the updater tests' inputs with libzip and OpenSSL. WriteZip writes each entry with either
 * a Unix mode or the DOS attribute a Windows archiver sets. MakeUpdateKey and ReadUpdateKey turn
 * an Ed25519 key into an UpdateKey holding only text: the private PEM and the public key in hex.
 * SignUpdate parses that PEM again and writes the archive's signature beside it as a .sig file.
 * Snapshot reduces a folder to a sorted map of names, permission bits and contents, so a test can
 * compare the folder before and after an install.
 */
#include "update_archives.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

#include <memory>

#include "common/string_cipher.h"
#include "support/test_files.h"
#include "updater/update_signature.h"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

// Deleter for Key, so each key is freed with EVP_PKEY_free on every return path of the helpers
// below.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// The private key goes out as unencrypted PEM into a memory BIO, and the text is copied out before
// BIO_free because data points into the BIO's own buffer. An Ed25519 public key is 32 raw bytes,
// which ToHexDigits turns into the 64 digits UpdateKey holds.
UpdateKey Describe(EVP_PKEY* key) {
    UpdateKey described;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    described.privatePem.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &size);
    described.publicHex = ToHexDigits(std::string_view(reinterpret_cast<char*>(raw), size));
    return described;
}

// Reads the PEM without a password callback; text holding no private key gives a null Key.
Key Load(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

}  // namespace

void WriteZip(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE empties an existing file, so writing the same path again replaces the archive
    // instead of adding to it.
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT returns from WriteZip only; the calling test carries on unless it checks for
    // a fatal failure.
    ASSERT_NE(zip, nullptr);
    for (const auto& entry : entries) {
        const bool folder = S_ISDIR(entry.mode);
        // ZIP_FL_ENC_RAW stores names as the bytes given. zip_source_buffer with 0 neither copies
        // nor frees, so entry.bytes must live until zip_close, which the const reference to
        // entries ensures.
        const zip_int64_t index =
            folder ? zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_RAW)
                   : zip_file_add(zip, entry.name.c_str(),
                                  zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0),
                                  ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(zip);
        if (entry.mode == kNoMode) {
            // As an archiver on Windows writes it: the DOS "archive" attribute, no Unix mode.
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_DOS, 0x20);
        } else {
            // The Unix mode sits in the upper 16 bits, so S_IFREG | 0644 (0100644) becomes
            // 0x81A40000. A link entry keeps its S_IFLNK type, with its target as the bytes.
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(entry.mode) << 16);
        }
    }
    // libzip reads the sources and writes the archive only here, so write errors show up as a
    // nonzero result.
    ASSERT_EQ(zip_close(zip), 0);
}

// Each call makes a fresh Ed25519 pair. Key takes ownership before Describe, so the key is freed
// once its text is taken.
UpdateKey MakeUpdateKey() {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    const Key owned(key);
    return Describe(owned.get());
}

UpdateKey ReadUpdateKey(const fs::path& pem) {
    const Key key = Load(ReadFile(pem));
    EXPECT_NE(key, nullptr) << pem;
    // A key that fails to load fails the expectation and yields an empty UpdateKey, so the test
    // can still go on.
    return key ? Describe(key.get()) : UpdateKey{};
}

void SignUpdate(const UpdateKey& key, const fs::path& archive, const std::string& version,
                const std::string& signedName) {
    // The PEM is parsed on every call, so an UpdateKey carries text only.
    const Key loaded = Load(key.privatePem);
    // The signed text joins the version, the name and the SHA-256 of the archive's current bytes.
    // Renaming or changing the file afterwards, or checking another version, no longer matches.
    const std::string text =
        SignedUpdateText(version, signedName.empty() ? archive.filename().string() : signedName,
                         FileSha256(archive));
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestSign; its
    // signatures are 64 bytes.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, loaded.get());
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    EVP_MD_CTX_free(context);
    // Replaces any earlier .sig of the same archive.
    std::ofstream(archive.string() + ".sig", std::ios::binary)
        .write(reinterpret_cast<const char*>(signature), static_cast<std::streamsize>(length));
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // Values read as permission bits in decimal, a colon and the content, for example "420:old
        // readme" for a 0644 file or "493:<dir>" for a 0755 folder. std::map keeps names sorted,
        // so snapshots compare entry by entry.
        const auto perms = static_cast<int>(entry.symlink_status().permissions());
        // A large file by its digest: programs are compared, and a difference stays readable.
        seen[name] = std::to_string(perms) + ":" +
                     (entry.is_directory()       ? std::string("<dir>")
                      : entry.file_size() > 4096 ? "sha256 " + FileSha256(entry.path())
                                                 : ReadFile(entry.path()));
    }
    return seen;
}

}  // namespace tovrin::test
