/*
 * Binds the account operations to the command names the interface calls. Each row's lambda takes
 * the client, store and other shared parts from the CallContext, and the Req and Opt entries name
 * the arguments that fill its remaining parameters, in the same order. The start, poll and cancel
 * rows share one PendingBnetLoginSlot from the module state, so polling and cancelling act on the
 * sign-in that starting stored.
 */
#include "account/account_rows.hpp"

#include "account/account.hpp"
#include "account/bnet_login.hpp"
#include "commands/command_table.hpp"

namespace corvanthe {

void add_account_rows(CommandTable& table) {
  table.add("get_corvanthe_auth_status", CommandMode::Async, bind_command([](CallContext& call, bool verify) {
              return fetch_auth_status(*call.http, call.store, verify);
            },
                                                                            Req<bool>{"verify"}));
  // Passes the shared pointers themselves, not what they point to, because the listener thread
  // keeps using the client and the slot after this command has answered.
  table.add("start_bnet_oauth_login", CommandMode::Async, bind_command([](CallContext& call) {
              return start_bnet_oauth_login(call.store, call.http, call.module_state<std::shared_ptr<PendingBnetLoginSlot>>(),
                                            call.app, call.runtime);
            }));
  table.add("poll_bnet_oauth_login", CommandMode::Async,
            bind_command([](CallContext& call, const std::string& token) { return poll_bnet_oauth_login(call.store, *call.http, *call.module_state<std::shared_ptr<PendingBnetLoginSlot>>(), token); },
                         Req<std::string>{"pollToken"}));
  // Cancelling only empties the slot and sends the stop signal, with no network call, so it runs
  // as a Sync row. It has no result and answers null.
  table.add("cancel_bnet_oauth_login", CommandMode::Sync, bind_command([](CallContext& call) -> Json {
              cancel_pending_bnet_login(*call.module_state<std::shared_ptr<PendingBnetLoginSlot>>());
              return Json(nullptr);
            }));
  table.add("logout_corvanthe_account", CommandMode::Async, bind_command([](CallContext& call) {
              return logout_corvanthe_account(*call.http, call.store);
            }));
  table.add("get_authenticated_web_url", CommandMode::Async,
            bind_command([](CallContext& call, const std::optional<std::string>& rel_path) -> Json {
              return get_authenticated_web_url(*call.http, call.store, rel_path);
            },
                         Opt<std::string>{"relPath"}));
  table.add("server_api_request", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& method, const std::string& path,
                   const std::optional<Json>& body) {
                  return server_api_request(*call.http, call.store, method, path, body);
                },
                Req<std::string>{"method"}, Req<std::string>{"relPathAndQuery"}, Opt<Json>{"body"}));
}

}  // namespace corvanthe
