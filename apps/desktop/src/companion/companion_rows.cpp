#include "companion/companion_rows.hpp"

#include "commands/command_table.hpp"
#include "companion/companion_data.hpp"
#include "records/client.hpp"

namespace corvanthe {

void add_companion_rows(CommandTable& table) {
  table.add("read_tradeskill_cooldowns", CommandMode::Sync,
            bind_command([](CallContext&, WowClient client) { return read_companion_data(client); },
                         Req<WowClient>{"client"}));
}

}  // namespace corvanthe
