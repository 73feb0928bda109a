/*
 * Publishes leveling packs to the directory and pulls them back through the guide's own load,
 * parse and store functions. Publishing loads the local pack, lays the user's edits over a copy,
 * uploads that and then records the directory's answer. Pulling goes the other way: it fetches the
 * entry, parses its payload as a guide pack, overwrites the pack's metadata from the entry and
 * stores it.
 */
#include "community/leveling_packs.hpp"

#include <utility>

#include "account/account.hpp"
#include "common/sorted_json.hpp"
#include "common/text.hpp"
#include "guide/packs.hpp"

namespace corvanthe {

Json leveling_pack_upload_body(const LevelingPackUpload& upload, const LevelingPackFile& loaded) {
  // The edits go into a copy, so the loaded pack and its stored server id stay as they were.
  LevelingPackFile edited = loaded;
  LevelingPackMeta& meta = edited.pack;
  meta.name = trimmed(upload.name);
  meta.tagline = trimmed(upload.tagline);
  meta.description = trimmed(upload.description);
  meta.flavor = trimmed(upload.flavor);
  meta.faction = trimmed(upload.faction);
  meta.version = trimmed(upload.version);
  meta.tags = upload.tags;
  // The payload names no author; a pull fills the field from the entry's author_name.
  meta.author.clear();
  // Keeps the dataset's title equal to the trimmed pack name.
  edited.dataset.title = meta.name;

  Json body = Json::object();
  const bool builtin = upload.local_pack_id == kBuiltinGuidePackId;
  // The built-in pack goes out with a null id even if a server id is recorded for it. Another pack
  // sends its recorded id, or null when it has none.
  body["id"] = !builtin && loaded.pack.server_id ? Json(*loaded.pack.server_id) : Json(nullptr);
  body["kind"] = "leveling";
  body["name"] = meta.name;
  body["tagline"] = meta.tagline;
  body["description"] = meta.description;
  body["flavor"] = meta.flavor;
  body["faction"] = meta.faction;
  body["version"] = meta.version;
  body["tags"] = json::to_value(upload.tags);
  body["payload"] = json::to_value(edited);
  return with_sorted_keys(body);
}

Result<CommunityPackSummary> publish_leveling_pack_to_server(const HttpClient& http, const Store& store,
                                                             GuideRuntime& guide, const LevelingPackUpload& upload) {
  auto session = require_pack_session_token(store);
  if (!session) return fail(std::move(session.error()));
  // Loaded only after the session check, so a signed-out user gets the sign-in message even when
  // the pack id is wrong.
  auto loaded = guide_load_pack(guide, store, upload.local_pack_id);
  if (!loaded) return fail(std::move(loaded.error()));

  const std::string base = server_base_url(store);
  auto url = web_service_url(base, "/api/v1/packs");
  if (!url) return fail("Failed uploading leveling pack: " + url.error());
  auto request = web_service_request("POST", *url, base, session->token);
  request.body = RequestBody{json::to_compact(leveling_pack_upload_body(upload, *loaded)), "application/json"};

  auto reply = send_to_service(http, request, kPacksService);
  if (!reply) return fail(std::move(reply.error()));
  auto stored = json::from_text<CommunityPackSummary>(reply->body);
  if (!stored) return fail(service_unreadable(kPacksService));

  // Recording the directory's answer locally may fail; the upload itself is done.
  (void)guide_record_pack_publish(guide, store, upload.local_pack_id,
                                  PackPublishRecord{stored->id, stored->author_name, stored->version, stored->name,
                                                    stored->tagline, stored->description, stored->flavor,
                                                    stored->faction, stored->tags});
  return std::move(*stored);
}

Result<LevelingPackSummary> pull_community_leveling_pack(const HttpClient& http, const Store& store,
                                                         GuideRuntime& guide, const std::optional<WowClient>& client,
                                                         std::string_view server_pack_id, bool activate) {
  auto detail = fetch_community_pack_detail(http, store, server_pack_id, false);
  if (!detail) return fail(std::move(detail.error()));
  const CommunityPackSummary& entry = detail->pack;
  if (entry.kind != "leveling") return fail("That community pack is not a Leveling Pack.");
  std::string text;
  try {
    // The payload becomes text again because guide_parse_pack_input works on text. Dumping can
    // throw, and the catch turns that into a failed result like the other errors here.
    text = detail->payload.dump();
  } catch (const std::exception& error) {
    return fail(std::string("Failed decoding leveling pack payload: ") + error.what());
  }
  auto pack = guide_parse_pack_input(text);
  if (!pack) return fail(std::move(pack.error()));
  LevelingPackMeta& meta = pack->pack;
  // The entry's values win over those inside the payload. Both ids become the entry's id, so
  // pulling entry "42" gives a pack whose id and server_id are "42", whatever id the payload
  // carried.
  meta.id = entry.id;
  meta.server_id = entry.id;
  meta.name = entry.name;
  meta.tagline = entry.tagline;
  meta.description = entry.description;
  meta.flavor = entry.flavor;
  meta.faction = entry.faction;
  meta.version = entry.version;
  meta.tags = entry.tags;
  meta.author = entry.author_name;
  return guide_store_pack(guide, store, client, std::move(*pack), activate);
}

}  // namespace corvanthe
