#pragma once
// Community packs on the web service's public directory: its records, searching it, reading
// one pack, deleting one's own, publishing an add-on pack and pulling one into the settings'
// custom packs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/sorted_json.hpp"
#include "http/http_client.hpp"
#include "records/account.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

// One directory entry as the web service describes it.
struct CommunityPackSummary {
  std::string id;
  std::string kind;
  std::string slug;
  std::int64_t author_user_id = 0;
  std::string author_name;
  std::string name;
  std::string tagline;
  std::string description;
  std::string flavor;
  std::string faction;
  std::string version;
  std::vector<std::string> tags;
  std::int64_t item_count = 0;
  std::int64_t downloads = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool is_owner = false;

  static constexpr std::string_view record_name = "CommunityPackSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CommunityPackSummary;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::kind>("kind"), required<&S::slug>("slug"),
        required<&S::author_user_id>("authorUserId"), required<&S::author_name>("authorName"),
        required<&S::name>("name"), required<&S::tagline>("tagline"), required<&S::description>("description"),
        required<&S::flavor>("flavor"), required<&S::faction>("faction"), required<&S::version>("version"),
        defaulted<&S::tags>("tags"), required<&S::item_count>("itemCount"), required<&S::downloads>("downloads"),
        required<&S::created_at>("createdAt"), required<&S::updated_at>("updatedAt"),
        defaulted<&S::is_owner>("isOwner"));
  }
};

// The reply of a search.
struct CommunityPackListPayload {
  std::int64_t total = 0;
  std::vector<CommunityPackSummary> packs;

  static constexpr std::string_view record_name = "CommunityPackListPayload";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CommunityPackListPayload;
    return std::make_tuple(required<&S::total>("total"), required<&S::packs>("packs"));
  }
};

// The reply for one pack: its entry and its content, passed on unchanged.
struct CommunityPackDetailPayload {
  CommunityPackSummary pack;
  Json payload;

  static constexpr std::string_view record_name = "CommunityPackDetailPayload";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CommunityPackDetailPayload;
    return std::make_tuple(required<&S::pack>("pack"), required<&S::payload>("payload"));
  }
};

inline constexpr std::string_view kPackSignInMessage =
    "Sign in with Battle.net first to upload or manage packs on the server.";
inline constexpr std::size_t kCommunitySearchLimit = 60;

struct CommunitySearch {
  std::optional<std::string> kind;
  std::optional<std::string> flavor;
  std::optional<std::string> faction;
  std::string query;
  std::string sort;
  bool mine_only = false;
};

struct AddonPackUpload {
  std::optional<std::string> local_pack_id;
  std::optional<std::string> server_pack_id;
  std::string name;
  std::string tagline;
  std::string description;
  Flavor flavor = Flavor::Unknown;
  std::string version;
  std::vector<std::string> tags;
  std::vector<ExportedAddonEntry> addons;
};

// The search's query text (without "?"), in the order the directory expects, `limit` last.
std::string community_search_query(const CommunitySearch& search);

// Text of a directory entry's flavour to the program's flavour; anything unknown is forever.
Flavor flavor_from_pack_key(std::string_view key);

// The stored session, or the sign-in message.
Result<CorvantheAuthSession> require_pack_session_token(const Store& store);

// The upload body of an add-on pack, keys in ascending byte order.
Json addon_pack_upload_body(const AddonPackUpload& upload);

Result<CommunityPackListPayload> search_community_packs(const HttpClient& http, const Store& store,
                                                        const CommunitySearch& search);
Result<CommunityPackDetailPayload> fetch_community_pack_detail(const HttpClient& http, const Store& store,
                                                               std::string_view pack_id, bool preview);
Status delete_community_pack(const HttpClient& http, const Store& store, std::string_view server_pack_id);
Result<CommunityPackSummary> publish_addon_pack_to_server(const HttpClient& http, const Store& store,
                                                          const AddonPackUpload& upload);
Result<CustomAddonPack> pull_community_addon_pack(const HttpClient& http, const Store& store,
                                                  std::string_view server_pack_id);

}  // namespace corvanthe
