/*
 * Registers the add-on commands by name, each with a mode and a handler that passes its arguments
 * on to an inventory or scan function. The argument readers of a row stand in the same order as
 * the handler's parameters after the call context, so the two lists must change together.
 */
#include "addons/addons_rows.hpp"

#include <utility>

#include "addons/inventory.hpp"
#include "addons/scan.hpp"

namespace corvanthe {

void add_addons_rows(CommandTable& table, RemoteSourcesOf remote) {
  // The one Async row. `remote` is moved into the handler, which keeps it alive after this
  // function returns.
  table.add("scan_installed_addons", CommandMode::Async,
            bind_command(
                [remote = std::move(remote)](CallContext& call, WowClient client, bool check_remote) {
                  ScanServices services;
                  // Asked anew for each scan with that call's context, even when `check_remote` is
                  // false, so `remote` must not be an empty function.
                  services.remote = remote(call);
                  services.has_rollback_snapshot = make_rollback_probe(call.store);
                  services.tukui_home_page = call.endpoints.tukui_site;
                  // A borrowed pointer to the runtime's pool; the services do not own it.
                  services.pool = &call.runtime.blocking();
                  return scan_client_addons(call.store, client, check_remote, services);
                },
                Req<WowClient>{"client"}, Req<bool>{"checkRemote"}));

  table.add("scan_addon_health", CommandMode::Sync,
            bind_command([](CallContext& call, WowClient client) { return scan_addon_health(call.store, client); },
                         Req<WowClient>{"client"}));

  // Works from the checked client's `addons` value and the given folders alone; the store is not
  // passed.
  table.add("clean_addon_folders", CommandMode::Sync,
            bind_command([](CallContext&, CheckedClient client,
                            std::vector<std::string> folders) { return clean_addon_folders(client.addons, folders); },
                         AddonsClient{"client"}, Req<std::vector<std::string>>{"folders"}));

  // `externalId` is optional here and reaches the handler as an empty optional when absent,
  // whereas the pin command requires it.
  table.add("uninstall_addon", CommandMode::Sync,
            bind_command(
                [](CallContext& call, CheckedClient client, AddonProvider provider,
                   std::optional<std::string> external_id, std::vector<std::string> folders) {
                  return uninstall_tracked_addon(call.store, client.addons, provider, external_id, folders);
                },
                AddonsClient{"client"}, Req<AddonProvider>{"provider"}, Opt<std::string>{"externalId"},
                Req<std::vector<std::string>>{"folders"}));

  // The caller sends the wanted `pinned` value, which is passed on as given rather than worked out
  // here from the stored one.
  table.add("toggle_pin_addon", CommandMode::Sync,
            bind_command(
                [](CallContext& call, WowClient client, AddonProvider provider, std::string external_id, bool pinned) {
                  return toggle_addon_pin(call.store, client, provider, external_id, pinned);
                },
                Req<WowClient>{"client"}, Req<AddonProvider>{"provider"}, Req<std::string>{"externalId"},
                Req<bool>{"pinned"}));

  // Neither this row nor the parsing one uses the call context: the pack or payload is the whole
  // input.
  table.add("encode_addon_pack", CommandMode::Sync,
            bind_command([](CallContext&, ExportedAddonPack pack) { return encode_addon_pack(pack); },
                         Req<ExportedAddonPack>{"pack"}));

  table.add("parse_addon_pack", CommandMode::Sync,
            bind_command([](CallContext&, std::string payload) { return parse_addon_pack(payload); },
                         Req<std::string>{"payload"}));

  table.add("export_addon_list", CommandMode::Sync,
            bind_command([](CallContext& call, WowClient client) { return export_addon_list(call.store, client); },
                         Req<WowClient>{"client"}));
}

}  // namespace corvanthe
