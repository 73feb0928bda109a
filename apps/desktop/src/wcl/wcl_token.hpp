#pragma once
// The state of the Warcraft Logs client: its access token, cached for every command.
#include <cstdint>
#include <optional>
#include <string>

#include "common/guarded.hpp"

namespace corvanthe {

// The Warcraft Logs access token with its expiry (Unix seconds) and the client id it was
// issued for.
struct WclToken {
  std::string access_token;
  std::uint64_t expires_at = 0;
  std::string client_id;
};

using WclTokenCache = Guarded<std::optional<WclToken>>;

}  // namespace corvanthe
