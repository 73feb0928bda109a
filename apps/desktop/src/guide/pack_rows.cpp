/*
 * Connects the leveling pack commands to the functions that carry them out. Each handler takes the
 * shared GuideRuntime and the store from its call context and hands back the pack function's
 * result unchanged, so the rules and error texts live with those functions.
 */
#include "guide/pack_rows.hpp"

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "guide/packs.hpp"

namespace corvanthe {

// The argument descriptors after a handler stand in the order of its parameters after the call
// context. Reordering one side without the other would bind a value to the wrong parameter.
void add_leveling_pack_rows(CommandTable& table) {
  table.add("list_leveling_packs", CommandMode::Sync, bind_command([](CallContext& call) {
              return guide_list_packs(call.module_state<GuideRuntime>(), call.store);
            }));
  table.add("activate_leveling_pack", CommandMode::Sync,
            bind_command(
                [](CallContext& call, std::optional<WowClient> client, const std::string& pack_id) {
                  return guide_activate_pack(call.module_state<GuideRuntime>(), call.store, client, pack_id);
                },
                Opt<WowClient>{"client"}, Req<std::string>{"packId"}));
  // Without a packId the running pack is exported, and the built-in one comes out as an editable
  // copy under another id.
  table.add("export_leveling_pack_json", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const std::optional<std::string>& pack_id) {
                  return guide_export_pack_json(call.module_state<GuideRuntime>(), call.store, pack_id);
                },
                Opt<std::string>{"packId"}));
  table.add("encode_leveling_pack_share_code", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const std::optional<std::string>& pack_id) {
                  return guide_encode_share_code(call.module_state<GuideRuntime>(), call.store, pack_id);
                },
                Opt<std::string>{"packId"}));
  // The input may be pack JSON, a bare dataset or a share code. A pack that replaces the running
  // one is activated even when activate is false.
  table.add("import_leveling_pack_input", CommandMode::Sync,
            bind_command(
                [](CallContext& call, std::optional<WowClient> client, const std::string& raw_input, bool activate) {
                  return guide_import_pack_input(call.module_state<GuideRuntime>(), call.store, client, raw_input, activate);
                },
                Opt<WowClient>{"client"}, Req<std::string>{"rawInput"}, Req<bool>{"activate"}));
  // The client matters when the running pack is deleted, because the switch to the built-in pack
  // rewrites that client's guide files.
  table.add("delete_local_leveling_pack", CommandMode::Sync,
            bind_command(
                [](CallContext& call, std::optional<WowClient> client, const std::string& pack_id) {
                  return guide_delete_pack(call.module_state<GuideRuntime>(), call.store, client, pack_id);
                },
                Opt<WowClient>{"client"}, Req<std::string>{"packId"}));
}

}  // namespace corvanthe
