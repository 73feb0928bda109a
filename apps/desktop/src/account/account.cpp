/*
 * Sends requests to the web service with the stored session and keeps that session in the
 * settings. The operations take the configured base address, join a path with web_service_url,
 * which refuses a result that leaves the base's scheme, host or port, and build the request with
 * web_service_request, which attaches the token when there is one. Session writes go through
 * change_session, so they act on the settings as stored at that moment and not on a copy loaded
 * earlier. Signing out and exchanging a code both end in fetch_auth_status without verification,
 * which reads back what was just stored.
 */
#include "account/account.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "store/config.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // signed char holds for bytes above 0x7f.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Changes only `authSession`, through the settings lock; the rest of the file stays as
// another command may just have written it.
Status change_session(const Store& store, const std::function<void(std::optional<CorvantheAuthSession>&)>& change) {
  // The change receives the session that update_config hands over. A caller that acts on an
  // earlier read must compare tokens inside its change, as fetch_auth_status does.
  return update_config(store, [&](AppConfig& config) -> Status {
    change(config.auth_session);
    return {};
  });
}

CorvantheAuthStatus status_from(const std::optional<CorvantheAuthSession>& session, std::string base,
                                const RemoteAuthConfig& remote) {
  CorvantheAuthStatus status;
  status.logged_in = session.has_value();
  if (session) status.user = session->user;
  status.server_url = std::move(base);
  status.server_bnet_configured = remote.bnet_configured;
  status.login_url = remote.login_url;
  status.callback_url = remote.callback_url;
  return status;
}

}  // namespace


// ---------------------------------------------------------------------------- request rules

Result<std::string> web_service_url(std::string_view base, std::string_view path) {
  std::string url = std::string(base) + std::string(path);
  auto wanted = parse_url(base);
  auto got = parse_url(url);
  // The joined text is parsed again because plain joining can move the host: a base ending in
  // "host" with the path ".other/x" names "host.other", and a path starting with "@" turns the
  // base's host into user info.
  if (!wanted || !got || wanted->scheme != got->scheme || wanted->host != got->host || wanted->port != got->port ||
      got->host.empty()) {
    return fail("Refused a Corvanthe server address outside " + std::string(base) + ".");
  }
  // The joined text is returned as it is, not rebuilt from the parsed parts, so the path and query
  // go out as the caller wrote them.
  return url;
}

namespace {

// The byte that "%XY" at `at` of `text` stands for, when it is a percent escape.
std::optional<char> percent_escape_at(std::string_view text, std::size_t at) {
  // Both digits must lie inside the text: "%2F" at 0 needs index 2 and has size 3, so it passes,
  // while "%2" does not and counts as ordinary characters.
  if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int high = hex(text[at + 1]);
  const int low = hex(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  // "%2e" gives 2 * 16 + 14 = 46, which is '.'.
  return static_cast<char>(high * 16 + low);
}

// Whether a segment of the path reads as "." or ".." once its escapes are decoded (a
// server or a proxy that normalises the path would climb out of the prefix with it), or
// holds an escaped slash or backslash (which such a server may take for a separator).
bool is_unplain_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (auto byte = percent_escape_at(segment, i)) {
      if (*byte == '/' || *byte == '\\') return true;
      decoded += *byte;
      // Passes the two hex digits; the loop's own increment passes the '%'. So ".%2e" decodes to
      // "..".
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  return decoded == "." || decoded == "..";
}

}  // namespace

// The prefix is compared before anything is decoded, so an escaped spelling of a prefix does not
// match. The double-slash and byte tests cover the query too; only the segment test stops at the
// first '?'.
bool is_plain_path_under(std::string_view path, std::initializer_list<std::string_view> prefixes) {
  if (std::none_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return path.starts_with(prefix); })) {
    return false;
  }
  if (path.find("//") != std::string_view::npos) return false;
  const bool unsafe_byte = std::any_of(path.begin(), path.end(), [](char c) {
    // Without the unsigned conversion, bytes above 0x7f would be negative where char is signed and
    // would fall under the 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || c == '@' || c == '#' || byte <= 0x20 || byte == 0x7f;
  });
  if (unsafe_byte) return false;
  // The segments of the path itself; the query is the service's to read.
  const std::string_view segments = path.substr(0, path.find('?'));
  // The <= lets the empty piece after a trailing slash be checked as well. For "/a" the pieces are
  // "" (end 0, next start 1) and "a" (no further slash, so end is the size 2, next start 3), and 3
  // ends the loop.
  for (std::size_t start = 0; start <= segments.size();) {
    const std::size_t end = std::min(segments.find('/', start), segments.size());
    if (is_unplain_segment(segments.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> trimmed_session_token(const Store& store) {
  auto session = load_config(store).auth_session;
  if (!session) return std::nullopt;
  std::string token = trimmed(session->token);
  // A token of blanks counts as signed out, so the pass-through request goes without an
  // Authorization header.
  if (token.empty()) return std::nullopt;
  return token;
}

Request web_service_request(std::string method, std::string url, std::string_view base,
                            const std::optional<std::string>& token, std::optional<std::chrono::milliseconds> timeout) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = timeout;
  // The token and the base it is tied to are set together or not at all.
  if (token) {
    request.credentials.add("Authorization", "Bearer " + *token);
    request.credential_base_url = std::string(base);
  }
  return request;
}

std::string_view web_service_name(std::string_view rel_path) {
  struct Part {
    std::string_view prefix;
    std::string_view name;
  };
  static constexpr Part kParts[] = {
      {"/api/v1/db/", kCodexService},         {"/api/v1/armory/", kArmoryService},
      {"/api/v1/logs/", kLogsService},        {"/api/v1/market", kMarketService},
      {"/api/v1/realms", kMarketService},     {"/api/v1/packs", kPacksService},
      {"/api/v1/wtf-backups", kCloudBackupsService},
  };
  // The first match wins, but no prefix begins another, so the order is free. "/api/v1/market"
  // matches by itself, while "/api/v1/logs" without its last slash falls through to the general
  // server name.
  for (const auto& part : kParts) {
    if (rel_path.starts_with(part.prefix)) return part.name;
  }
  return kWebService;
}

std::string percent_encode_query_value(std::string_view text) { return url_encode(text); }

// ------------------------------------------------------------------------ session and status

namespace {

// The configuration request; the defaults stand when it gives nothing usable.
RemoteAuthConfig fetch_remote_config(const HttpClient& http, const std::string& base) {
  // Built from the base alone, so the status has usable addresses when the service cannot be
  // reached; Battle.net then reads as not configured.
  RemoteAuthConfig config{false, base + "/auth/login", base + "/api/v1/auth/bnet/callback"};
  auto url = web_service_url(base, "/api/v1/auth/config");
  if (!url) return config;
  auto reply = http.send(web_service_request("GET", *url, base, std::nullopt, kAuthStatusTimeout));
  if (!reply || !reply->ok()) return config;
  auto remote = json::from_text<RemoteAuthConfig>(reply->body);
  if (!remote) return config;
  config.bnet_configured = remote->bnet_configured;
  // The login address may be absent or empty in the reply, and then the default stays. The
  // callback address is a required field, so it is taken as sent.
  if (!remote->login_url.empty()) config.login_url = remote->login_url;
  config.callback_url = remote->callback_url;
  return config;
}

}  // namespace

// The returned status describes the copy of the session read here, which is changed alongside the
// stored one. Only a 401 signs out: no reply, another status or an unreadable user leaves both as
// they were, so being offline does not cost the user the session.
CorvantheAuthStatus fetch_auth_status(const HttpClient& http, const Store& store, bool verify) {
  const std::string base = server_base_url(store);
  std::optional<CorvantheAuthSession> session = load_config(store).auth_session;
  const RemoteAuthConfig remote = fetch_remote_config(http, base);

  if (verify && session) {
    auto url = web_service_url(base, "/api/v1/auth/me");
    // A refused address becomes a failed reply and is then treated like an unreachable service.
    auto reply = url ? http.send(web_service_request("GET", *url, base, session->token, kAuthStatusTimeout))
                     : Result<Response>(fail(url.error()));
    // Copied because the session may be reset below while the change still has to compare against
    // its token.
    const std::string checked = session->token;
    // Only the session that was checked is changed: a sign-in that replaced it meanwhile stays.
    if (reply && reply->status == 401) {
      session.reset();
      (void)change_session(store, [&](std::optional<CorvantheAuthSession>& stored) {
        if (stored && stored->token == checked) stored.reset();
      });
    } else if (reply && reply->ok()) {
      if (auto user = json::from_text<CorvantheAuthUser>(reply->body)) {
        session->user = *user;
        (void)change_session(store, [&](std::optional<CorvantheAuthSession>& stored) {
          if (stored && stored->token == checked) stored->user = *user;
        });
      }
    }
  }
  return status_from(session, base, remote);
}

Result<CorvantheAuthStatus> logout_corvanthe_account(const HttpClient& http, const Store& store) {
  const std::string base = server_base_url(store);
  std::optional<CorvantheAuthSession> session = load_config(store).auth_session;
  if (session) {
    // The request goes out before the session is removed because it carries the token. A refused
    // address only skips the notice; the local sign-out follows in either case.
    if (auto url = web_service_url(base, "/api/v1/auth/logout")) {
      auto request = web_service_request("POST", *url, base, session->token, kLogoutTimeout);
      (void)http.send(request);
    }
    auto written = change_session(store, [](std::optional<CorvantheAuthSession>& stored) { stored.reset(); });
    // A failed write is reported, since the session may then still be stored.
    if (!written) return fail(std::move(written.error()));
  }
  return fetch_auth_status(http, store, false);
}

// ------------------------------------------------------------------------------ pass-through

Result<Json> server_api_request(const HttpClient& http, const Store& store, std::string_view method,
                                std::string_view rel_path_and_query, const std::optional<Json>& body) {
  // Without the slash a path could extend the base's port: a base ending in ":80" with "80/x"
  // would name port 8080.
  if (!rel_path_and_query.starts_with("/")) {
    return fail("Invalid Corvanthe server path: it must begin with \"/\".");
  }
  const std::string base = server_base_url(store);
  auto url = web_service_url(base, rel_path_and_query);
  if (!url) return fail(std::move(url.error()));

  std::string verb = ascii_upper(trim(method));
  // " put " becomes PUT after trimming and upper-casing; a method outside these three is sent as
  // GET.
  if (verb != "PUT" && verb != "DELETE" && verb != "POST") verb = "GET";

  auto request = web_service_request(verb, *url, base, trimmed_session_token(store));
  // A JSON null counts as no body, the same as an absent one.
  if (body && !body->is_null()) {
    request.body = RequestBody{json::to_compact(*body), "application/json"};
  } else if (verb == "PUT") {
    // An empty body with its length, so the server does not wait for one.
    request.body = RequestBody{"", ""};
  }

  // The path chooses the name used in failure messages, so a failed "/api/v1/packs?page=2" speaks
  // of the community directory.
  return read_service_json(http, request, web_service_name(rel_path_and_query));
}

// ---------------------------------------------------------------------------- code exchange

Result<CorvantheAuthStatus> exchange_bnet_login_code(const HttpClient& http, const Store& store, std::string_view code) {
  const std::string trimmed_code = trimmed(code);
  if (trimmed_code.empty()) return fail("Missing authorization exchange code.");
  const std::string base = server_base_url(store);
  auto url = web_service_url(base, "/api/v1/auth/exchange");
  if (!url) return fail("Failed exchanging Battle.net sign-in code: " + url.error());

  // No token goes along, even when an older session is stored; the exchange rests on the code in
  // the body.
  auto request = web_service_request("POST", *url, base, std::nullopt, kExchangeTimeout);
  request.body = RequestBody{json::to_compact(Json{{"code", trimmed_code}}), "application/json"};
  auto reply = send_to_service(http, request, kWebService);
  if (!reply) return fail(std::move(reply.error()));
  auto answer = json::from_text<RemoteExchangeResponse>(reply->body);
  if (!answer) return fail(service_unreadable(kWebService));

  // Replaces a stored session as a whole, stamped with the local time of the exchange.
  CorvantheAuthSession session{answer->token, answer->user, unix_now()};
  auto written = change_session(store, [&](std::optional<CorvantheAuthSession>& stored) { stored = session; });
  if (!written) return fail(std::move(written.error()));
  return fetch_auth_status(http, store, false);
}

// -------------------------------------------------------------------------------- hand-off

std::string get_authenticated_web_url(const HttpClient& http, const Store& store,
                                      const std::optional<std::string>& rel_path) {
  const std::string base = server_base_url(store);
  std::string path = "/";
  if (rel_path) {
    std::string given = trimmed(*rel_path);
    // A path without a leading slash is dropped, not completed, and the link then leads to the
    // site's root.
    if (given.starts_with("/")) path = std::move(given);
  }
  // From here on each failure returns this plain link, so the page still opens, only without the
  // sign-in.
  std::string link = base + path;

  auto session = load_config(store).auth_session;
  if (!session || is_blank(session->token)) return link;
  // The link itself goes to the browser; the code is asked for only when the link stays on
  // the web service's own host.
  if (!web_service_url(base, path)) return link;
  auto url = web_service_url(base, "/api/v1/auth/web-handoff");
  if (!url) return link;
  auto request = web_service_request("POST", *url, base, trimmed(session->token), kHandoffTimeout);
  auto reply = http.send(request);
  if (!reply || !reply->ok()) return link;
  auto answer = json::from_text<HandoffResp>(reply->body);
  if (!answer) return link;
  // A link that already has a query is continued: "/packs?id=3" gets "&auth_code=", while "/packs"
  // gets "?auth_code=".
  const char separator = link.find('?') != std::string::npos ? '&' : '?';
  return link + separator + "auth_code=" + percent_encode_query_value(answer->code);
}

}  // namespace corvanthe
