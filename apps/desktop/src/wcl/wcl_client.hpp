#pragma once
// The Warcraft Logs v2 API: the client-credentials token and its process-wide cache, GraphQL
// requests, the credentials' status, and which site serves a flavour or a link's site word.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "commands/command_table.hpp"
#include "http/http_client.hpp"
#include "http/service_endpoints.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "store/keys.hpp"
#include "store/store.hpp"
#include "wcl/wcl_token.hpp"

namespace corvanthe {

// The service as the screens name it, in the HTTP layer's failure wording.
inline constexpr std::string_view kWclService = "Warcraft Logs";
inline constexpr std::string_view kWclNotConfigured =
    "Warcraft Logs API credentials are not configured yet. Click (?) for the 30-second setup guide.";
// A cached token is reused only while more than this many seconds of it are left.
inline constexpr std::uint64_t kWclTokenMargin = 120;
inline constexpr std::uint64_t kWclDefaultTokenLifetime = 86400;

// "abcd…wxyz" for a trimmed value longer than 8 bytes (the cut moved off any multi-byte
// character), else eight bullets.
std::string mask_credential(std::string_view value);

// The site word that a flavour or a link's word selects for API requests and for links.
std::string wcl_api_site(Flavor flavor, const std::optional<std::string>& site_word);
std::string wcl_link_site(Flavor flavor, const std::optional<std::string>& site_word);
// What the Warcraft Logs client reaches: the store, the program's client and addresses, and
// its token cache.
struct WclServices {
  const Store& store;
  const HttpClient& http;
  const ServiceEndpoints& endpoints;
  WclTokenCache& token;
};
WclServices wcl_services(CallContext& call);

// The configured base of a site word ("https://host", no trailing slash).
std::string wcl_site_url(const ServiceEndpoints& endpoints, std::string_view site);
std::string wcl_api_endpoint(const ServiceEndpoints& endpoints, Flavor flavor,
                             const std::optional<std::string>& site_word = std::nullopt);
std::string wcl_site_base(const ServiceEndpoints& endpoints, Flavor flavor,
                          const std::optional<std::string>& site_word = std::nullopt);

// A token for these credentials: the cached one while it has more than two minutes left and
// was issued for this client id, else a new one from the www site's token endpoint. The
// cache's lock is held only to read and to store.
Result<std::string> wcl_access_token(const WclServices& services, std::string_view client_id, std::string_view client_secret);

// POSTs {query, variables} with the bearer token; the reply's `data` member.
Result<Json> wcl_graphql(const HttpClient& http, std::string_view access_token, const std::string& endpoint,
                         std::string_view query, const Json& variables = Json::object());

struct WclAuthStatus {
  bool configured = false;
  std::string source = "none";
  std::optional<std::string> client_id_preview;
  bool verified = false;
  std::optional<std::uint32_t> limit_per_hour;
  std::optional<double> points_spent_this_hour;
  std::optional<std::uint32_t> points_reset_in_sec;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "WclAuthStatus";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclAuthStatus;
    return std::make_tuple(required<&S::configured>("configured"), required<&S::source>("source"),
                           optional<&S::client_id_preview>("clientIdPreview"), required<&S::verified>("verified"),
                           optional<&S::limit_per_hour>("limitPerHour"),
                           optional<&S::points_spent_this_hour>("pointsSpentThisHour"),
                           optional<&S::points_reset_in_sec>("pointsResetInSec"), optional<&S::error>("error"));
  }
};

WclAuthStatus wcl_auth_status(const WclServices& services, const std::optional<ResolvedWclCredentials>& credentials,
                              Flavor flavor, bool verify);

// "save_wcl_credentials": stores (or, blank, removes) both settings, empties the token cache
// and answers the status of what now resolves.
Result<WclAuthStatus> save_wcl_credentials(const WclServices& services, const std::optional<std::string>& client_id,
                                           const std::optional<std::string>& client_secret, Flavor flavor,
                                           const EnvLookup& env = process_env);

// Lenient reading of Warcraft Logs replies: a missing member or one of another type is absent.
namespace wcl_json {
const Json& member(const Json& object, std::string_view key);
std::optional<std::string> text(const Json& value);
std::optional<std::uint64_t> unsigned_int(const Json& value);
std::uint32_t u32(const Json& value);  // low 32 bits of a non-negative integer, else 0
std::optional<double> number(const Json& value);
}  // namespace wcl_json

}  // namespace corvanthe
