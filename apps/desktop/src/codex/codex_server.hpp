#pragma once
// The interface's reads of the Codex and armory on the web service, passed through with the
// user's session, and the posting and deleting of Codex comments.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "store/store.hpp"

namespace corvanthe {

// Bounds of every Codex pass-through request: reaching the service, and the whole exchange.
inline constexpr std::chrono::milliseconds kCodexConnectTimeout{15'000};
inline constexpr std::chrono::milliseconds kCodexRequestTimeout{60'000};

// GET of the base URL followed by `rel_path_and_query`, a plain path under "/api/v1/db/" or
// "/api/v1/armory/"; the session's token goes along when there is one. The reply's JSON as
// it came.
Result<Json> codex_fetch_json(const HttpClient& http, const Store& store, std::string_view rel_path_and_query);

// POST of {"body","flavor","id","kind"} to /api/v1/db/comments; needs a session.
Result<Json> codex_post_comment(const HttpClient& http, const Store& store, std::string_view kind, std::int64_t id,
                                std::string_view flavor, std::string_view body);

// DELETE of /api/v1/db/comments/{comment_id}; needs a session.
Result<Json> codex_delete_comment(const HttpClient& http, const Store& store, std::int64_t comment_id);

class CommandTable;
// "codex_fetch_json", "codex_post_comment", "codex_delete_comment".
void add_codex_server_rows(CommandTable& table);

}  // namespace corvanthe
