/*
 * Builds the list of items to look up in the game and writes it as a Lua file. refresh_codex_queue
 * drives the rest: it merges locally scanned ids with those the web service reports, drops the
 * ones the ledger's cursors already hold, renders the text and compares it with the file on disk.
 * Failures along the way shrink the list or skip the write, and are not reported to the caller.
 */
#include "codex/queue.hpp"

#include <cstdio>
#include <limits>
#include <system_error>

#include "store/config.hpp"
#include "common/files.hpp"
#include "http/http_client.hpp"
#include "lua/armory_snapshot.hpp"
#include "market/market_scan.hpp"
#include "records/record.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

std::string codex_queue_flavor_tag(std::string_view flavor_key) {
  if (flavor_key == "retail_ptr" || flavor_key == "retail_beta") return "retail";
  if (flavor_key == "classic_ptr") return "classic";
  return std::string(flavor_key);
}

std::string codex_lua_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20;
    // the unsigned copy lets UTF-8 text through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          // Three digits, so a digit that follows is not read as part of the escape.
          char digits[5];
          // Byte 7 becomes \007; the reverse solidus, three digits and closing NUL fill the five
          // characters exactly.
          std::snprintf(digits, sizeof digits, "\\%03u", static_cast<unsigned>(byte));
          out += digits;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string codex_queue_text(std::string_view flavor_tag, const std::vector<std::uint32_t>& item_ids) {
  std::string out = "CorvantheCodexQueue = { flavor = ";
  out += codex_lua_quote(flavor_tag);
  out += ", count = ";
  out += std::to_string(item_ids.size());
  out += ", itemIds = {";
  for (std::size_t i = 0; i < item_ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(item_ids[i]);
  }
  out += "} }\n";
  return out;
}

std::vector<std::uint32_t> fetch_missing_market_items(const HttpClient& http, std::string_view base_url,
                                                      std::string_view flavor_key) {
  Request request = Request::get(std::string(base_url) + "/api/v1/db/missing-market-items?flavor=" +
                                 url_encode(flavor_key) + "&limit=15000");
  request.timeout = kCodexQueueTimeout;
  request.connect_timeout = kCodexQueueTimeout;
  auto response = http.send(request);
  std::vector<std::uint32_t> ids;
  // A failure looks the same as an empty answer, so the caller simply goes on with the scanned
  // items.
  if (!response || !response->ok()) return ids;
  auto reply = json::parse(response->body);
  if (!reply || !reply->is_object()) return ids;
  auto found = reply->find("itemIds");
  if (found == reply->end() || !found->is_array()) return ids;
  for (const Json& element : *found) {
    // An unfit element is skipped by itself and the rest of the reply still counts.
    if (!element.is_number_unsigned()) continue;
    // Read as 64 bits and narrowed only after the range check; otherwise 4294967297 would wrap to
    // 1 and pass as an item id.
    const auto id = element.get<std::uint64_t>();
    if (id >= 1 && id <= kMaxMissingItemId) ids.push_back(static_cast<std::uint32_t>(id));
  }
  return ids;
}

std::vector<std::uint32_t> codex_queue_ids(const std::set<std::uint32_t>& candidates, const CodexSyncLedger& ledger,
                                           std::string_view flavor_key) {
  std::set<std::uint32_t> excluded;
  for (const auto& [path, cursor] : ledger.files) {
    // The full flavour key is compared here, not the queue tag: a "retail" cursor excludes nothing
    // from a "retail_ptr" queue, although both queues carry the tag "retail".
    if (!cursor.cached_flavor.empty() && cursor.cached_flavor != flavor_key) continue;
    for (const auto& [key, digest] : cursor.item_hashes) {
      // ASCII digits with an optional leading plus sign, within 32 bits.
      auto id = lua_index_text(key);
      if (id && *id <= std::numeric_limits<std::uint32_t>::max()) excluded.insert(static_cast<std::uint32_t>(*id));
    }
  }
  std::vector<std::uint32_t> list;
  for (std::uint32_t id : candidates) {
    // The limit counts ids kept, so excluded ones use up no places. The set iterates in ascending
    // order, which means the highest ids are the ones cut off.
    if (list.size() == kMaxCodexQueueIds) break;
    if (!excluded.contains(id)) list.push_back(id);
  }
  return list;
}

void refresh_codex_queue(const Store& store, const HttpClient& http, market::MarketState& market, const WowClient& client,
                         std::string_view flavor_key, const CodexSyncLedger& ledger) {
  const fs::path folder = fs::path(client.addons_path) / kCodexAddonFolder;
  std::error_code ec;
  // Checked first, so a client without the add-on causes no request.
  if (!fs::is_directory(folder, ec)) return;
  std::set<std::uint32_t> candidates = market::scanned_market_item_ids(market.scans, client, data_dir(store));
  // Zero is removed from the scanned ids only, because the fetched ones already start at 1.
  candidates.erase(0);
  for (std::uint32_t id : fetch_missing_market_items(http, server_base_url(store), flavor_key)) {
    candidates.insert(id);
  }
  const std::string text = codex_queue_text(codex_queue_flavor_tag(flavor_key), codex_queue_ids(candidates, ledger, flavor_key));
  const fs::path path = folder / kCodexQueueFile;
  // A missing or unreadable file counts as changed and is written. A failed write is dropped; the
  // next refresh compares again and so retries it.
  if (auto held = files::read_file(path); held && *held == text) return;
  (void)files::write_atomic(path, text);
}

}  // namespace corvanthe
