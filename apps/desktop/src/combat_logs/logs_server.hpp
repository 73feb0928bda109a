#pragma once
// The interface's reads of the web service's combat-log reports, passed through unchanged,
// and the deletion of one of the user's own reports.
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "store/store.hpp"

namespace corvanthe {

// GET of the base URL followed by `rel_path_and_query`, which must be a plain path under
// "/api/v1/logs/"; the session's token goes along when there is one.
Result<Json> logs_fetch_json(const HttpClient& http, const Store& store, std::string_view rel_path_and_query);

// DELETE of /api/v1/logs/reports/{code}; needs a session.
Result<Json> logs_delete_report(const HttpClient& http, const Store& store, std::string_view code);

class CommandTable;
// "logs_fetch_json", "logs_delete_report".
void add_logs_server_rows(CommandTable& table);

}  // namespace corvanthe
