/*
 * Passes the interface's Codex calls on to the web service and hands back the JSON reply or a
 * failure sentence. The three request functions share one path: the base URL comes from the store,
 * the URL is built and checked, the session token is read, and send_codex_request sends the
 * result. Reading works with or without a session, while posting and deleting stop before any
 * network traffic when there is no token. The command rows at the end only unpack the named
 * arguments and call these functions.
 */
#include "codex/codex_server.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "account/account.hpp"
#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/text.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

constexpr std::string_view kUnreachable = "Failed reaching Corvanthe DB server: ";

// One request and the service's JSON reply, its failure told as the HTTP layer tells it.
Result<Json> send_codex_request(const HttpClient& http, Request request, std::string_view service = kCodexService) {
  // The request builder is given only the bound for the whole exchange, so the shorter bound for
  // connecting is set here, in the one place the three calls pass through.
  request.connect_timeout = kCodexConnectTimeout;
  return read_service_json(http, request, service);
}

}  // namespace

Result<Json> codex_fetch_json(const HttpClient& http, const Store& store, std::string_view rel_path_and_query) {
  const std::string refused = std::string(kUnreachable) + "refused path " + std::string(rel_path_and_query);
  // The path is chosen by the caller, so it is checked before it is joined to the base URL and
  // before the token is attached. "/api/v1/other" ends here with "Failed reaching Corvanthe DB
  // server: refused path /api/v1/other", and nothing is sent.
  if (!is_plain_path_under(rel_path_and_query, {"/api/v1/db/", "/api/v1/armory/"})) return fail(refused);
  const std::string base = server_base_url(store);
  auto url = web_service_url(base, rel_path_and_query);
  if (!url) return fail(std::string(kUnreachable) + url.error());
  // A missing token is passed on as it is, not treated as a failure. The service name is derived
  // from the path, since Codex and armory reads both come through here; the comment calls keep the
  // default name.
  return send_codex_request(http,
                            web_service_request("GET", *url, base, trimmed_session_token(store), kCodexRequestTimeout),
                            web_service_name(rel_path_and_query));
}

Result<Json> codex_post_comment(const HttpClient& http, const Store& store, std::string_view kind, std::int64_t id,
                                std::string_view flavor, std::string_view body) {
  const std::string base = server_base_url(store);
  auto url = web_service_url(base, "/api/v1/db/comments");
  if (!url) return fail(std::string(kUnreachable) + url.error());
  auto token = trimmed_session_token(store);
  if (!token) return fail("Sign in with Battle.net to post Codex comments.");

  // Keys in alphabetical order, as the object keeps them.
  const Json payload = {{"body", body}, {"flavor", flavor}, {"id", id}, {"kind", kind}};
  auto request = web_service_request("POST", *url, base, token, kCodexRequestTimeout);
  request.body = RequestBody{json::to_compact(payload), "application/json"};
  return send_codex_request(http, std::move(request));
}

Result<Json> codex_delete_comment(const HttpClient& http, const Store& store, std::int64_t comment_id) {
  const std::string base = server_base_url(store);
  // The id is an integer, so what is appended can only be digits with at most a leading minus
  // sign, and the plain-path check of the fetch is not needed.
  auto url = web_service_url(base, "/api/v1/db/comments/" + std::to_string(comment_id));
  if (!url) return fail(std::string(kUnreachable) + url.error());
  auto token = trimmed_session_token(store);
  if (!token) return fail("Authentication required.");
  return send_codex_request(http, web_service_request("DELETE", *url, base, token, kCodexRequestTimeout));
}

// The Req entries stand in the order of each lambda's parameters after the call context; a new
// parameter needs its entry at the same position.
void add_codex_server_rows(CommandTable& table) {
  table.add("codex_fetch_json", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& rel_path_and_query) {
                  return codex_fetch_json(*call.http, call.store, rel_path_and_query);
                },
                Req<std::string>{"relPathAndQuery"}));
  table.add("codex_post_comment", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& kind, std::int64_t id, const std::string& flavor,
                   const std::string& body) {
                  return codex_post_comment(*call.http, call.store, kind, id, flavor, body);
                },
                Req<std::string>{"kind"}, Req<std::int64_t>{"id"}, Req<std::string>{"flavor"},
                Req<std::string>{"body"}));
  table.add("codex_delete_comment", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::int64_t comment_id) {
                  return codex_delete_comment(*call.http, call.store, comment_id);
                },
                Req<std::int64_t>{"commentId"}));
}

}  // namespace corvanthe
