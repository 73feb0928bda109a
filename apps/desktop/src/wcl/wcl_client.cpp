/*
 * Talks to the Warcraft Logs API: picks the site for a flavour or site word, obtains a
 * client-credentials token, posts GraphQL queries and reports whether the credentials work.
 * wcl_access_token fills the cache that WclServices carries, and its token goes to wcl_graphql
 * together with an endpoint from wcl_api_endpoint. wcl_auth_status runs that chain with a small
 * rate-limit query, and save_wcl_credentials runs it again after storing new settings and emptying
 * the cache. Replies are read through the wcl_json helpers, which give null, nullopt or zero for
 * an absent or mistyped value.
 */
#include "wcl/wcl_client.hpp"

#include <limits>
#include <map>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/base64.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace wcl_json {

// A miss returns a reference to one static null, so lookups can be chained through absent levels
// without tests in between. A hit refers into `object`, which therefore has to outlive the result.
const Json& member(const Json& object, std::string_view key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

std::optional<std::string> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A non-negative number may be held as a signed integer, so both storage kinds are accepted.
// Negative numbers and floating-point ones, even 5.0, count as absent.
std::optional<std::uint64_t> unsigned_int(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::uint32_t u32(const Json& value) {
  return static_cast<std::uint32_t>(unsigned_int(value).value_or(0));
}

std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace wcl_json

namespace {

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One row of the site choice: the word looked up, the site asked through the API and the site used
// in links. Rows made from a flavour leave `key` empty because nothing searches them.
struct SiteRow {
  std::string_view key;
  std::string_view api;
  std::string_view link;
};

// API and link sites can differ: "sod" asks vanilla but links to sod, and "forever" asks fresh but
// links to forever.
constexpr SiteRow kWordSites[] = {
    {"sod", "vanilla", "sod"},         {"www", "www", "www"},         {"fresh", "fresh", "fresh"},
    {"vanilla", "vanilla", "vanilla"}, {"classic", "classic", "classic"}, {"forever", "fresh", "forever"},
};

SiteRow flavor_sites(Flavor flavor) {
  switch (flavor) {
    case Flavor::Classic:
    case Flavor::ClassicPtr: return {"", "classic", "classic"};
    case Flavor::ClassicEra: return {"", "vanilla", "vanilla"};
    case Flavor::ClassicAnniversary: return {"", "fresh", "fresh"};
    case Flavor::Forever: return {"", "fresh", "forever"};
    default: return {"", "www", "www"};
  }
}

// A known word beats the flavour, whatever its ASCII case; an unknown one falls back to the
// flavour's row.
SiteRow site_row(Flavor flavor, const std::optional<std::string>& word) {
  if (word) {
    const std::string lower = ascii_lower(*word);
    for (const auto& row : kWordSites) {
      if (row.key == lower) return row;
    }
  }
  return flavor_sites(flavor);
}

}  // namespace

std::string mask_credential(std::string_view value) {
  const std::string_view v = trim(value);
  // With eight bytes or fewer, four at each end would show the whole value, so bullets replace it
  // and hide its length too.
  if (v.size() <= 8) return "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  // The head cut moves forward and the tail cut moves back until neither splits a UTF-8 character.
  std::size_t head = 4;
  while (head < v.size() && is_utf8_continuation(static_cast<unsigned char>(v[head]))) ++head;
  std::size_t tail = v.size() - 4;
  while (tail > 0 && is_utf8_continuation(static_cast<unsigned char>(v[tail]))) --tail;
  // The widened ends can overlap. Three 3-byte characters make 9 bytes: head moves from 4 to 6,
  // tail from 5 to 3, and raising tail to 6 keeps the middle character from appearing twice.
  if (tail < head) tail = head;
  return std::string(v.substr(0, head)) + "\u2026" + std::string(v.substr(tail));
}

std::string wcl_api_site(Flavor flavor, const std::optional<std::string>& site_word) {
  return std::string(site_row(flavor, site_word).api);
}
std::string wcl_link_site(Flavor flavor, const std::optional<std::string>& site_word) {
  return std::string(site_row(flavor, site_word).link);
}

// Gives an empty string for a site without a configured address. Trailing slashes are stripped
// because callers append paths that begin with one.
std::string wcl_site_url(const ServiceEndpoints& endpoints, std::string_view site) {
  auto found = endpoints.wcl_sites.find(std::string(site));
  std::string base = found == endpoints.wcl_sites.end() ? std::string() : found->second;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string wcl_api_endpoint(const ServiceEndpoints& endpoints, Flavor flavor,
                             const std::optional<std::string>& site_word) {
  return wcl_site_url(endpoints, wcl_api_site(flavor, site_word)) + "/api/v2/client";
}

std::string wcl_site_base(const ServiceEndpoints& endpoints, Flavor flavor,
                          const std::optional<std::string>& site_word) {
  return wcl_site_url(endpoints, wcl_link_site(flavor, site_word));
}

WclServices wcl_services(CallContext& call) {
  return {call.store, *call.http, call.endpoints, call.module_state<WclTokenCache>()};
}

Result<std::string> wcl_access_token(const WclServices& services, std::string_view client_id, std::string_view client_secret) {
  const std::string id = trimmed(client_id);
  const std::string secret = trimmed(client_secret);
  if (id.empty() || secret.empty()) return fail(std::string(kWclNotConfigured));
  const std::uint64_t now = unix_now();
  {
    auto cache = services.token.lock();
    // The comparison is strict: with a margin of 120, a token expiring at 1000 is reused at 879
    // and replaced at 880.
    if (*cache && (*cache)->client_id == id && (*cache)->expires_at > now + kWclTokenMargin) {
      return (*cache)->access_token;
    }
  }
  const std::string base = wcl_site_url(services.endpoints, "www");
  Request request = Request::post(base + "/oauth/token", "grant_type=client_credentials",
                                  "application/x-www-form-urlencoded");
  // The Basic credentials go only to the token endpoint's own host.
  request.credentials.set("Authorization", "Basic " + base64_encode(id + ":" + secret));
  request.credential_base_url = base;
  auto sent = services.http.exchange(request);
  if (!sent) return fail(service_transfer_failure(kWclService, sent.error()));
  auto body = json::parse(sent->body);
  // A failing status with a page that is not JSON (a proxy's or the site's error page), or a
  // server error, is the service failing, not a verdict on the credentials.
  if (!sent->ok() && (!body || sent->status >= 500)) return fail(service_error_answer(kWclService, *sent));
  if (!body) return fail(service_unreadable(kWclService));
  // What remains here is a failing status below 500 with a JSON body, which is read as a verdict
  // on the credentials.
  if (!sent->ok()) {
    auto reason = wcl_json::text(wcl_json::member(*body, "error_description"));
    if (!reason) reason = wcl_json::text(wcl_json::member(*body, "error"));
    return fail("Warcraft Logs rejected your API credentials (" + reason.value_or("Invalid client credentials") +
                "). Make sure Public Client was left unchecked.");
  }
  auto token = wcl_json::text(wcl_json::member(*body, "access_token"));
  if (!token) return fail("Warcraft Logs OAuth response did not include an access_token.");
  const std::uint64_t lifetime =
      wcl_json::unsigned_int(wcl_json::member(*body, "expires_in")).value_or(kWclDefaultTokenLifetime);
  // The sum saturates instead of wrapping; a huge lifetime would otherwise wrap to an expiry in
  // the past and the token would not be reused.
  const std::uint64_t expires_at =
      lifetime > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                  : now + lifetime;
  {
    // The lock was released during the request, so two callers that both found no usable token
    // each fetch one, and the later store stays in the cache.
    auto cache = services.token.lock();
    *cache = WclToken{*token, expires_at, id};
  }
  return *token;
}

Result<Json> wcl_graphql(const HttpClient& http, std::string_view access_token, const std::string& endpoint,
                         std::string_view query, const Json& variables) {
  Json payload = Json::object();
  payload["query"] = std::string(query);
  payload["variables"] = variables;
  Request request = Request::post(endpoint, payload.dump(), "application/json");
  // The bearer token goes only to the chosen API endpoint.
  request.credentials.set("Authorization", "Bearer " + std::string(access_token));
  request.credential_base_url = endpoint;
  auto sent = http.exchange(request);
  if (!sent) return fail(service_transfer_failure(kWclService, sent.error()));
  if (!sent->ok()) return fail(service_error_answer(kWclService, *sent));
  auto body = json::parse(sent->body);
  if (!body) return fail(service_unreadable(kWclService));
  const Json& errors = wcl_json::member(*body, "errors");
  // GraphQL can report errors under a successful HTTP status, so the body is inspected too. One
  // entry in `errors` fails the call even if `data` holds a partial result.
  if (errors.is_array() && !errors.empty()) {
    auto message = wcl_json::text(wcl_json::member(errors.front(), "message"));
    return fail("Warcraft Logs API error: " + message.value_or("GraphQL error"));
  }
  // This tests that the member exists, not what it holds: a null `data` is returned as it is, and
  // the lenient readers then find nothing in it.
  if (!body->is_object() || !body->contains("data")) return fail("Warcraft Logs API returned an empty data payload.");
  return (*body)["data"];
}

// Fills the status step by step and returns at the first stage that cannot go on, so the caller
// still gets the fields set before it. A failed token or query lands in `error`, not in a failed
// Result.
WclAuthStatus wcl_auth_status(const WclServices& services, const std::optional<ResolvedWclCredentials>& credentials,
                              Flavor flavor, bool verify) {
  WclAuthStatus status;
  if (!credentials) return status;
  status.configured = true;
  status.source = credentials->source;
  status.client_id_preview = mask_credential(credentials->client_id);
  // Without `verify` no request is made, and `verified` stays false with no error set.
  if (!verify) return status;
  auto token = wcl_access_token(services, credentials->client_id, credentials->client_secret);
  if (!token) {
    status.error = token.error();
    return status;
  }
  auto data = wcl_graphql(services.http, *token, wcl_api_endpoint(services.endpoints, flavor),
                          "query { rateLimitData { limitPerHour pointsSpentThisHour pointsResetIn } }");
  if (!data) {
    status.error = data.error();
    return status;
  }
  // An answered query is proof enough; the limits below stay empty when the reply lacks them.
  status.verified = true;
  const Json& limits = wcl_json::member(*data, "rateLimitData");
  if (auto v = wcl_json::unsigned_int(wcl_json::member(limits, "limitPerHour"))) {
    status.limit_per_hour = static_cast<std::uint32_t>(*v);
  }
  status.points_spent_this_hour = wcl_json::number(wcl_json::member(limits, "pointsSpentThisHour"));
  if (auto v = wcl_json::unsigned_int(wcl_json::member(limits, "pointsResetIn"))) {
    status.points_reset_in_sec = static_cast<std::uint32_t>(*v);
  }
  return status;
}

Result<WclAuthStatus> save_wcl_credentials(const WclServices& services, const std::optional<std::string>& client_id,
                                           const std::optional<std::string>& client_secret, Flavor flavor,
                                           const EnvLookup& env) {
  // Blank text becomes nullopt, so whitespace is not stored as a credential.
  auto cleaned = [](const std::optional<std::string>& value) -> std::optional<std::string> {
    if (!value || is_blank(*value)) return std::nullopt;
    return trimmed(*value);
  };
  const auto id = cleaned(client_id);
  const auto secret = cleaned(client_secret);
  // Only these two keys change; the rest is what the settings hold at the moment of writing.
  auto written = update_config(services.store, [&](AppConfig& config) -> Status {
    config.wcl_client_id = id;
    config.wcl_client_secret = secret;
    return {};
  });
  if (!written) return fail(written.error());
  // The cache has to be emptied before the status is taken. It is matched by client id alone, so
  // after a change of the secret only, the old token would otherwise answer for the new secret.
  services.token.lock()->reset();
  auto credentials = resolve_wcl_credentials(services.store, env);
  return wcl_auth_status(services, credentials, flavor, credentials.has_value());
}

}  // namespace corvanthe
