#pragma once
// A fresh Ed25519 key pair in minisign's formats, made by the test (OpenSSL), and the
// signatures minisign would write with it.
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/base64.hpp"

namespace corvanthe::testing {

class MinisignSigner {
 public:
  explicit MinisignSigner(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  // The key file's text: "untrusted comment: ..." and the base64 of "Ed", key id, key.
  std::string public_key_file() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    std::string blob = "Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw), length);
    return "untrusted comment: minisign public key\n" + base64_encode(blob) + "\n";
  }
  // The form release tooling hands out: the key file's text in base64.
  std::string public_key_base64() const { return base64_encode(public_key_file()); }

  // The signature file's text; `prehash` signs the BLAKE2b-512 digest ("ED"), else the
  // message itself ("Ed").
  std::string signature_file(std::string_view message, bool prehash = true,
                             std::string trusted = "timestamp:1767225600\tfile:Corvanthe.AppImage") const {
    std::string signed_bytes(message);
    if (prehash) {
      unsigned char digest[64];
      unsigned int length = 0;
      EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr);
      signed_bytes.assign(reinterpret_cast<char*>(digest), length);
    }
    const std::string signature = sign(signed_bytes);
    const std::string global = sign(signature + trusted);
    return "untrusted comment: signature from minisign secret key\n" +
           base64_encode((prehash ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " + trusted + "\n" +
           base64_encode(global) + "\n";
  }
  std::string signature_base64(std::string_view message) const { return base64_encode(signature_file(message)); }

 private:
  std::string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    unsigned char out[64];
    std::size_t length = sizeof out;
    EVP_DigestSign(ctx.get(), out, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<char*>(out), length);
  }

  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::string key_id_;
  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace corvanthe::testing
