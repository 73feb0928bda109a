/*
 * Answers the detail view's two commands by handing each call to the functions of the add-on's
 * provider. A command packs the client, the id and freshly loaded settings into one
 * DetailsRequest, then details_source picks the pair of functions to run. CurseForge has real
 * lookups, and the other providers answer with fixed replies.
 */
#include "providers/details.hpp"

#include <array>
#include <utility>

#include "app/app_state.hpp"
#include "providers/curseforge/details.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace {

Result<AddonDetails> local_details(CallContext&, const DetailsRequest&) {
  return fail("Details aren't available for local-only addons.");
}

// An empty text rather than a failure, so asking for a local add-on's changelog succeeds where
// asking for its details does not.
Result<std::string> local_changelog(CallContext&, const DetailsRequest&, const std::optional<std::string>&) {
  return std::string();
}

// The entry of a source whose client is not part of the program yet.
DetailsSource not_built(std::string_view source) {
  // Built as an owned string and captured by copy, because the returned functions outlive this
  // call and the view passed in.
  const std::string message = "Details from " + std::string(source) + " aren't available yet.";
  return {[message](CallContext&, const DetailsRequest&) -> Result<AddonDetails> { return fail(message); },
          [message](CallContext&, const DetailsRequest&, const std::optional<std::string>&) -> Result<std::string> {
            return fail(message);
          }};
}

}  // namespace

std::string_view flavor_display_name(Flavor flavor) {
  // The flavour's number is the index, so the names must stand in the order of Flavor's values,
  // and a new value needs its name at the same position.
  static constexpr std::array<std::string_view, 9> kNames = {
      "Retail",     "Classic: Mists of Pandaria", "Classic Era", "Classic: Burning Crusade", "WoW Forever",
      "Retail PTR", "Retail Beta",                "Classic PTR", "World of Warcraft"};
  return kNames[static_cast<std::size_t>(flavor)];
}

DetailsSource details_source(AddonProvider provider) {
  switch (provider) {
    case AddonProvider::CurseForge:
      return {curseforge::curseforge_addon_details, curseforge::curseforge_addon_changelog};
    case AddonProvider::WowInterface:
      return not_built("WoWInterface");
    case AddonProvider::TukUi:
      return not_built("Tukui");
    case AddonProvider::GitHub:
      return not_built("GitHub");
    case AddonProvider::Local:
      break;
  }
  // Reached by Local through its break, and by a value outside the cases.
  return {local_details, local_changelog};
}

Result<AddonDetails> get_addon_details(CallContext& call, WowClient client, AddonProvider provider,
                                       std::string external_id) {
  DetailsRequest request{std::move(client), std::move(external_id), load_config(call.state.store)};
  return details_source(provider).details(call, request);
}

Result<std::string> get_addon_changelog(CallContext& call, WowClient client, AddonProvider provider,
                                        std::string external_id, std::optional<std::string> file_id) {
  DetailsRequest request{std::move(client), std::move(external_id), load_config(call.state.store)};
  return details_source(provider).changelog(call, request, file_id);
}

void add_details_rows(CommandTable& table) {
  table.add("get_addon_details", CommandMode::Async,
            bind_command(get_addon_details, Req<WowClient>{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}));
  // The file id is optional; the lookup receives none when it is absent.
  table.add("get_addon_changelog", CommandMode::Async,
            bind_command(get_addon_changelog, Req<WowClient>{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}, Opt<std::string>{"fileId"}));
}

}  // namespace corvanthe
