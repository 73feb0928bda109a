#pragma once
// The Codex queue file: the items the companion's Codex module should look up in the game
// next (the local auction scan's items and those the web service misses, less what this
// flavour's cursors already hold), as one Lua line in the module's add-on folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codex/ledger.hpp"
#include "http/http_client.hpp"
#include "market/market_scan.hpp"
#include "store/store.hpp"
#include "records/client.hpp"

namespace corvanthe {

class HttpClient;

inline constexpr std::string_view kCodexAddonFolder = "CorvantheCompanion_Codex";
inline constexpr std::string_view kCodexQueueFile = "CorvantheCodexQueue.lua";
inline constexpr std::size_t kMaxCodexQueueIds = 20000;
inline constexpr std::uint32_t kMaxMissingItemId = 4999999;
inline constexpr std::chrono::milliseconds kCodexQueueTimeout{4000};

// The flavour tag the companion compares the queue's `flavor` with: test clients read the
// queue of their edition (retail_ptr, retail_beta: "retail"; classic_ptr: "classic").
std::string codex_queue_flavor_tag(std::string_view flavor_key);

// A Lua string literal: quotation mark and reverse solidus escaped, line feed, carriage return
// and tab as \n \r \t, other control bytes as \ddd.
std::string codex_lua_quote(std::string_view text);

// The file's one line: `CorvantheCodexQueue = { flavor = "...", count = N, itemIds = {...} }`.
std::string codex_queue_text(std::string_view flavor_tag, const std::vector<std::uint32_t>& item_ids);

// The ids the web service reports missing: the unsigned integers from 1 to 4999999 of the
// reply's `itemIds`; nothing for a failed request or a reply of another shape.
std::vector<std::uint32_t> fetch_missing_market_items(const HttpClient& http, std::string_view base_url,
                                                      std::string_view flavor_key);

// The candidates without the items of the cursors of the same flavour (or of none), in
// ascending order, the first 20000.
std::vector<std::uint32_t> codex_queue_ids(const std::set<std::uint32_t>& candidates, const CodexSyncLedger& ledger,
                                           std::string_view flavor_key);

// The queue step of a sync run: nothing when the client has no Codex add-on folder; writes
// the file only when its text changed. Never fails.
void refresh_codex_queue(const Store& store, const HttpClient& http, market::MarketState& market, const WowClient& client,
                         std::string_view flavor_key, const CodexSyncLedger& ledger);

}  // namespace corvanthe
