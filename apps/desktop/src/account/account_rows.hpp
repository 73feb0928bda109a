#pragma once
// The command rows of the account with the web service.

namespace corvanthe {

class CommandTable;

// "get_corvanthe_auth_status", "start_bnet_oauth_login", "poll_bnet_oauth_login",
// "cancel_bnet_oauth_login", "logout_corvanthe_account", "get_authenticated_web_url",
// "server_api_request".
void add_account_rows(CommandTable& table);

}  // namespace corvanthe
