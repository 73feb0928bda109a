/*
 * Talks to the web service's pack directory and keeps the custom packs in the settings linked to
 * its entries. A call takes the base address from the store, builds a URL, sends the request and,
 * except when deleting, parses the reply; the first step that fails ends it with a failed result.
 * Searching and reading go out with or without a stored session, while deleting and publishing
 * stop before any request when there is none. Publishing and pulling finish in update_config,
 * where server_id ties a local pack to its directory entry.
 */
#include "community/community.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "account/account.hpp"
#include "store/config.hpp"
#include "common/text.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

// A filter argument goes out unless it is absent, blank, or exactly "all".
bool sends_filter(const std::optional<std::string>& value) {
  // The match with "all" is exact, so "All" or " all " still goes out as a filter.
  return value && !is_blank(*value) && *value != "all";
}

// A missing session is no error here: searching and reading pass the empty optional on, whereas
// require_pack_session_token turns the same absence into a failure.
std::optional<std::string> session_token(const Store& store) {
  if (auto session = load_config(store).auth_session) return session->token;
  return std::nullopt;
}

// "{base}/api/v1/packs/{id}" with the trimmed id as one encoded path segment.
Result<std::string> pack_url(const std::string& base, std::string_view pack_id) {
  // No query text is added here, which is why the detail fetch can append "?preview=true"
  // directly.
  return web_service_url(base, "/api/v1/packs/" + url_path_segment(trim(pack_id)));
}

// The directory's counts and times arrive signed. A plain cast would turn -1 into
// 18446744073709551615, so anything below zero becomes 0.
std::uint64_t not_negative(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

}  // namespace

// Only the query is trimmed; the other texts go out as given. With kind "addon", flavor "all", no
// faction, query " tank ", sort "new" and mine_only set, the pairs are kind=addon, q=tank,
// sort=new, mine=true, limit=60.
std::string community_search_query(const CommunitySearch& search) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (sends_filter(search.kind)) pairs.emplace_back("kind", *search.kind);
  if (sends_filter(search.flavor)) pairs.emplace_back("flavor", *search.flavor);
  if (sends_filter(search.faction)) pairs.emplace_back("faction", *search.faction);
  if (std::string query = trimmed(search.query); !query.empty()) pairs.emplace_back("q", std::move(query));
  if (!is_blank(search.sort)) pairs.emplace_back("sort", search.sort);
  if (search.mine_only) pairs.emplace_back("mine", "true");
  // Added unconditionally, so the result is never empty and the search can put "?" before it
  // without a check.
  pairs.emplace_back("limit", std::to_string(kCommunitySearchLimit));
  return form_query(pairs);
}

Flavor flavor_from_pack_key(std::string_view key) {
  // Built on the first call and only read afterwards. The key is trimmed and lower-cased before
  // the lookup, so " Retail_PTR " finds RetailPtr, while "retail-ptr" misses and falls back.
  static const std::map<std::string, Flavor, std::less<>> kFlavors{
      {"retail", Flavor::Retail},         {"classic", Flavor::Classic},
      {"classic_era", Flavor::ClassicEra}, {"classic_anniversary", Flavor::ClassicAnniversary},
      {"retail_ptr", Flavor::RetailPtr},  {"retail_beta", Flavor::RetailBeta},
      {"classic_ptr", Flavor::ClassicPtr},
  };
  auto found = kFlavors.find(ascii_lower(trim(key)));
  return found == kFlavors.end() ? Flavor::Forever : found->second;
}

// Only the presence of a session is tested; whether the service still accepts its token shows in
// the reply to the request.
Result<CorvantheAuthSession> require_pack_session_token(const Store& store) {
  if (auto session = load_config(store).auth_session) return std::move(*session);
  return fail(std::string(kPackSignInMessage));
}

// Name, tagline and flavour go out twice: at the top level for the entry, and inside the payload,
// which has the ExportedAddonPack shape that pull_community_addon_pack decodes. An upload without
// a server_pack_id sends a null id.
Json addon_pack_upload_body(const AddonPackUpload& upload) {
  ExportedAddonPack payload{1, upload.flavor, upload.name, upload.tagline, upload.addons};
  Json body = Json::object();
  body["id"] = upload.server_pack_id ? Json(*upload.server_pack_id) : Json(nullptr);
  body["kind"] = "addon";
  body["name"] = upload.name;
  body["tagline"] = upload.tagline;
  body["description"] = upload.description;
  body["flavor"] = json::to_value(upload.flavor);
  body["faction"] = "all";
  body["version"] = upload.version;
  body["tags"] = json::to_value(upload.tags);
  body["payload"] = json::to_value(payload);
  return with_sorted_keys(body);
}

// ------------------------------------------------------------------------------ directory

Result<CommunityPackListPayload> search_community_packs(const HttpClient& http, const Store& store,
                                                        const CommunitySearch& search) {
  const std::string base = server_base_url(store);
  const auto token = session_token(store);
  auto url = web_service_url(base, "/api/v1/packs?" + community_search_query(search));
  if (!url) return fail("Could not reach Corvanthe pack directory: " + url.error());

  auto reply = send_to_service(http, web_service_request("GET", *url, base, token), kPacksService);
  if (!reply) return fail(std::move(reply.error()));
  // A reply that does not fit the record gives the general unreadable message; the parser's own
  // error is dropped.
  auto list = json::from_text<CommunityPackListPayload>(reply->body);
  if (!list) return fail(service_unreadable(kPacksService));
  return std::move(*list);
}

// The payload stays undecoded because its shape depends on the pack's kind, so a caller has to
// check pack.kind before reading it.
Result<CommunityPackDetailPayload> fetch_community_pack_detail(const HttpClient& http, const Store& store,
                                                               std::string_view pack_id, bool preview) {
  const std::string base = server_base_url(store);
  const auto token = session_token(store);
  auto url = pack_url(base, pack_id);
  if (!url) return fail("Failed downloading community pack: " + url.error());
  if (preview) *url += "?preview=true";

  auto reply = send_to_service(http, web_service_request("GET", *url, base, token), kPacksService);
  if (!reply) return fail(std::move(reply.error()));
  auto detail = json::from_text<CommunityPackDetailPayload>(reply->body);
  if (!detail) return fail(service_unreadable(kPacksService));
  return std::move(*detail);
}

// Removes the directory's copy only. The settings are not written, so a local pack linked to the
// entry keeps its server_id. The reply's body is ignored.
Status delete_community_pack(const HttpClient& http, const Store& store, std::string_view server_pack_id) {
  auto session = require_pack_session_token(store);
  if (!session) return fail(std::move(session.error()));
  const std::string base = server_base_url(store);
  auto url = pack_url(base, server_pack_id);
  if (!url) return fail("Failed contacting server: " + url.error());

  auto reply = send_to_service(http, web_service_request("DELETE", *url, base, session->token), kPacksService);
  if (!reply) return fail(std::move(reply.error()));
  return {};
}

// ------------------------------------------------------------------------- publish and pull

Result<CommunityPackSummary> publish_addon_pack_to_server(const HttpClient& http, const Store& store,
                                                          const AddonPackUpload& upload) {
  auto session = require_pack_session_token(store);
  if (!session) return fail(std::move(session.error()));
  // Comes after the session check, so a signed-out user with an empty selection sees the sign-in
  // message.
  if (upload.addons.empty()) return fail("Select at least 1 addon to publish.");

  const std::string base = server_base_url(store);
  auto url = web_service_url(base, "/api/v1/packs");
  if (!url) return fail("Failed uploading addon pack: " + url.error());
  auto request = web_service_request("POST", *url, base, session->token);
  request.body = RequestBody{json::to_compact(addon_pack_upload_body(upload)), "application/json"};

  auto reply = send_to_service(http, request, kPacksService);
  if (!reply) return fail(std::move(reply.error()));
  auto stored = json::from_text<CommunityPackSummary>(reply->body);
  if (!stored) return fail(service_unreadable(kPacksService));

  // Without a local id the directory's answer is returned but not recorded in the settings.
  if (upload.local_pack_id) {
    // Only the matching pack changes; when none matches nothing is written. A failed write
    // leaves the upload itself done.
    (void)update_config(store, [&](AppConfig& config) -> Status {
      auto found = std::find_if(config.custom_packs.begin(), config.custom_packs.end(),
                                [&](const CustomAddonPack& pack) { return pack.id == *upload.local_pack_id; });
      if (found == config.custom_packs.end()) return fail("no such pack");
      // This link lets a later pull of the same entry find this pack and replace it instead of
      // adding a second one.
      found->server_id = stored->id;
      found->author = stored->author_name;
      found->version = stored->version;
      found->tags = stored->tags;
      found->downloads = not_negative(stored->downloads);
      found->updated_at = not_negative(stored->updated_at);
      return {};
    });
  }
  return std::move(*stored);
}

Result<CustomAddonPack> pull_community_addon_pack(const HttpClient& http, const Store& store,
                                                  std::string_view server_pack_id) {
  auto detail = fetch_community_pack_detail(http, store, server_pack_id, false);
  if (!detail) return fail(std::move(detail.error()));
  const CommunityPackSummary& entry = detail->pack;
  // Checked before decoding, so a leveling pack gets this message rather than a payload error.
  if (entry.kind != "addon") return fail("That community pack is not an Addon Pack.");
  auto content = json::from_value<ExportedAddonPack>(detail->payload);
  if (!content) return fail("Invalid addon pack payload: " + content.error());
  if (content->addons.empty()) return fail("Downloaded addon pack contains no addons.");

  CustomAddonPack pulled;
  pulled.name = entry.name;
  pulled.tagline = entry.tagline;
  pulled.flavor = flavor_from_pack_key(entry.flavor);
  pulled.addons = std::move(content->addons);
  pulled.server_id = entry.id;
  pulled.author = entry.author_name;
  pulled.version = entry.version;
  pulled.tags = entry.tags;
  pulled.downloads = not_negative(entry.downloads);
  pulled.updated_at = not_negative(entry.updated_at);

  auto written = update_config(store, [&](AppConfig& config) -> Status {
    auto& packs = config.custom_packs;
    auto linked = std::find_if(packs.begin(), packs.end(),
                               [&](const CustomAddonPack& pack) { return pack.server_id == entry.id; });
    // Chosen inside the update, against the very list being changed. A pack already linked to the
    // entry keeps its local id; otherwise entry "42" becomes "community-42".
    pulled.id = linked != packs.end() ? linked->id : "community-" + entry.id;
    // Searched again by id, because a pack may already hold the "community-" id without being
    // linked to the entry; inserting then would leave two packs with one id.
    auto same = std::find_if(packs.begin(), packs.end(), [&](const CustomAddonPack& pack) { return pack.id == pulled.id; });
    // The whole pack is replaced, so local edits to it are lost. A new pack goes to the front of
    // the list.
    if (same != packs.end()) {
      *same = pulled;
    } else {
      packs.insert(packs.begin(), pulled);
    }
    return {};
  });
  if (!written) return fail(std::move(written.error()));
  // The lambda captured `pulled` by reference, so the returned pack carries the id chosen during
  // the update.
  return pulled;
}

}  // namespace corvanthe
