#pragma once
// The state of the CurseForge client: the public key service's key, cached for every command.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/guarded.hpp"
#include "http/http_client.hpp"

namespace corvanthe {

// The public CurseForge key service's key, with the monotonic time it was fetched.
struct CachedServiceKey {
  std::string key;
  std::chrono::steady_clock::time_point fetched_at;
};

// Shared by every command that reaches CurseForge. The lock is held while a new key is
// fetched, so concurrent callers wait for that one fetch.
struct CurseForgeKeyCache {
  explicit CurseForgeKeyCache(std::shared_ptr<HttpClient> client) : http(std::move(client)) {}

  std::shared_ptr<HttpClient> http;
  Guarded<std::optional<CachedServiceKey>> key;
};

}  // namespace corvanthe
