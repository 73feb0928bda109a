#pragma once
// A verifier of minisign signatures: Ed25519 over the BLAKE2b-512 digest of the file
// ("ED", the current form) or over the file itself ("Ed", the legacy form), with the
// signature's trusted comment checked by its global signature. OpenSSL does the
// cryptography.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A public key as the minisign key file holds it ("untrusted comment: ..." and the base64
// line), or the base64 line alone, or that file text in base64 once more (the form release
// tooling hands out).
Result<PublicKey> parse_public_key(std::string_view text);

// Whether `signature` (the text of a minisign signature file, or that text in base64)
// signs `message` with `key`. The failure is a sentence naming what did not hold.
Status verify(std::string_view message, std::string_view signature, const PublicKey& key);

}  // namespace corvanthe::minisign
