#include "guide/guide_rows.hpp"

#include <memory>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "guide/pack_rows.hpp"
#include "guide/refresh.hpp"
#include "guide/runtime.hpp"
#include "guide/state_rows.hpp"

namespace corvanthe {

void add_guide_rows(CommandTable& table) {
  // The current dataset without its source label, written from the runtime's snapshot (the
  // shared pointer keeps it whole while a replacement goes in).
  table.add("get_leveling_guide_dataset", CommandMode::Sync, bind_command([](CallContext& call) {
              const std::shared_ptr<const LoadedGuideDataset> current = call.module_state<GuideRuntime>().dataset();
              return json::to_value(current->dataset);
            }));
  table.add("refresh_leveling_guide", CommandMode::Async,
            bind_command(refresh_leveling_guide, Opt<WowClient>{"client"}));
  add_leveling_pack_rows(table);
  add_guide_state_rows(table);
}

}  // namespace corvanthe
