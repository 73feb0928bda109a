/*
 * Registers the settings commands, each row passing a synchronous call on to a function that works
 * on the call's store. Only `save_config` takes an argument, `config`, which arrives as an
 * `AppConfig` and is moved onward.
 */
#include "store/store_rows.hpp"

#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "store/config.hpp"
#include "store/keys.hpp"

namespace corvanthe {

void add_store_rows(CommandTable& table) {
  table.add("get_config", CommandMode::Sync,
            bind_command([](CallContext& call) { return get_config(call.store); }));
  table.add("save_config", CommandMode::Sync,
            bind_command([](CallContext& call, AppConfig config) { return save_config(call.store, std::move(config)); },
                         Req<AppConfig>{"config"}));
  table.add("get_api_key_status", CommandMode::Sync,
            bind_command([](CallContext& call) { return api_key_status(call.store); }));
}

}  // namespace corvanthe
