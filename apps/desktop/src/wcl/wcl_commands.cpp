/*
 * Runs the two user commands, fetching a character profile and analysing a report. Both go the
 * same way: credentials to token, token to lookup, then an update of the saved settings. A failure
 * in the first two steps returns at once without that update, while the outcome of the update
 * itself is ignored.
 */
#include "wcl/wcl_commands.hpp"

#include "common/text.hpp"
#include "store/config.hpp"
#include "wcl/wcl_characters.hpp"
#include "wcl/wcl_client.hpp"

namespace corvanthe {

namespace {

// Fails with kWclConnectFirst when no credentials resolve, before a token is asked for.
Result<std::string> token_for(const WclServices& services, const EnvLookup& env) {
  auto credentials = resolve_wcl_credentials(services.store, env);
  if (!credentials) return fail(std::string(kWclConnectFirst));
  return wcl_access_token(services, credentials->client_id, credentials->client_secret);
}

}  // namespace

void remember_wcl_report(std::vector<WclSavedReport>& list, WclSavedReport report) {
  // Erasing before inserting moves a report that is analysed again to the front with its new data,
  // instead of listing it twice.
  std::erase_if(list, [&](const WclSavedReport& stored) { return iequals_ascii(stored.code, report.code); });
  list.insert(list.begin(), std::move(report));
  // A full list of 12 grows to 13 with a new code, and the last entry is dropped.
  if (list.size() > kWclRecentReportLimit) list.resize(kWclRecentReportLimit);
}

Result<WclCharacterProfile> fetch_wcl_character_profile(const WclServices& services, const WowClient& client,
                                                        const WclProfileRequest& request, const EnvLookup& env) {
  auto token = token_for(services, env);
  if (!token) return fail(token.error());
  const AppConfig config = load_config(services.store);
  auto loaded = load_wcl_character_profile(services, *token, client.flavor, config.wcl_linked_characters, request);
  if (!loaded) return fail(loaded.error());
  // Re-read under the settings lock so that only this list changes; a failed write is
  // not the lookup's failure.
  (void)update_config(services.store, [&](AppConfig& latest) -> Status {
    upsert_linked_character(latest.wcl_linked_characters, loaded->second);
    return {};
  });
  return std::move(loaded->first);
}

Result<WclReportAnalysis> analyze_wcl_report(const WclServices& services, const WowClient& client, const std::string& report_input,
                                             const std::optional<std::string>& player_name, const EnvLookup& env) {
  auto token = token_for(services, env);
  if (!token) return fail(token.error());
  const AppConfig config = load_config(services.store);
  const auto characters = scan_wtf_characters(client, config.wcl_linked_characters);
  auto coached = run_wcl_report_coach(services, *token, report_input, player_name, client.flavor, characters);
  if (!coached) return fail(coached.error());
  // These names refer into coached, so the update below has to read analysis before the final move
  // takes its contents.
  auto& [analysis, discovered] = *coached;
  (void)update_config(services.store, [&](AppConfig& latest) -> Status {
    for (const auto& character : discovered) upsert_linked_character(latest.wcl_linked_characters, character);
    // The initialiser is positional, so its order must match the members of WclSavedReport.
    remember_wcl_report(latest.wcl_recent_reports,
                        WclSavedReport{analysis.code, analysis.title, analysis.zone_name, analysis.start_time,
                                       analysis.web_url, analysis.selected_player.name});
    return {};
  });
  return std::move(analysis);
}

}  // namespace corvanthe
