/*
 * Reads minisign keys and signatures and checks a message against them. Both kinds of text pass
 * through `unwrap` and `lines_of`, then have their decoded sizes checked before bytes are taken at
 * fixed offsets. `verify` succeeds only if the key id matches and two Ed25519 checks hold: one
 * over the message or its digest, one over the signature with its trusted comment.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/base64.hpp"
#include "common/text.hpp"

namespace corvanthe::minisign {

namespace {

// The views point into `text`, so callers keep the unwrapped string in a local. Blank lines are
// dropped and do not count towards line positions. Just one `\r` is cut from a line's end, because
// other trailing blanks may belong to the signed comment.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file text itself, or the file text that `text` holds in base64.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (text.find('\n') == std::string_view::npos) {
    // Decoded text counts only if it starts like a minisign file. A bare key line is valid base64
    // too, but fails that test and is returned as it is.
    if (auto decoded = base64_decode_strict(text); decoded && decoded->find("untrusted comment:") == 0) return *decoded;
  }
  return std::string(text);
}

// Reads exactly 32 bytes at `key` and 64 at `signature`; callers must have checked the sizes. No
// digest is named because Ed25519 does its own hashing.
bool ed25519_verify(const std::uint8_t* key, std::string_view message, const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  const std::string file = unwrap(text);
  auto lines = lines_of(file);
  if (lines.empty()) return fail("The update signing key is missing.");
  std::string_view line = lines.size() >= 2 && lines[0].starts_with("untrusted comment:") ? lines[1] : lines[0];
  auto raw = base64_decode_strict(trim(line));
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which the copies below split at
  // offsets 2 and 10.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail("The update signing key cannot be read.");
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Status verify(std::string_view message, std::string_view signature, const PublicKey& key) {
  const std::string file = unwrap(signature);
  auto lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
    return fail("The update signature cannot be read.");
  }
  auto sig = base64_decode_strict(trim(lines[1]));
  auto global = base64_decode_strict(trim(lines[3]));
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a
  // bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail("The update signature cannot be read.");
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return fail("The update signature cannot be read.");
  // Compared before any cryptography, so a signature from another key gets its own message instead
  // of a mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(sig->data() + 2))) {
    return fail("The update was not signed with Corvanthe's release key.");
  }
  const auto* signature_bytes = reinterpret_cast<const std::uint8_t*>(sig->data() + 10);

  std::optional<std::string> hashed;
  if (algorithm == "ED") {
    hashed = blake2b512(message);
    if (!hashed) return fail("The update signature cannot be checked.");
  }
  if (!ed25519_verify(key.key.data(), hashed ? std::string_view(*hashed) : message, signature_bytes)) {
    return fail("The update's signature does not match the package.");
  }
  // The trusted comment is signed together with the signature.
  const std::string_view comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The signed bytes are the 64 signature bytes followed by the comment without its `trusted
  // comment: ` label, so changing either one breaks this check.
  std::string signed_comment = sig->substr(10, 64);
  signed_comment.append(comment);
  if (!ed25519_verify(key.key.data(), signed_comment, reinterpret_cast<const std::uint8_t*>(global->data()))) {
    return fail("The update's signature does not match the package.");
  }
  return {};
}

}  // namespace corvanthe::minisign
