#pragma once

// The cipher text that carries the update hand-off values from Tovrin to Pellmoor through
// setup.ini: an 8-byte little-endian length, then the text enciphered with AES in ECB mode,
// zero-padded to whole blocks, all written as upper-case hexadecimal digits.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The phrase both programs use; fixed at build time (TOVRIN_CIPHER_PASS_PHRASE).
extern const std::string_view CipherPassPhrase;

enum class KeySize { Bits128 = 128, Bits192 = 192, Bits256 = 256 };

std::string EncipherText(std::string_view plain, std::string_view passPhrase,
                         KeySize keySize = KeySize::Bits128);

// The plain text followed by the zero padding of its last block; callers trim it. Nothing for
// malformed cipher text: too short to hold its length prefix, or its enciphered part not a whole
// number of blocks.
std::optional<std::string> DecipherText(std::string_view cipherText, std::string_view passPhrase,
                                        KeySize keySize = KeySize::Bits128);

std::string ToHexDigits(std::string_view bytes);

// Decoding stops at the first character that is not a hexadecimal digit; an odd last digit is
// ignored.
std::string FromHexDigits(std::string_view hex);

}  // namespace tovrin
