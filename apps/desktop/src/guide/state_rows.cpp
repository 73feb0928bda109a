/*
 * Registers the guide's state, progress, character, route and backup commands in the command
 * table. A row pairs a command name with a small lambda and the descriptors of its arguments; the
 * lambda takes the GuideRuntime and the store from the call context and forwards to one guide
 * function. The export row is the exception and needs the store alone. The rows keep no state and
 * decide nothing themselves, so behaviour is changed in the called functions, while names and
 * argument shapes are changed here.
 */
#include "guide/state_rows.hpp"

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "guide/guide_backup.hpp"
#include "guide/guide_catch_up.hpp"
#include "guide/refresh.hpp"
#include "guide/guide_commands.hpp"
#include "guide/guide_state.hpp"

namespace corvanthe {

void add_guide_state_rows(CommandTable& table) {
  using Client = Opt<WowClient>;
  // Shared by the rows below, so that the commands which take a character or a step agree on the
  // argument's name.
  const Req<std::string> character{"characterId"};
  const Req<std::string> step{"stepId"};
  // The descriptors stand in the order of the lambda's parameters after the call context: "client"
  // goes to client, "catchUpCharacterId" to catch_up. Both lists must change together.
  table.add("get_guide_state", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::optional<std::string>& catch_up) {
                  return guide_state(call.module_state<GuideRuntime>(), call.store, client, catch_up);
                },
                Client{"client"}, Opt<std::string>{"catchUpCharacterId"}));
  // Character and step id are both plain strings, so swapping their descriptors would pass one as
  // the other without a type error. The status is optional, and a call without it reaches
  // guide_set_step_status as nullopt.
  table.add("set_guide_step_status", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id, const std::string& step_id,
                   const std::optional<std::string>& status) {
                  return guide_set_step_status(call.module_state<GuideRuntime>(), call.store, client, id, step_id, status);
                },
                Client{"client"}, character, step, Opt<std::string>{"status"}));
  table.add("set_guide_active_step", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id, const std::string& step_id) {
                  return guide_set_active_step(call.module_state<GuideRuntime>(), call.store, client, id, step_id);
                },
                Client{"client"}, character, step));
  // Unlike the status above, the note is a required argument, so the lambda receives a plain
  // string and not an optional.
  table.add("set_guide_step_note", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id, const std::string& step_id,
                   const std::string& note) {
                  return guide_set_step_note(call.module_state<GuideRuntime>(), call.store, client, id, step_id, note);
                },
                Client{"client"}, character, step, Req<std::string>{"note"}));
  table.add("undo_guide_progress", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id) {
                  return guide_undo(call.module_state<GuideRuntime>(), call.store, client, id);
                },
                Client{"client"}, character));
  table.add("redo_guide_progress", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id) {
                  return guide_redo(call.module_state<GuideRuntime>(), call.store, client, id);
                },
                Client{"client"}, character));
  table.add("add_guide_character", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& name) {
                  return guide_add_character(call.module_state<GuideRuntime>(), call.store, client, name);
                },
                Client{"client"}, Req<std::string>{"name"}));
  // The id comes before the new name; both are strings, so their order is what tells them apart.
  table.add("rename_guide_character", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id, const std::string& name) {
                  return guide_rename_character(call.module_state<GuideRuntime>(), call.store, client, id, name);
                },
                Client{"client"}, character, Req<std::string>{"name"}));
  table.add("select_guide_character", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id) {
                  return guide_select_character(call.module_state<GuideRuntime>(), call.store, client, id);
                },
                Client{"client"}, character));
  table.add("delete_guide_character", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id) {
                  return guide_delete_character(call.module_state<GuideRuntime>(), call.store, client, id);
                },
                Client{"client"}, character));
  // The settings arrive as one whole record, so a caller sends the complete GuideRouteSettings and
  // not a single changed field.
  table.add("update_guide_route_settings", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id, const GuideRouteSettings& settings) {
                  return guide_update_route_settings(call.module_state<GuideRuntime>(), call.store, client, id, settings);
                },
                Client{"client"}, character, Req<GuideRouteSettings>{"settings"}));
  table.add("catch_up_guide_by_level", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& id,
                   const std::optional<std::uint32_t>& level) {
                  return guide_catch_up(call.module_state<GuideRuntime>(), call.store, client, id, level);
                },
                Client{"client"}, character, Opt<std::uint32_t>{"overrideLevel"}));
  // Takes neither client nor runtime: the backup is made from the store alone.
  table.add("export_guide_backup", CommandMode::Sync,
            bind_command([](CallContext& call) { return guide_export_backup(call.store); }));
  table.add("import_guide_backup", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const OptClient& client, const std::string& raw) {
                  // The host name is worked out from the guide endpoint at the time of the call,
                  // not when the table is filled.
                  return guide_import_backup(call.module_state<GuideRuntime>(), call.store, client, raw,
                                             guide_host_name(call.endpoints.guide));
                },
                Client{"client"}, Req<std::string>{"rawJson"}));
}

}  // namespace corvanthe
