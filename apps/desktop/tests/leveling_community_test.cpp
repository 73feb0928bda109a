// Publishing and pulling leveling packs against the fake pack directory on loopback.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "community_fake.hpp"
#include "guide/packs.hpp"
#include "guide/runtime.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::FakePackDirectory;

std::string dataset_json(int steps) {
  std::string out = R"({"id":"d","title":"Data","steps":[)";
  for (int i = 1; i <= steps; ++i) {
    if (i > 1) out += ',';
    out += R"({"id":"s)" + std::to_string(i) + R"(","text":"Go","section":"A","category":"note"})";
  }
  return out + "]}";
}

// True when every object in `value` lists its keys in ascending byte order.
bool keys_sorted(const Json& value) {
  if (value.is_array()) {
    for (const auto& item : value) {
      if (!keys_sorted(item)) return false;
    }
  }
  if (!value.is_object()) return true;
  std::string previous;
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first && !(previous < it.key())) return false;
    previous = it.key();
    first = false;
    if (!keys_sorted(it.value())) return false;
  }
  return true;
}

class LevelingCommunityTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    directory_.emplace();
    AppConfig config = load_config(state().store);
    config.market_server_url = directory_->url();
    ASSERT_TRUE(write_config(state().store, config));
  }
  void TearDown() override {
    directory_.reset();
    CommandTest::TearDown();
  }
  void sign_in() {
    AppConfig config = load_config(state().store);
    config.auth_session = CorvantheAuthSession{"tok-1", {42, "sub", "Ana#1234", 0}, 1};
    ASSERT_TRUE(write_config(state().store, config));
  }
  Json upload(const std::string& local_id) {
    return Json{{"localPackId", local_id}, {"name", "  Fast Route "}, {"tagline", " quick "},
                {"description", " d "},    {"flavor", " Forever "},   {"faction", " horde "},
                {"version", " 2.0 "},      {"tags", {"b", "a"}}};
  }
  std::optional<FakePackDirectory> directory_;
};

TEST_F(LevelingCommunityTest, PublishSendsTheEditedPackAndRecordsTheAnswer) {
  auto signed_out = call("publish_leveling_pack_to_server", upload("builtin-forever-1-60"));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "Sign in with Battle.net first to upload or manage packs on the server.");
  EXPECT_TRUE(directory_->seen().empty());
  sign_in();

  // The built-in pack: id null, nothing recorded locally.
  auto first = call("publish_leveling_pack_to_server", upload("builtin-forever-1-60"));
  ASSERT_TRUE(first) << first.error();
  Json body = Json::parse(directory_->last().body);
  EXPECT_TRUE(keys_sorted(body));
  EXPECT_TRUE(body["id"].is_null());
  EXPECT_EQ(body["kind"], "leveling");
  EXPECT_EQ(body["name"], "Fast Route");
  EXPECT_EQ(body["flavor"], "Forever");
  EXPECT_EQ(body["payload"]["pack"]["author"], "");
  EXPECT_EQ(body["payload"]["pack"]["id"], "my-forever-1-60-pack");
  EXPECT_EQ(body["payload"]["dataset"]["title"], "Fast Route");
  EXPECT_FALSE(fs::exists(leveling_packs_dir(state().store) / "index.json"));

  // A local pack: the answer's id is kept and sent the next time.
  auto stored = guide_import_pack_input(state().guide, state().store, std::nullopt,
                                        R"({"pack":{"id":"mine","name":"Mine"},"dataset":)" + dataset_json(2) + "}",
                                        true);
  ASSERT_TRUE(stored) << stored.error();
  auto published = call("publish_leveling_pack_to_server", upload("mine"));
  ASSERT_TRUE(published) << published.error();
  body = Json::parse(directory_->last().body);
  EXPECT_TRUE(body["id"].is_null());
  const std::string server_id = (*published)["id"];
  auto file = guide_load_pack(state().guide, state().store, std::string("mine"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pack.server_id, server_id);
  EXPECT_EQ(file->pack.author, "Ana#1234");
  EXPECT_EQ(file->pack.name, "Fast Route");
  EXPECT_EQ(guide_load_pack_index(state().store)[0].server_id, server_id);
  EXPECT_EQ(guide_active_pack(state().guide).name, "Fast Route");

  ASSERT_TRUE(call("publish_leveling_pack_to_server", upload("mine")));
  EXPECT_EQ(Json::parse(directory_->last().body)["id"], server_id);

  // An id that names no storable pack reaches no file.
  auto hostile = call("publish_leveling_pack_to_server", upload("../config"));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error(), "Leveling pack '../config' was not found locally.");
}

TEST_F(LevelingCommunityTest, PullStoresUnderTheLocalIdOfItsServerId) {
  Json summary{{"id", "srv-9"},       {"kind", "leveling"},   {"slug", "s"},       {"authorUserId", 1},
               {"authorName", "Bo#7"}, {"name", "Server Name"}, {"tagline", "tl"},   {"description", "desc"},
               {"flavor", "forever"}, {"faction", "horde"},    {"version", "3.1"},  {"tags", {"x"}},
               {"itemCount", 2},      {"downloads", 1},        {"createdAt", 1},    {"updatedAt", 2}};
  Json payload = Json::parse(R"({"pack":{"id":"whatever","name":"Old"},"dataset":)" + dataset_json(2) + "}");
  directory_->put(summary, payload);
  Json addon = summary;
  addon["id"] = "addon-1";
  addon["kind"] = "addon";
  directory_->put(addon, payload);

  auto wrong = call("pull_community_leveling_pack", Json{{"client", nullptr}, {"serverPackId", "addon-1"}, {"activate", true}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "That community pack is not a Leveling Pack.");

  auto pulled = call("pull_community_leveling_pack", Json{{"client", nullptr}, {"serverPackId", "srv-9"}, {"activate", true}});
  ASSERT_TRUE(pulled) << pulled.error();
  EXPECT_EQ((*pulled)["id"], "srv-9");
  EXPECT_EQ((*pulled)["serverId"], "srv-9");
  EXPECT_EQ((*pulled)["author"], "Bo#7");
  EXPECT_EQ((*pulled)["name"], "Server Name");
  EXPECT_EQ(guide_active_pack(state().guide).id, "srv-9");
  auto file = guide_load_pack(state().guide, state().store, std::string("srv-9"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pack.id, "srv-9");
  EXPECT_EQ(file->pack.server_id, "srv-9");
  EXPECT_EQ(file->pack.version, "3.1");

  // A local copy linked by its serverId is replaced under its own id.
  std::vector<LevelingPackSummary> index = guide_load_pack_index(state().store);
  index[0].id = "renamed";
  ASSERT_TRUE(guide_save_pack_index(state().store, index));
  fs::rename(leveling_packs_dir(state().store) / "srv-9.json", leveling_packs_dir(state().store) / "renamed.json");
  auto again = call("pull_community_leveling_pack", Json{{"client", nullptr}, {"serverPackId", "srv-9"}, {"activate", false}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["id"], "renamed");
  EXPECT_EQ(guide_load_pack_index(state().store).size(), 1u);
}

}  // namespace
}  // namespace corvanthe
