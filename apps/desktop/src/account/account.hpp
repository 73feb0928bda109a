#pragma once
// The account with the product's web service: the stored session, the status the interface
// reads, signing out, the shared rules of web-service requests (the joined address, the
// account header, the message of a failed reply), the interface's pass-through requests,
// the one-time code exchange and the signed-in hand-off to the web site.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/account.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

// The web service's sign-in configuration (GET /api/v1/auth/config).
struct RemoteAuthConfig {
  bool bnet_configured = false;
  std::string login_url;
  std::string callback_url;

  static constexpr std::string_view record_name = "RemoteAuthConfig";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RemoteAuthConfig;
    return std::make_tuple(required<&S::bnet_configured>("bnetConfigured"), defaulted<&S::login_url>("loginUrl"),
                           required<&S::callback_url>("callbackUrl"));
  }
};

// What the interface learns of the account; never holds the token.
struct CorvantheAuthStatus {
  bool logged_in = false;
  std::optional<CorvantheAuthUser> user;
  std::string server_url;
  bool server_bnet_configured = false;
  std::string login_url;
  std::string callback_url;

  static constexpr std::string_view record_name = "CorvantheAuthStatus";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CorvantheAuthStatus;
    return std::make_tuple(required<&S::logged_in>("loggedIn"), optional<&S::user>("user"),
                           required<&S::server_url>("serverUrl"),
                           required<&S::server_bnet_configured>("serverBnetConfigured"),
                           required<&S::login_url>("loginUrl"), required<&S::callback_url>("callbackUrl"));
  }
};

// The web service's answer to the code exchange.
struct RemoteExchangeResponse {
  std::string token;
  CorvantheAuthUser user;

  static constexpr std::string_view record_name = "RemoteExchangeResponse";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RemoteExchangeResponse;
    return std::make_tuple(required<&S::token>("token"), required<&S::user>("user"));
  }
};

struct HandoffResp {
  std::string code;

  static constexpr std::string_view record_name = "HandoffResp";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&HandoffResp::code>("code"));
  }
};

inline constexpr std::chrono::milliseconds kAuthStatusTimeout{6000};
inline constexpr std::chrono::milliseconds kLogoutTimeout{5000};
inline constexpr std::chrono::milliseconds kExchangeTimeout{10000};
inline constexpr std::chrono::milliseconds kHandoffTimeout{4000};

// ---- shared request rules -------------------------------------------------------------

// The base followed by `path`, refused (nothing may be sent) unless the result keeps the
// base's scheme, host and port.
Result<std::string> web_service_url(std::string_view base, std::string_view path);

// Whether `path` may be joined to the web service's base as a pass-through read: it starts
// with one of `prefixes` and holds no second slash, backslash, user part, fragment, blank or
// control character that could lead the request elsewhere, and no path segment that reads
// as "." or ".." (also percent-encoded) or holds an encoded slash or backslash.
bool is_plain_path_under(std::string_view path, std::initializer_list<std::string_view> prefixes);

// The signed-in session's token, trimmed; none when signed out or blank.
std::optional<std::string> trimmed_session_token(const Store& store);

// A request to the web service. A token goes as "Authorization: Bearer {token}" among the
// request's credentials, tied to the base, so the client sends it only to the base's host
// (over https, or plain http on loopback), also after redirects.
Request web_service_request(std::string method, std::string url, std::string_view base,
                            const std::optional<std::string>& token,
                            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The web service's parts as the screens name them, for the one failure wording of the
// HTTP layer (`service_unreachable` and its siblings).
inline constexpr std::string_view kCodexService = "Corvanthe Codex";
inline constexpr std::string_view kArmoryService = "the Corvanthe Armory";
inline constexpr std::string_view kLogsService = "Corvanthe Logs";
inline constexpr std::string_view kMarketService = "Corvanthe Market";
inline constexpr std::string_view kPacksService = "the Corvanthe community directory";
inline constexpr std::string_view kCloudBackupsService = "Corvanthe Cloud Backups";
inline constexpr std::string_view kWebService = "the Corvanthe server";
// The part a path of the web service belongs to ("/api/v1/armory/builds" -> the Armory).
std::string_view web_service_name(std::string_view rel_path);


// Letters, digits and - . _ ~ kept; every other byte as %XX (upper-case hex).
std::string percent_encode_query_value(std::string_view text);

// ---- session and status ---------------------------------------------------------------

// The account's status with the web service's sign-in configuration. With `verify`, a
// stored session is checked with /api/v1/auth/me: a 401 removes it, a user refreshes it.
// Never fails.
CorvantheAuthStatus fetch_auth_status(const HttpClient& http, const Store& store, bool verify);

// Signs out: tells the web service (its answer is ignored) and removes the stored session.
Result<CorvantheAuthStatus> logout_corvanthe_account(const HttpClient& http, const Store& store);

// ---- pass-through, exchange, hand-off -------------------------------------------------

// One request of the interface to the web service with the session attached; answers the
// reply's JSON value.
Result<Json> server_api_request(const HttpClient& http, const Store& store, std::string_view method,
                                std::string_view rel_path_and_query, const std::optional<Json>& body);

// Turns a one-time sign-in code into the stored session; answers the new status.
Result<CorvantheAuthStatus> exchange_bnet_login_code(const HttpClient& http, const Store& store, std::string_view code);

// The web site's link for `rel_path`, with a one-time "auth_code" when signed in. Never fails.
std::string get_authenticated_web_url(const HttpClient& http, const Store& store,
                                      const std::optional<std::string>& rel_path);

}  // namespace corvanthe
