/*
 * Takes loot awards from the companion's saved variables to the user's guilds. One upload pass
 * parses the client's files, drops awards whose key is already in the ledger, asks the web service
 * for the guilds, picks one guild per remaining award and posts it there. The ledger, a JSON array
 * of award keys in the data folder, is the state shared between passes. A key enters it after its
 * award was accepted, so a failed post is tried again by a later pass.
 */
#include "companion/loot_council.hpp"

#include <algorithm>

#include "account/account.hpp"
#include "store/config.hpp"
#include "common/digest.hpp"
#include "common/sorted_json.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "companion/companion_data.hpp"
#include "lua/armory_snapshot.hpp"
#include "lua/saved_variables.hpp"
#include "records/record.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

// A missing field reads as empty text. Trimming makes a name of blanks empty too, which lets the
// parser drop that entry.
std::string award_text(const LuaTable& table, std::string_view key) {
  const LuaString* text = lua_string_field(table, key);
  return text ? std::string(trim(*text)) : std::string();
}

std::int64_t award_number(const LuaTable& table, std::string_view key) {
  const double* number = lua_number_field(table, key);
  return number ? lua_number_to_i64(*number) : 0;
}

}  // namespace

// Gives an empty list when the text does not parse or when a table on the way down to "awards" is
// missing.
std::vector<LootCouncilAward> parse_loot_awards(std::string_view text) {
  std::vector<LootCouncilAward> awards;
  LuaDocument db = parse_saved_variable_table(text, "CorvantheCompanionDB");
  if (!db) return awards;
  const LuaTable* council = lua_table_field(*db, "lootCouncil");
  const LuaTable* list = council ? lua_table_field(*council, "awards") : nullptr;
  if (!list) return awards;
  // The Lua keys are not used: the order comes from `ts` further down. Values that are not tables
  // are skipped.
  for (const auto& [key, value] : *list) {
    const LuaTable* entry = value.table();
    if (!entry) continue;
    // A negative item id becomes 0, the same value a missing one gets, while `ts` keeps its sign.
    LootCouncilAward award{.item_name = award_text(*entry, "itemName"),
                           .boss_name = award_text(*entry, "bossName"),
                           .awarded_to = award_text(*entry, "awardedTo"),
                           .response = award_text(*entry, "response"),
                           .note = award_text(*entry, "note"),
                           .awarded_by = award_text(*entry, "awardedBy"),
                           .realm = award_text(*entry, "realm"),
                           .item_id = std::max<std::int64_t>(award_number(*entry, "itemId"), 0),
                           .ts = award_number(*entry, "ts")};
    // Item name and recipient are the two required fields; an entry without either is dropped,
    // while the other fields may be empty.
    if (award.item_name.empty() || award.awarded_to.empty()) continue;
    awards.push_back(std::move(award));
  }
  // Stable, so awards with the same time keep the order they had in the list.
  std::stable_sort(awards.begin(), awards.end(),
                   [](const LootCouncilAward& a, const LootCouncilAward& b) { return a.ts < b.ts; });
  return awards;
}

// Awards are sorted within one file but not across files: those of the second file follow all
// those of the first.
std::vector<LootCouncilAward> read_client_loot_awards(const WowClient& client) {
  std::vector<LootCouncilAward> awards;
  std::set<std::string> keys;
  for (const auto& file : companion_saved_variables_files(client)) {
    auto text = files::read_file(file.path);
    // A file that cannot be read or is not UTF-8 is passed over, and the remaining files still
    // count.
    if (!text || !is_valid_utf8(*text)) continue;
    for (auto& award : parse_loot_awards(*text)) {
      if (keys.insert(loot_award_key(award)).second) awards.push_back(std::move(award));
    }
  }
  return awards;
}

// Boss, response, note and `awarded_by` are not part of the key, so an award whose note was edited
// later keeps its key and is not posted again. Changing the fields or their order would give
// awards new keys that no stored ledger matches, and they would be posted a second time.
std::string loot_award_key(const LootCouncilAward& award) {
  return sha256_hex(std::to_string(award.item_id) + "|" + award.item_name + "|" + award.awarded_to + "|" +
                    award.realm + "|" + std::to_string(award.ts));
}

std::filesystem::path synced_loot_awards_path(const Store& store) { return data_dir(store) / kSyncedLootAwardsFile; }

namespace {

// The ledger, and whether a file was there that could not be read as one.
std::pair<std::set<std::string>, bool> read_ledger(const Store& store) {
  const auto path = synced_loot_awards_path(store);
  std::error_code ec;
  // A missing ledger is the normal first run and is not flagged. The two returns below flag a file
  // that is there but unusable, which the upload copies aside before replacing it.
  if (!std::filesystem::exists(path, ec)) return {{}, false};
  auto text = files::read_file(path);
  if (!text) return {{}, true};
  auto keys = json::from_text<std::vector<std::string>>(*text);
  if (!keys) return {{}, true};
  return {std::set<std::string>(keys->begin(), keys->end()), false};
}

}  // namespace

std::set<std::string> load_synced_loot_award_keys(const Store& store) { return read_ledger(store).first; }

void save_synced_loot_award_keys(const Store& store, const std::set<std::string>& keys,
                                 const std::set<std::string>& live) {
  // A set iterates in ascending order, so the list is sorted and the trimming below meets the
  // smallest keys first.
  std::vector<std::string> kept(keys.begin(), keys.end());
  if (kept.size() > kMaxSyncedLootAwardKeys) {
    std::size_t excess = kept.size() - kMaxSyncedLootAwardKeys;
    std::vector<std::string> trimmed;
    trimmed.reserve(kMaxSyncedLootAwardKeys);
    for (auto& key : kept) {
      // A live key belongs to an award still present in the saved variables; dropping it would
      // post that award again. With 2003 keys the excess is 3, and the three smallest keys outside
      // `live` go. If just one key is outside `live`, 2002 stay.
      if (excess > 0 && !live.contains(key)) {
        --excess;
        continue;
      }
      trimmed.push_back(std::move(key));
    }
    kept = std::move(trimmed);
  }
  if (!ensure_data_dir(store)) return;
  (void)files::write_atomic(synced_loot_awards_path(store), json::to_compact(kept));
}

std::vector<LootCouncilAward> unsynced_loot_award_filter(const std::vector<LootCouncilAward>& awards,
                                                         const std::set<std::string>& synced) {
  std::vector<LootCouncilAward> left;
  for (const auto& award : awards) {
    if (!synced.contains(loot_award_key(award))) left.push_back(award);
  }
  return left;
}

// Missing or non-string scope members become empty text and do not reject the guild; a missing or
// unusable id does.
std::optional<std::pair<std::int64_t, GameScope>> guild_scope_from_json(const Json& guild,
                                                                        std::string_view market_region) {
  if (!guild.is_object()) return std::nullopt;
  auto id = guild.find("id");
  if (id == guild.end()) return std::nullopt;
  std::int64_t value = 0;
  // The library counts unsigned numbers as integers too, so both tests are needed to pick out the
  // signed ones. A parsed 42 is unsigned and takes the next branch, -1 takes this one.
  if (id->is_number_integer() && !id->is_number_unsigned()) {
    value = id->get<std::int64_t>();
  } else if (id->is_number_unsigned()) {
    const auto unsigned_value = id->get<std::uint64_t>();
    // An id above the signed maximum would turn negative in the cast, so it is refused.
    if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    value = static_cast<std::int64_t>(unsigned_value);
  } else {
    return std::nullopt;
  }
  auto member = [&](const char* key) {
    auto found = guild.find(key);
    return found != guild.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  return std::make_pair(value,
                        build_game_scope(member("flavor"), market_region, member("ruleset"), member("realm")));
}

std::string loot_award_body(const LootCouncilAward& award) {
  // `realm` and `awarded_by` are not sent; the realm serves to choose the guild and to form the
  // key.
  Json body = Json::object();
  body["item_id"] = award.item_id;
  body["item_name"] = award.item_name;
  body["boss_name"] = award.boss_name;
  body["awarded_to"] = award.awarded_to;
  body["response"] = award.response;
  body["note"] = award.note;
  body["awarded_at"] = award.ts;
  return json::to_compact(with_sorted_keys(body));
}

namespace {

Request bounded(Request request) {
  request.connect_timeout = kLootConnectTimeout;
  return request;
}

}  // namespace

// A guild request that cannot be sent and a reply that is not JSON are errors. No session, nothing
// new, a refused guild request or no usable guild give 0.
Result<std::uint64_t> upload_client_loot_awards(const HttpClient& http, const Store& store, const WowClient& client) {
  const AppConfig config = load_config(store);
  if (!config.auth_session || is_blank(config.auth_session->token)) return std::uint64_t{0};
  const std::string& token = config.auth_session->token;

  // The local checks come before the first request, so a pass with nothing new sends nothing.
  const auto awards = read_client_loot_awards(client);
  if (awards.empty()) return std::uint64_t{0};
  auto [synced, unreadable] = read_ledger(store);
  const auto unsynced = unsynced_loot_award_filter(awards, synced);
  if (unsynced.empty()) return std::uint64_t{0};

  const std::string base = server_base_url(store);
  auto guilds_url = web_service_url(base, "/api/v1/guilds");
  if (!guilds_url) return fail("Failed to fetch guilds for loot council sync: " + guilds_url.error());
  auto reply = http.send(bounded(web_service_request("GET", *guilds_url, base, token, kLootRequestTimeout)));
  if (!reply) return fail("Failed to fetch guilds for loot council sync: " + reply.error());
  if (!reply->ok()) return std::uint64_t{0};
  auto parsed = json::parse(reply->body);
  if (!parsed) return fail("Invalid guilds JSON: " + parsed.error());
  if (!parsed->is_object()) return std::uint64_t{0};
  auto list = parsed->find("guilds");
  if (list == parsed->end() || !list->is_array() || list->empty()) return std::uint64_t{0};

  std::vector<std::pair<std::int64_t, GameScope>> guilds;
  for (const Json& element : *list) {
    if (auto guild = guild_scope_from_json(element, config.market_region)) guilds.push_back(std::move(*guild));
  }
  if (guilds.empty()) return std::uint64_t{0};

  // Holds the keys of all awards read in this pass, posted earlier or not, so trimming the ledger
  // keeps them.
  std::set<std::string> live;
  for (const auto& award : awards) live.insert(loot_award_key(award));
  // A ledger that could not be read is copied aside before it is first replaced; when even
  // that fails it is left as it is, and this pass's awards are posted again next time.
  const bool may_write = !unreadable || files::keep_aside(synced_loot_awards_path(store)).has_value();

  std::uint64_t count = 0;
  for (const auto& award : unsynced) {
    const GameScope scope = game_scope_for_flavor(client.flavor, config.market_region, "", award.realm);
    // Three steps, from best to weakest match: the first guild with the same scope, then the first
    // with the same flavor, then the first of the list. The list is not empty here, so `chosen`
    // can be dereferenced.
    auto chosen = std::find_if(guilds.begin(), guilds.end(),
                               [&](const auto& guild) { return same_game_scope(guild.second, scope); });
    if (chosen == guilds.end()) {
      chosen = std::find_if(guilds.begin(), guilds.end(),
                            [&](const auto& guild) { return guild.second.flavor == scope.flavor; });
    }
    if (chosen == guilds.end()) chosen = guilds.begin();

    auto url = web_service_url(base, "/api/v1/guilds/" + std::to_string(chosen->first) + "/loot-awards");
    if (!url) continue;
    Request post = web_service_request("POST", *url, base, token, kLootRequestTimeout);
    post.body = RequestBody{.bytes = loot_award_body(award), .content_type = "application/json"};
    auto posted = http.send(bounded(std::move(post)));
    // A failed post leaves the key out of the ledger and goes on with the next award, so one
    // refusal does not stop the pass.
    if (!posted || !posted->ok()) continue;
    synced.insert(loot_award_key(award));
    ++count;
    // Saved after every accepted award, so a pass cut short re-posts none of them.
    if (may_write) save_synced_loot_award_keys(store, synced, live);
  }
  return count;
}

}  // namespace corvanthe
