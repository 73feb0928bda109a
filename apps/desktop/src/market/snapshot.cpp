#include "market/snapshot.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace corvanthe::market {

namespace {

bool holds(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return iequals_ascii(n, name); });
}

// A realm folder named after a realm adds nothing when a key of that realm and a faction is listed.
bool folder_covered(const std::vector<std::string>& list, std::string_view folder) {
  const std::string prefix = ascii_lower(folder) + "-";
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& n) { return ascii_lower(n).starts_with(prefix); });
}

std::optional<std::uint64_t> unless_zero(std::uint64_t value) {
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

LoadedMarketSnapshot load_market_snapshot(const SnapshotSources& sources, const WowClient& client,
                                          const std::filesystem::path& data_dir,
                                          std::optional<std::string_view> base_url, std::string_view region,
                                          std::optional<std::string_view> realm,
                                          const std::vector<std::uint32_t>& extra_ids) {
  LoadedMarketSnapshot out;
  const auto scan = read_market_scan(sources.scans, client, data_dir);
  out.has_local_scan = scan != nullptr;
  if (scan && !scan->source_sha256.empty()) out.local_scan_sha256 = scan->source_sha256;
  const auto community = fetch_remote_market(sources.remote, sources.clock, sources.http, client, data_dir, base_url,
                                             region, realm, extra_ids, &out.community_error);
  const auto uploads = load_market_upload_state(data_dir);
  if (auto found = uploads.clients.find(client.id); found != uploads.clients.end()) {
    out.last_auto_uploaded_at = unless_zero(found->second.last_uploaded_at);
  }

  if (scan) out.realms = scan->realms;
  if (community) {
    for (const auto& entry : community->realms) {
      if (!holds(out.realms, entry.realm)) out.realms.push_back(entry.realm);
    }
    for (const auto& name : community->all_realm_names) {
      if (!holds(out.realms, name)) out.realms.push_back(name);
    }
  }
  for (const auto& folder : list_wtf_realm_names(client)) {
    if (!holds(out.realms, folder) && !folder_covered(out.realms, folder)) out.realms.push_back(folder);
  }
  if (out.realms.empty()) return out;

  out.active_realm = out.realms.front();
  if (realm) {
    for (const auto& name : out.realms) {
      if (iequals_ascii(name, *realm)) {
        out.active_realm = name;
        break;
      }
    }
  }
  out.active_ruleset = market_realm_scope(client.flavor, out.active_realm).first;

  const std::vector<CachedMarketItem>* local = nullptr;
  if (scan) {
    if (auto found = scan->by_realm.find(out.active_realm); found != scan->by_realm.end()) local = &found->second;
  }
  const RemoteRealmEntry* entry = nullptr;
  if (community) {
    for (const auto& candidate : community->realms) {
      if (iequals_ascii(candidate.realm, out.active_realm)) {
        entry = &candidate;
        break;
      }
    }
  }
  if (local && entry) {
    out.source = "hybrid";
    out.items = merge_market_item_lists(entry->items, entry->last_updated, *local, scan->mtime);
    out.total_scanned_items = std::max<std::uint64_t>(entry->item_count, out.items.size());
    out.last_scanned_at = unless_zero(std::max(entry->last_updated, scan->mtime));
  } else if (local) {
    out.source = "local";
    out.items = *local;
    out.total_scanned_items = local->size();
    out.last_scanned_at = unless_zero(scan->mtime);
  } else if (entry) {
    out.source = "community";
    out.items = entry->items;
    out.total_scanned_items = std::max<std::uint64_t>(entry->items.size(), entry->item_count);
    out.last_scanned_at = unless_zero(entry->last_updated);
  }
  return out;
}

}  // namespace corvanthe::market
