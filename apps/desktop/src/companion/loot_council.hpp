#pragma once
// Loot-council awards the companion records in the game, brought to the user's guilds on the
// web service by the upload loop. Each award has a stable key; the keys already accepted are
// kept in `loot_council_synced.json`, so an award is posted once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "discovery/game_scope.hpp"
#include "http/http_client.hpp"
#include "records/client.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kSyncedLootAwardsFile = "loot_council_synced.json";
inline constexpr std::size_t kMaxSyncedLootAwardKeys = 2000;
// A hung web service never holds up the upload loop.
inline constexpr std::chrono::milliseconds kLootConnectTimeout{15'000};
inline constexpr std::chrono::milliseconds kLootRequestTimeout{120'000};

struct LootCouncilAward {
  std::string item_name;
  std::string boss_name;
  std::string awarded_to;
  std::string response;
  std::string note;
  std::string awarded_by;
  std::string realm;
  std::int64_t item_id = 0;
  std::int64_t ts = 0;
};

// The awards of one saved-variables text, by `ts` (stable); never fails.
std::vector<LootCouncilAward> parse_loot_awards(std::string_view text);
// Every award in the client's companion files, each key once (the first met wins).
std::vector<LootCouncilAward> read_client_loot_awards(const WowClient& client);

// SHA-256 of "itemId|itemName|awardedTo|realm|ts", as 64 lower-case hex digits.
std::string loot_award_key(const LootCouncilAward& award);

std::filesystem::path synced_loot_awards_path(const Store& store);
// The ledger; empty when the file is missing, unreadable or not a JSON array of strings.
std::set<std::string> load_synced_loot_award_keys(const Store& store);
// Writes the ledger sorted, at most 2000 keys: only as many as must go are dropped, the
// smallest first, never one in `live` (the keys of the awards read in this step). A write
// failure is ignored.
void save_synced_loot_award_keys(const Store& store, const std::set<std::string>& keys,
                                 const std::set<std::string>& live = {});

std::vector<LootCouncilAward> unsynced_loot_award_filter(const std::vector<LootCouncilAward>& awards,
                                                         const std::set<std::string>& synced);

// One element of the guilds reply as an id and its scope; nothing when it has no integer "id".
std::optional<std::pair<std::int64_t, GameScope>> guild_scope_from_json(const Json& guild,
                                                                        std::string_view market_region);

// The compact upload body of one award, keys in byte order.
std::string loot_award_body(const LootCouncilAward& award);

// The loot-council step of the upload loop for one client: the number of awards the web
// service accepted in this call.
Result<std::uint64_t> upload_client_loot_awards(const HttpClient& http, const Store& store, const WowClient& client);

}  // namespace corvanthe
