#include "guide/guide_rows.hpp"

#include "app/app_state.hpp"
#include "guide/pack_rows.hpp"
#include "guide/refresh.hpp"
#include "guide/runtime.hpp"

namespace corvanthe {

void add_guide_rows(CommandTable& table) {
  // The current dataset without its source label.
  table.add("get_leveling_guide_dataset", CommandMode::Sync,
            bind_command([](CallContext& call) { return std::move(guide_read_dataset(call.state.guide).dataset); }));
  table.add("refresh_leveling_guide", CommandMode::Async,
            bind_command(refresh_leveling_guide, Opt<WowClient>{"client"}));
  add_leveling_pack_rows(table);
}

}  // namespace corvanthe
