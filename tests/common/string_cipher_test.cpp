/*
 * Pins the text cipher. Its output is a 16-digit hex length prefix followed by the zero-padded
 * text in 16-byte AES blocks, all as uppercase hex, keyed with the pass phrase cut or zero-filled
 * to the key size. Deciphering returns the padded plain text, or nothing for malformed input. The
 * hex helpers the cipher builds on are pinned as well.
 */
#include "common/string_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

// Reads the vectors with the cipher's own FromHexDigits, so the expected bytes are parsed exactly
// as the cipher parses them.
std::string Bytes(std::string_view hex) {
    return FromHexDigits(hex);
}

// FIPS-197 Appendix C: key 00 01 02 ..., plain text 00112233445566778899AABBCCDDEEFF.
TEST(StringCipher, ReproducesFips197Vectors) {
    struct Case {
        KeySize size;
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {KeySize::Bits128, "000102030405060708090A0B0C0D0E0F", "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {KeySize::Bits192, "000102030405060708090A0B0C0D0E0F1011121314151617",
         "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {KeySize::Bits256, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "8EA2B7CA516745BFEAFC49904B496089"},
    };
    const std::string plain = Bytes("00112233445566778899AABBCCDDEEFF");
    for (const auto& c : cases) {
        // The prefix holds the length 16 as a low byte 0x10 and a high byte 0x00, then zeros. The
        // 16 plain bytes fill one block, so one cipher block follows with no padding.
        const std::string expected = std::string("1000000000000000") + c.cipher;
        EXPECT_EQ(EncipherText(plain, Bytes(c.key), c.size), expected);
        EXPECT_EQ(DecipherText(expected, Bytes(c.key), c.size), plain);
    }
}

TEST(StringCipher, FramesLengthPrefixAndZeroPaddedBlocks) {
    struct Case {
        std::size_t length;
        std::size_t digits;
    };
    // Digits are 16 for the prefix plus 32 per block, and the block count is the length rounded up
    // to 16. So 0 gives 16, 1 to 16 give 48, 17 to 32 give 80, and 300 gives 19 blocks.
    for (const auto& c : {Case{0, 16}, Case{1, 48}, Case{15, 48}, Case{16, 48}, Case{17, 80},
                          Case{32, 80}, Case{300, 16 + 32 * 19}}) {
        const std::string plain(c.length, 'x');
        const std::string cipher = EncipherText(plain, CipherPassPhrase);
        EXPECT_EQ(cipher.size(), c.digits) << c.length;
        EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        const std::string prefix = Bytes(cipher.substr(0, 16));
        EXPECT_EQ(static_cast<unsigned char>(prefix[0]), c.length % 256);
        EXPECT_EQ(static_cast<unsigned char>(prefix[1]), c.length / 256);
        const std::string deciphered = DecipherText(cipher, CipherPassPhrase).value();
        EXPECT_EQ(deciphered.size(), (c.length + 15) / 16 * 16);
        EXPECT_EQ(deciphered.substr(0, c.length), plain);
        EXPECT_EQ(deciphered.find_first_not_of('\0', c.length), std::string::npos);
    }
    EXPECT_EQ(EncipherText("", CipherPassPhrase), "0000000000000000");
    // Enciphering is deterministic: the same text and phrase always give the same digits.
    EXPECT_EQ(EncipherText("same", CipherPassPhrase), EncipherText("same", CipherPassPhrase));
}

TEST(StringCipher, RoundTripsUtf8Text) {
    const std::string title = "微信文章下载 🚀 http://example.com/tovrinupdate/";
    const std::string deciphered =
        DecipherText(EncipherText(title, CipherPassPhrase), CipherPassPhrase).value();
    // The deciphered text carries the zero padding, so only its first title.size() bytes are
    // compared.
    EXPECT_EQ(deciphered.substr(0, title.size()), title);
}

// Decipherment ignores letter case and drops a single trailing odd digit.
TEST(StringCipher, AcceptsLowerCaseAndOddLengthCipherText) {
    const std::string cipher = EncipherText("update.zip", CipherPassPhrase);
    std::string lower = cipher;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto expected = DecipherText(cipher, CipherPassPhrase);
    EXPECT_EQ(DecipherText(lower, CipherPassPhrase), expected);
    EXPECT_EQ(DecipherText(cipher + "7", CipherPassPhrase), expected);
}

// A prefix alone yields empty text, even though it states length 10. Fewer than 16 digits yields
// nothing. With extras of 2, 30 and 31 digits, the odd one is dropped first, and what is left is
// not a whole 32-digit block.
TEST(StringCipher, RejectsMalformedCipherText) {
    const std::string prefix = "0A00000000000000";
    EXPECT_EQ(DecipherText("", CipherPassPhrase), std::nullopt) << "no length prefix";
    EXPECT_EQ(DecipherText(prefix.substr(0, 15), CipherPassPhrase), std::nullopt);
    EXPECT_EQ(DecipherText("12", CipherPassPhrase), std::nullopt);
    EXPECT_EQ(DecipherText(prefix, CipherPassPhrase), "");
    EXPECT_EQ(DecipherText(prefix + "1", CipherPassPhrase), "");
    for (const std::size_t extra : {2, 30, 31}) {
        const std::string partial = prefix + std::string(extra, 'A');
        EXPECT_EQ(DecipherText(partial, CipherPassPhrase), std::nullopt)
            << "not whole blocks: " << partial.size();
    }
}

TEST(StringCipher, KeyIsThePassPhrasePrefixZeroFilled) {
    // Only the first 16 bytes count for a 128-bit key; a shorter phrase is zero-filled.
    EXPECT_EQ(EncipherText("x", "0123456789abcdefIGNORED"), EncipherText("x", "0123456789abcdef"));
    // A short phrase keys exactly like the same phrase followed by explicit zero bytes.
    EXPECT_EQ(EncipherText("x", "abc"), EncipherText("x", std::string("abc\0\0\0", 6)));
    EXPECT_NE(EncipherText("x", "abc"), EncipherText("x", "abd"));
    // Pins the phrase's length, so any change to the shared phrase shows up here.
    EXPECT_EQ(CipherPassPhrase.size(), 21u);
}

// FromHexDigits converts digit pairs until the first non-hex character and drops an unpaired last
// digit, so "41G242" and "414" both give the single byte 0x41.
TEST(StringCipher, HexDigitsStopAtFirstNonDigit) {
    EXPECT_EQ(ToHexDigits(std::string("\x00\x7F\xAB\xFF", 4)), "007FABFF");
    EXPECT_EQ(ToHexDigits(""), "");
    EXPECT_EQ(FromHexDigits("00ffA1"), std::string("\x00\xFF\xA1", 3));
    EXPECT_EQ(FromHexDigits("41G242"), "A");
    EXPECT_EQ(FromHexDigits("414"), "A");
}

}  // namespace
}  // namespace tovrin
