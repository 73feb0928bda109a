/*
 * Connects named commands to the directory functions for add-on and leveling packs. Each row pairs
 * a lambda with argument descriptors, which line up by position with the lambda's parameters after
 * the CallContext. The lambdas hold no logic of their own: they gather the arguments, take the
 * HTTP client and store from the context, and return the called function's result.
 */
#include "community/community_rows.hpp"

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "community/community.hpp"
#include "community/leveling_packs.hpp"

namespace corvanthe {

// The lambdas capture nothing, so a row keeps no state between calls and depends on the context
// passed to each one.
void add_community_rows(CommandTable& table) {
  table.add("search_community_packs", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<std::string> kind, std::optional<std::string> flavor,
                   std::optional<std::string> faction, std::string query, std::string sort, bool mine_only) {
                  // Filled by position, and the three filters share one type: swapping two of them
                  // would still compile but send the wrong filter. An absent filter stays empty
                  // and is left out of the query.
                  CommunitySearch search{std::move(kind), std::move(flavor), std::move(faction),
                                         std::move(query), std::move(sort), mine_only};
                  return search_community_packs(*call.http, call.store, search);
                },
                Opt<std::string>{"kind"}, Opt<std::string>{"flavor"}, Opt<std::string>{"faction"},
                Req<std::string>{"query"}, Req<std::string>{"sort"}, Req<bool>{"mineOnly"}));
  // Serves packs of either kind, since the payload is returned undecoded.
  table.add("fetch_community_pack", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& pack_id, bool preview) {
                  return fetch_community_pack_detail(*call.http, call.store, pack_id, preview);
                },
                Req<std::string>{"packId"}, Req<bool>{"preview"}));
  table.add("publish_addon_pack_to_server", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<std::string> local_id, std::optional<std::string> server_id,
                   std::string name, std::string tagline, std::string description, Flavor flavor,
                   std::string version, std::vector<std::string> tags, std::vector<ExportedAddonEntry> addons) {
                  // The first two ids have the same type but different jobs: the local one picks
                  // the settings pack to update after the upload, the server one becomes the
                  // body's id. Their order must match AddonPackUpload.
                  AddonPackUpload upload{std::move(local_id), std::move(server_id), std::move(name),
                                         std::move(tagline), std::move(description), flavor,
                                         std::move(version), std::move(tags), std::move(addons)};
                  return publish_addon_pack_to_server(*call.http, call.store, upload);
                },
                Opt<std::string>{"localPackId"}, Opt<std::string>{"serverPackId"}, Req<std::string>{"name"},
                Req<std::string>{"tagline"}, Req<std::string>{"description"}, Req<Flavor>{"flavor"},
                Req<std::string>{"version"}, Req<std::vector<std::string>>{"tags"},
                Req<std::vector<ExportedAddonEntry>>{"addons"}));
  // Answers with the pack as saved, including the local id it was given.
  table.add("pull_community_addon_pack", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& server_pack_id) {
                  return pull_community_addon_pack(*call.http, call.store, server_pack_id);
                },
                Req<std::string>{"serverPackId"}));
  // The local id is required here, unlike for add-on packs, because the pack's content is loaded
  // by that id instead of arriving with the call. No server id is taken either; it comes from the
  // loaded pack. The flavour is plain text rather than a Flavor.
  table.add("publish_leveling_pack_to_server", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::string local_id, std::string name, std::string tagline,
                   std::string description, std::string flavor, std::string faction, std::string version,
                   std::vector<std::string> tags) {
                  LevelingPackUpload upload{std::move(local_id), std::move(name),    std::move(tagline),
                                            std::move(description), std::move(flavor), std::move(faction),
                                            std::move(version),     std::move(tags)};
                  // The guide state is needed both to load the pack before the upload and to
                  // record the directory's answer after it.
                  return publish_leveling_pack_to_server(*call.http, call.store, call.module_state<GuideRuntime>(), upload);
                },
                Req<std::string>{"localPackId"}, Req<std::string>{"name"}, Req<std::string>{"tagline"},
                Req<std::string>{"description"}, Req<std::string>{"flavor"}, Req<std::string>{"faction"},
                Req<std::string>{"version"}, Req<std::vector<std::string>>{"tags"}));
  table.add("pull_community_leveling_pack", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<WowClient> client, const std::string& server_pack_id,
                   bool activate) {
                  // The client may be absent; it and `activate` only matter once the pack has been
                  // downloaded and parsed, when both go to guide_store_pack.
                  return pull_community_leveling_pack(*call.http, call.store, call.module_state<GuideRuntime>(), client,
                                                      server_pack_id, activate);
                },
                Opt<WowClient>{"client"}, Req<std::string>{"serverPackId"}, Req<bool>{"activate"}));
  // Works for either kind of pack, since the request needs nothing but the id.
  table.add("delete_community_pack", CommandMode::Async,
            bind_command(
                [](CallContext& call, const std::string& server_pack_id) {
                  return delete_community_pack(*call.http, call.store, server_pack_id);
                },
                Req<std::string>{"serverPackId"}));
}

}  // namespace corvanthe
