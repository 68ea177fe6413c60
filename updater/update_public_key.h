#pragma once

namespace tovrin {

// The Ed25519 public key (64 hexadecimal digits) every update archive's signature must verify
// with; empty when the build was given none. A build setting (TOVRIN_UPDATE_PUBLIC_KEY).
extern const char kUpdatePublicKeyHex[];

}  // namespace tovrin
