#pragma once
// Message digests (OpenSSL): SHA-256 in lower-case hexadecimal, whole or piece by piece.
#include <memory>
#include <string>
#include <string_view>

namespace corvanthe {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces (a streamed download, a file read in
// blocks). `hex()` ends the digest; the hasher is spent after it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal of raw bytes.
std::string to_hex(std::string_view bytes);

}  // namespace corvanthe
