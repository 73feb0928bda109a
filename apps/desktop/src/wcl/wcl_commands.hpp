#pragma once
// The profile and report-analysis commands: credentials to token, the lookup, and what it
// learned written back into the settings (linked characters, recent reports).
#include <optional>
#include <string>

#include "common/result.hpp"
#include "records/client.hpp"
#include "store/keys.hpp"
#include "wcl/wcl_coach.hpp"
#include "wcl/wcl_profile.hpp"

namespace corvanthe {

inline constexpr std::string_view kWclConnectFirst =
    "Connect your Warcraft Logs API client first (click (?) for the 30-second setup guide).";
inline constexpr std::size_t kWclRecentReportLimit = 12;

Result<WclCharacterProfile> fetch_wcl_character_profile(const WclServices& services, const WowClient& client,
                                                        const WclProfileRequest& request,
                                                        const EnvLookup& env = process_env);
Result<WclReportAnalysis> analyze_wcl_report(const WclServices& services, const WowClient& client, const std::string& report_input,
                                             const std::optional<std::string>& player_name,
                                             const EnvLookup& env = process_env);

// Drops reports with the same code (ASCII case ignored), puts `report` first, keeps 12.
void remember_wcl_report(std::vector<WclSavedReport>& list, WclSavedReport report);

}  // namespace corvanthe
