/*
 * Registers the Warcraft Logs commands under the names the interface calls them by. Each row pairs
 * a handler with descriptors that name its JSON arguments and mark them required or optional, and
 * the handlers mostly pass their arguments on, taking services, store and endpoints from the call
 * context.
 */
#include "wcl/wcl_rows.hpp"

#include "wcl/wcl_characters.hpp"
#include "wcl/wcl_client.hpp"
#include "wcl/wcl_commands.hpp"
#include "store/config.hpp"

namespace corvanthe {

// Descriptors stand in the same order as the handler's parameters after the context, with Opt for
// each std::optional. Change both sides together.
void add_wcl_rows(CommandTable& table) {
  table.add("get_wcl_auth_status", CommandMode::Async,
            bind_command(
                [](CallContext& call, Flavor flavor, std::optional<bool> verify) {
                  // Leaving out `verify` is the same as passing false.
                  return wcl_auth_status(wcl_services(call), resolve_wcl_credentials(call.store), flavor,
                                         verify.value_or(false));
                },
                Req<Flavor>{"flavor"}, Opt<bool>{"verify"}));
  table.add("save_wcl_credentials", CommandMode::Async,
            bind_command(
                [](CallContext& call, std::optional<std::string> client_id, std::optional<std::string> client_secret,
                   Flavor flavor) { return save_wcl_credentials(wcl_services(call), client_id, client_secret, flavor); },
                Opt<std::string>{"clientId"}, Opt<std::string>{"clientSecret"}, Req<Flavor>{"flavor"}));
  table.add("discover_wtf_characters", CommandMode::Sync,
            bind_command(
                [](CallContext& call, const WowClient& client) {
                  // The linked characters are read from the configuration on every call, so a
                  // character linked since the last scan is taken into account.
                  return scan_wtf_characters(client, load_config(call.store).wcl_linked_characters);
                },
                Req<WowClient>{"client"}));
  table.add("fetch_wcl_character_profile", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, std::optional<std::uint64_t> character_id,
                   std::optional<std::string> name, std::optional<std::string> realm,
                   std::optional<std::string> region, std::optional<std::uint32_t> zone_id) {
                  // The request is filled by position. Name, realm and region share one type, so
                  // swapping two of them would still compile and look up the wrong character.
                  return fetch_wcl_character_profile(wcl_services(call), client,
                                                     WclProfileRequest{character_id, name, realm, region, zone_id});
                },
                Req<WowClient>{"client"}, Opt<std::uint64_t>{"characterId"}, Opt<std::string>{"name"},
                Opt<std::string>{"realm"}, Opt<std::string>{"region"}, Opt<std::uint32_t>{"zoneId"}));
  table.add("analyze_wcl_report", CommandMode::Async,
            bind_command(
                [](CallContext& call, const WowClient& client, const std::string& report_input,
                   std::optional<std::string> player_name) {
                  // Only the player name may be left out; it is handed on as an empty optional.
                  return analyze_wcl_report(wcl_services(call), client, report_input, player_name);
                },
                Req<WowClient>{"client"}, Req<std::string>{"reportInput"}, Opt<std::string>{"playerName"}));
  // The base of each site's web pages by site word, as configured: the interface builds its
  // Warcraft Logs links (API clients, claim, examples) on these, as the core builds its own.
  table.add("get_wcl_site_bases", CommandMode::Sync, bind_command([](CallContext& call) {
              // Starts as an object so that a configuration without sites yields {} rather than
              // null.
              Json bases = Json::object();
              for (const auto& [word, address] : call.endpoints.wcl_sites) bases[word] = wcl_site_url(call.endpoints, word);
              return bases;
            }));
}

}  // namespace corvanthe
