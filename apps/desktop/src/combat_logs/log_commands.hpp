#pragma once
// The commands on one local combat log: the offline preview (the whole analysis, shaped like
// a report of the web service), the paged raw event query, and the upload to the web service
// with the archiving of what was sent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "combat_log/records.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

class Runtime;

struct CombatLogOverview {
  std::string code;
  std::string title;
  std::string zone_name;
  std::string flavor;
  std::string realm;
  std::string author_name;
  std::optional<std::int64_t> author_user_id;
  std::int64_t started_at = 0;
  std::uint64_t duration_ms = 0;
  std::uint32_t boss_kills = 0;
  std::uint32_t wipes = 0;
  bool has_raw_log = true;
  std::uint64_t raw_gz_bytes = 0;
  std::int64_t created_at = 0;
  std::vector<combat_log::FightPlayerRow> participants;
  std::vector<combat_log::FightSummary> fights;

  static constexpr std::string_view record_name = "CombatLogOverview";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CombatLogOverview;
    return std::make_tuple(
        required<&S::code>("code"), required<&S::title>("title"), required<&S::zone_name>("zoneName"),
        required<&S::flavor>("flavor"), required<&S::realm>("realm"), required<&S::author_name>("authorName"),
        optional<&S::author_user_id>("authorUserId"), required<&S::started_at>("startedAt"),
        required<&S::duration_ms>("durationMs"), required<&S::boss_kills>("bossKills"),
        required<&S::wipes>("wipes"), required<&S::has_raw_log>("hasRawLog"),
        required<&S::raw_gz_bytes>("rawGzBytes"), required<&S::created_at>("createdAt"),
        required<&S::participants>("participants"), required<&S::fights>("fights"));
  }
};

struct CombatLogPreview {
  std::string source_path;
  CombatLogOverview overview;
  std::vector<combat_log::FightAnalysis> fights;

  static constexpr std::string_view record_name = "CombatLogPreview";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CombatLogPreview;
    return std::make_tuple(required<&S::source_path>("sourcePath"), required<&S::overview>("overview"),
                           required<&S::fights>("fights"));
  }
};

struct RawEventArguments {
  std::string log_path;
  std::optional<std::uint64_t> start_line;
  std::optional<std::uint64_t> end_line;
  std::optional<std::string> event_type;
  std::optional<std::string> actor;
  std::optional<std::string> q;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};

struct UploadArguments {
  std::string log_path;
  std::optional<std::string> title;
  std::optional<std::string> visibility;
  std::optional<std::int64_t> guild_id;
  std::optional<bool> archive_after_upload;
  std::optional<std::string> report_code;
  std::optional<bool> auto_merge;
};

// Threads the analysis, query and compression hand their blocks to: one per core, less the
// reader's and the ordered pass's.
unsigned combat_log_workers();

Result<CombatLogPreview> preview_local_combat_log(Runtime& runtime, const WowClient& client,
                                                  const std::string& log_path, const std::optional<std::string>& title);
Result<combat_log::RawEventPage> query_local_combat_log_events(Runtime& runtime, const RawEventArguments& args);
// The query string of the upload, pairs in their fixed order.
std::string upload_query_string(const WowClient& client, const UploadArguments& args);
Result<Json> upload_local_combat_log(Runtime& runtime, const HttpClient& http, const Store& store,
                                     const WowClient& client, const UploadArguments& args);

class CommandTable;
// "inspect_local_combat_logs", "enable_client_advanced_logging", "preview_local_combat_log",
// "query_local_combat_log_events", "archive_local_combat_log", "delete_local_combat_log_file",
// "upload_local_combat_log", and the logs-server rows.
void add_combat_log_rows(CommandTable& table);

}  // namespace corvanthe
