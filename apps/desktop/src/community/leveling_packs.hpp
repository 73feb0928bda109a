#pragma once
// Publishing a local leveling pack to the web service's pack directory and pulling one from
// it into the guide's pack store.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_runtime.hpp"
#include "store/config.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "community/community.hpp"
#include "http/http_client.hpp"
#include "records/client.hpp"
#include "guide/pack_records.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct LevelingPackUpload {
  std::string local_pack_id;
  std::string name;
  std::string tagline;
  std::string description;
  std::string flavor;
  std::string faction;
  std::string version;
  std::vector<std::string> tags;
};

// The upload body for a loaded pack, keys in ascending byte order at every depth.
Json leveling_pack_upload_body(const LevelingPackUpload& upload, const LevelingPackFile& loaded);

Result<CommunityPackSummary> publish_leveling_pack_to_server(const HttpClient& http, const Store& store,
                                                             GuideRuntime& guide, const LevelingPackUpload& upload);
Result<LevelingPackSummary> pull_community_leveling_pack(const HttpClient& http, const Store& store,
                                                         GuideRuntime& guide, const std::optional<WowClient>& client,
                                                         std::string_view server_pack_id, bool activate);

}  // namespace corvanthe
