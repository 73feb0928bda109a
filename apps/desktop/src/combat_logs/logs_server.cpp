/*
 * Two asynchronous commands reach the web service's combat-log reports, one reading and one
 * deleting. Each takes one required string, joins it to the configured base URL and answers with
 * whatever read_service_json returns, value or error. The read accepts a whole path from its
 * caller and so has to check it, while the delete fixes the path itself and takes only the report
 * code.
 */
#include "combat_logs/logs_server.hpp"

#include <algorithm>

#include "account/account.hpp"
#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/text.hpp"
#include "store/config.hpp"

namespace corvanthe {

Result<Json> logs_fetch_json(const HttpClient& http, const Store& store, std::string_view rel_path_and_query) {
  const std::string refused = "Failed reaching Corvanthe Logs server: refused path " + std::string(rel_path_and_query);
  // Checked before the store is read, so a refused path ends the call with no request sent.
  if (!is_plain_path_under(rel_path_and_query, {"/api/v1/logs/"})) return fail(refused);
  const std::string base = server_base_url(store);
  auto url = web_service_url(base, rel_path_and_query);
  if (!url) return fail(refused);

  return read_service_json(http, web_service_request("GET", *url, base, trimmed_session_token(store)), kLogsService);
}

Result<Json> logs_delete_report(const HttpClient& http, const Store& store, std::string_view code) {
  const std::string base = server_base_url(store);
  const std::string url = base + "/api/v1/logs/reports/" + percent_encode_query_value(trim(code));
  auto session = load_config(store).auth_session;
  // Unlike the read, which goes ahead without a session, the delete stops here before any request
  // is made.
  if (!session) return fail("Sign in with Battle.net first to delete your uploaded reports.");

  return read_service_json(http, web_service_request("DELETE", url, base, trimmed(session->token)), kLogsService);
}

void add_logs_server_rows(CommandTable& table) {
  table.add("logs_fetch_json", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& rel_path_and_query) {
                  return logs_fetch_json(*call.http, call.store, rel_path_and_query);
                },
                Req<std::string>{"relPathAndQuery"}));
  table.add("logs_delete_report", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& code) {
                  return logs_delete_report(*call.http, call.store, code);
                },
                Req<std::string>{"code"}));
}

}  // namespace corvanthe
