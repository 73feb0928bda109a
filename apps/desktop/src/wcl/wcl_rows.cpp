#include "wcl/wcl_rows.hpp"

#include "app/app_state.hpp"
#include "wcl/wcl_client.hpp"

namespace corvanthe {

void add_wcl_rows(CommandTable& table) {
  table.add("get_wcl_auth_status", CommandMode::Async,
            bind_command(
                [](CallContext& call, Flavor flavor, std::optional<bool> verify) {
                  return wcl_auth_status(call.state, resolve_wcl_credentials(call.state.store), flavor,
                                         verify.value_or(false));
                },
                Req<Flavor>{"flavor"}, Opt<bool>{"verify"}));
  table.add("save_wcl_credentials", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<std::string> client_id, std::optional<std::string> client_secret,
                   Flavor flavor) { return save_wcl_credentials(call.state, client_id, client_secret, flavor); },
                Opt<std::string>{"clientId"}, Opt<std::string>{"clientSecret"}, Req<Flavor>{"flavor"}));
}

}  // namespace corvanthe
