/*
 * Sends cached auction scans to the market server and records per client what was accepted. Both
 * the automatic and the manual path read a scan, send realms through upload_market_scan and store
 * realm digests in the persisted upload state. The automatic path uses those digests to skip
 * unchanged files and realms, while the manual path sends one realm regardless and then updates
 * the same record. Server address and region are normalized before they are stored, since a later
 * run compares them as plain strings.
 */
#include "market/market_upload.hpp"

#include "account/account.hpp"
#include "store/config.hpp"
#include "commands/event_sink.hpp"
#include "common/clock.hpp"
#include "common/format.hpp"
#include "common/gzip.hpp"
#include "common/origin.hpp"
#include "common/text.hpp"
#include "http/http_client.hpp"
#include "store/config.hpp"

namespace corvanthe::market {

namespace {

// Removes outer blanks, then trailing slashes: " host// " becomes "host". The upload path starts
// with a slash, so joining the two yields exactly one.
std::string trimmed_base(std::string_view url) {
  std::string_view base = trim(url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Gives the form kept in upload records: " EU " becomes "eu" and a blank region "us", so a change
// of case or spacing does not look like a new target.
std::string region_key(std::string_view region) {
  std::string key = ascii_lower(trim(region));
  return key.empty() ? "us" : key;
}

std::optional<std::string> battletag_of(const std::optional<CorvantheAuthSession>& session) {
  if (!session) return std::nullopt;
  std::string tag = trimmed(session->user.battletag);
  if (tag.empty()) return std::nullopt;
  return tag;
}

// Checks just that a token is present; whether it is still accepted shows in the server's answer.
bool signed_in(const std::optional<CorvantheAuthSession>& session) { return session && !is_blank(session->token); }

// Null for an unknown realm or an empty list. The match is exact, so callers pass the spelling
// from the scan's own realm list. The pointer refers into the scan and is valid while the caller
// holds it.
const std::vector<CachedMarketItem>* realm_items(const MarketCacheFile& scan, const std::string& realm) {
  auto found = scan.by_realm.find(realm);
  if (found == scan.by_realm.end() || found->second.empty()) return nullptr;
  return &found->second;
}

}  // namespace

Result<MarketSyncResult> upload_market_scan(std::string_view realm_key, const std::vector<CachedMarketItem>& items,
                                            std::string_view base_url, std::string_view region,
                                            std::uint64_t scanned_at,
                                            const std::optional<CorvantheAuthSession>& session,
                                            const HttpClient& http, const WowClient& client) {
  auto [ruleset, realm] = market_realm_scope(client.flavor, realm_key);
  // Comes before the costly compression, and the token access further down relies on it, as the
  // session may be absent.
  if (!signed_in(session)) return fail(std::string(kMarketSignIn));
  MarketScanUpload upload;
  upload.flavor = std::string(json::enum_text(client.flavor));
  // The region sent is trimmed but keeps its case, unlike the one stored in the upload record.
  upload.region = trimmed(region);
  if (upload.region.empty()) upload.region = "us";
  upload.ruleset = std::move(ruleset);
  upload.realm = std::move(realm);
  upload.uploader = battletag_of(session);
  upload.scanned_at = scanned_at;
  upload.items.reserve(items.size());
  for (const auto& item : items) upload.items.push_back({item.id, item.c, item.q, item.hl});
  // Level 1: market scans are large and sent often.
  auto body = gzip_compress(json::to_compact(upload), 1, "Failed compressing upload", "Failed finishing gzip");
  if (!body) return fail(std::move(body.error()));

  const std::string base(base_url);
  Request request = web_service_request("POST", base + std::string(kMarketUploadPath), base,
                                        trimmed(session->token), kUploadTimeout);
  request.connect_timeout = kUploadConnectTimeout;
  request.headers.add("Content-Type", "application/json");
  // The content type describes the JSON inside; this header tells the server to unpack it first.
  request.headers.add("Content-Encoding", "gzip");
  request.user_agent = std::string(kMarketUserAgent);
  request.body = RequestBody{std::move(*body), "application/json", std::nullopt};
  auto response = http.send(request);
  if (!response) return fail("Could not connect to the market server. Please check your internet connection.");
  if (!response->ok()) {
    return fail(format("Market server could not accept the upload right now (status {}).", response->status));
  }
  // An unreadable answer counts as a failure even with a success status, so callers do not record
  // the realm as accepted.
  auto result = json::from_text<MarketSyncResult>(response->body);
  if (!result) return fail("Received an invalid response from the market server.");
  return *result;
}

Result<MarketAutoSyncStatus> run_market_auto_sync(MarketState& market, const HttpClient& http,
                                                  const WowClient& client, std::optional<std::string> chosen,
                                                  const std::filesystem::path& data_dir, std::string_view server_url,
                                                  std::string_view region,
                                                  const std::optional<CorvantheAuthSession>& session) {
  // Held from before the upload state is loaded until after it is saved, so a second automatic run
  // starts from the digests the first one stored.
  std::lock_guard run(market.run_lock);
  MarketAutoSyncStatus status;
  status.client_id = client.id;
  const std::string base = trimmed_base(server_url);
  // Without a server address, or below without a digest, the status carries just the client id and
  // nothing is treated as an error.
  if (base.empty()) return status;
  const auto files = locate_market_scan_files(client);
  const auto digest = hash_market_scan_files(files);
  if (!digest) return status;
  const std::string region_id = region_key(region);
  PersistedMarketUploadState state = load_market_upload_state(data_dir);
  ClientUploadRecord record;
  if (auto found = state.clients.find(client.id); found != state.clients.end()) record = found->second;
  // Reports the current digest and the earlier upload time; a time of 0 means no upload was
  // recorded and is left out.
  auto unchanged = [&] {
    status.file_sha256 = *digest;
    if (record.last_uploaded_at != 0) status.last_uploaded_at = record.last_uploaded_at;
    return status;
  };
  // The cheap way out: files, server and region are as last recorded, so nothing is parsed. It
  // precedes the sign-in check, so a signed-out user sees no error while there is nothing to send.
  if (record.file_sha256 == *digest && record.server_url == base && record.region == region_id) return unchanged();
  // Passing the digest spares a second hashing and makes the memo and cache file prove they hold
  // exactly these contents.
  auto scan = read_market_scan(market.scans, client, data_dir, std::string_view(*digest));
  if (!scan) return unchanged();
  // Something to upload, and no one to upload it as.
  if (!signed_in(session)) return fail(std::string(kMarketSignIn));

  // The chosen realm goes first, the others follow in scan order. With realms Alpha, Beta, Gamma
  // and the choice "beta", the order is Beta, Alpha, Gamma; a choice not in the scan changes
  // nothing.
  std::vector<std::string> order;
  if (chosen) {
    for (const auto& realm : scan->realms) {
      if (iequals_ascii(realm, *chosen)) {
        order.push_back(realm);
        break;
      }
    }
  }
  for (const auto& realm : scan->realms) {
    bool seen = false;
    for (const auto& taken : order) seen = seen || iequals_ascii(taken, realm);
    if (!seen) order.push_back(realm);
  }
  // Digests record what one server and region accepted. For another target the record starts
  // empty, so every realm with items is sent again.
  const bool same_target = record.server_url == base && record.region == region_id;
  ClientUploadRecord working = same_target ? record : ClientUploadRecord{};
  working.server_url = base;
  working.region = region_id;

  std::optional<std::string> first_failure;
  for (const auto& realm : order) {
    const auto* items = realm_items(*scan, realm);
    if (!items) continue;
    const std::string key = ascii_lower(realm);
    const std::string realm_digest = hash_market_realm(*items);
    if (same_target) {
      auto held = working.realm_hashes.find(key);
      if (held != working.realm_hashes.end() && held->second == realm_digest) continue;
    }
    auto uploaded = upload_market_scan(realm, *items, base, region, scan->mtime, session, http, client);
    if (!uploaded) {
      // One failed realm does not stop the rest. Its digest is not updated, so the next run tries
      // it again.
      if (!first_failure) first_failure = uploaded.error();
      continue;
    }
    working.realm_hashes[key] = realm_digest;
    working.last_uploaded_at = unix_now();
    working.uploader_battletag = battletag_of(session);
    status.uploaded_realms.push_back(realm);
    status.total_accepted += uploaded->accepted;
  }
  // The file digest stands for all realms together. If the second of three fails, the first and
  // third are recorded but this is not, so the next run passes the early exit and sends just the
  // second.
  if (!first_failure) working.file_sha256 = *digest;
  // Saved even after failures, so that realms already accepted are not sent again.
  state.clients[client.id] = working;
  save_market_upload_state(data_dir, state);
  // An error is returned if no realm got through; after a partial success the status lists the
  // accepted realms and the failure is left to the next run.
  if (first_failure && status.uploaded_realms.empty()) return fail(std::move(*first_failure));
  status.uploaded = !status.uploaded_realms.empty();
  status.file_sha256 = *digest;
  if (working.last_uploaded_at != 0) status.last_uploaded_at = working.last_uploaded_at;
  return status;
}

// A setting equal to the default origin counts as not set and yields the built-in address. Any
// other value is returned as typed; callers clean it with trimmed_base.
std::string market_server_url(const AppConfig& config, std::string_view built_in) {
  const auto& url = config.market_server_url;
  if (!url || is_blank(*url) || trim(*url) == kDefaultServerOrigin) return std::string(built_in);
  return *url;
}

std::optional<std::string> chosen_market_realm(const AppConfig& config, const WowClient& client,
                                               std::optional<std::string> realm) {
  if (realm) return realm;
  if (auto found = config.market_selected_realms.find(client.id); found != config.market_selected_realms.end()) {
    return found->second;
  }
  return std::nullopt;
}

Result<MarketSyncResult> sync_market_to_server(const Store& store, const HttpClient& http, MarketState& market,
                                               const WowClient& client, std::optional<std::string> realm) {
  const AppConfig config = load_config(store);
  const std::string base = trimmed_base(market_server_url(config, store.web_service));
  if (base.empty()) return fail("Market Server URL is not configured in Settings.");
  const auto chosen = chosen_market_realm(config, client, std::move(realm));
  const std::filesystem::path data = data_dir(store);
  // No digest is given, so a fresh parse computes one itself; it is needed below to mark the files
  // as fully uploaded.
  auto scan = read_market_scan(market.scans, client, data);
  if (!scan) return fail("No local Auctionator scan found to upload.");
  std::string picked;
  if (chosen) {
    for (const auto& r : scan->realms) {
      if (iequals_ascii(r, *chosen)) {
        picked = r;
        break;
      }
    }
  }
  // Reached with no choice or with one the scan does not contain; the top-ranked realm is taken
  // instead.
  if (picked.empty()) {
    if (scan->realms.empty()) return fail("No realm found in Auctionator database.");
    picked = scan->realms.front();
  }
  const auto* items = realm_items(*scan, picked);
  if (!items) return fail(format("No items cached for realm {}", picked));
  auto result = upload_market_scan(picked, *items, base, config.market_region, scan->mtime, config.auth_session,
                                   http, client);
  // A failed upload returns before the state is touched, so the record still describes the last
  // accepted data.
  if (!result) return result;
  PersistedMarketUploadState upload_state = load_market_upload_state(data);
  ClientUploadRecord& record = upload_state.clients[client.id];
  record.server_url = base;
  record.region = region_key(config.market_region);
  record.last_uploaded_at = unix_now();
  record.uploader_battletag = battletag_of(config.auth_session);
  // Same lower-case key and same digest function as in the automatic sync, which can then skip
  // this realm.
  record.realm_hashes[ascii_lower(picked)] = hash_market_realm(*items);
  // The file digest is stored only if every realm with items has its current digest on record.
  // With two realms and just one ever sent, the other has no entry, so file_sha256 is left as it
  // was instead of marking both as sent.
  bool all_current = !scan->source_sha256.empty();
  for (const auto& [r, list] : scan->by_realm) {
    if (list.empty()) continue;
    auto held = record.realm_hashes.find(ascii_lower(r));
    all_current = all_current && held != record.realm_hashes.end() && held->second == hash_market_realm(list);
  }
  if (all_current) record.file_sha256 = scan->source_sha256;
  save_market_upload_state(data, upload_state);
  return result;
}

std::optional<MarketAutoSyncStatus> auto_upload_step(const Store& store, const HttpClient& http, MarketState& market,
                                                     const AppConfig& config, const WowClient& client,
                                                     EventSink* events) {
  // With no realm asked for, this yields the remembered one or none; it decides which realm goes
  // first, not which ones are sent.
  const auto realm = chosen_market_realm(config, client, std::nullopt);
  auto status = run_market_auto_sync(market, http, client, realm, data_dir(store),
                                     market_server_url(config, store.web_service), config.market_region,
                                     config.auth_session);
  if (!status || !status->uploaded) return std::nullopt;
  // Same event name and payload as the check_market_auto_sync command, so listeners need not know
  // which of the two ran.
  if (events) events->emit(std::string(kMarketAutoUploadedEvent), json::to_value(*status));
  return *status;
}

}  // namespace corvanthe::market
