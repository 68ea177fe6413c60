// Hexadecimal and the hand-off cipher: any cipher text is read or refused, and every text comes
// back from its cipher text.

#include "common/string_cipher.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)tovrin::DecipherText(input, tovrin::CipherPassPhrase);
    const std::string hex = tovrin::ToHexDigits(input);
    FUZZ_CHECK(tovrin::FromHexDigits(hex) == input);
    const auto deciphered = tovrin::DecipherText(
        tovrin::EncipherText(input, tovrin::CipherPassPhrase), tovrin::CipherPassPhrase);
    FUZZ_CHECK(deciphered && deciphered->substr(0, input.size()) == input);
    return 0;
}
