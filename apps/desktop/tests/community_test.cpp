// The community pack directory against a fake directory of our own on loopback: the search's
// query text byte for byte, the account header, reading the replies, one pack with and without
// preview, publishing with its body and the local pack it updates, pulling into the custom
// packs, deleting, and the sign-in guard.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "community/community.hpp"
#include "community_fake.hpp"
#include "loopback_server.hpp"
#include "records/record.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::ReplyOverrides;
using testing::RequestRecorder;
using testing::SeenRequest;
using testing::FakePackDirectory;

// The flavor has blanks and capitals on purpose: a search must hand it on untouched, while a pull
// has to recognise it as Classic Era. isOwner is missing, so a reader has to supply it.
Json summary_json(const std::string& id, const std::string& kind = "addon") {
  return Json{{"id", id},          {"kind", kind},      {"slug", "s-" + id}, {"authorUserId", 7},
              {"authorName", "Bo#77"}, {"name", "Pack " + id}, {"tagline", "tl"},   {"description", "d"},
              {"flavor", " Classic_Era "}, {"faction", "all"}, {"version", "2.1.0"}, {"tags", {"pvp", "ui"}},
              {"itemCount", 1},    {"downloads", 12},   {"createdAt", 1},    {"updatedAt", 2}};
}

// The name and the null tagline differ from those in the summary, so a pull that took them from
// the payload would be noticed.
Json addon_payload() {
  return Json{{"version", 1},
              {"flavor", "classic_era"},
              {"name", "ignored"},
              {"tagline", nullptr},
              {"addons", {{{"provider", "git_hub"}, {"externalId", "owner/repo"}, {"name", "Repo"}}}}};
}

// Starts a fake directory for each test and points the stored configuration at it. Commands are
// then run by name as the program would run them, and tests check both the request that arrived
// and the configuration left behind.
class CommunityTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The server has to run first, because its address is known only then.
    directory_.emplace();
    configure([&](AppConfig& c) { c.market_server_url = directory_->url(); });
  }
  void TearDown() override {
    // The server stops before the base class takes its part down.
    directory_.reset();
    CommandTest::TearDown();
  }

  CommandAnswer run(const std::string& name, Json args) { return call(name, Payload(std::move(args))); }

  // Loads the stored configuration, changes it and writes it back. Commands see the change because
  // it goes through the same store, and fields that `change` leaves alone keep their values, so
  // calls can be combined.
  template <class F>
  void configure(F change) {
    AppConfig config = load_config(state().store);
    change(config);
    ASSERT_TRUE(write_config(state().store, config));
  }
  void sign_in(std::string token = "tok-1") {
    configure([&](AppConfig& c) { c.auth_session = CorvantheAuthSession{token, {42, "sub", "Ana#1234", 0}, 1}; });
  }
  // The name and the single add-on differ from those in upload_args(), which shows what publishing
  // overwrites and what it leaves. Without `server_id` the pack is not linked to the directory.
  static CustomAddonPack local_pack(std::string id, std::optional<std::string> server_id = std::nullopt) {
    CustomAddonPack pack;
    pack.id = std::move(id);
    pack.name = "Local " + pack.id;
    pack.flavor = Flavor::Retail;
    pack.addons = {{AddonProvider::CurseForge, "123", "Details"}};
    pack.server_id = std::move(server_id);
    return pack;
  }
  // Keeps the stored order, because the tests check positions as well as presence.
  std::vector<std::string> local_ids() {
    std::vector<std::string> ids;
    for (auto& pack : load_config(state().store).custom_packs) ids.push_back(pack.id);
    return ids;
  }

  // "custom-1" matches a stored pack only if the test adds one. The tag outside ASCII checks that
  // text reaches the body as UTF-8.
  Json upload_args() {
    return Json{{"localPackId", "custom-1"},
                {"serverPackId", nullptr},
                {"name", "Raid Kit"},
                {"tagline", "Boss timers"},
                {"description", "Notes"},
                {"flavor", "retail"},
                {"version", "1.0.0"},
                {"tags", {"raiding", "é"}},
                {"addons", {{{"provider", "curse_forge"}, {"externalId", "3358"}, {"name", "DBM"}},
                            {{"provider", "tuk_ui"}, {"externalId", "elvui"}, {"name", "ElvUI"}}}}};
  }

  std::optional<FakePackDirectory> directory_;
};

TEST_F(CommunityTest, SearchSendsItsQueryInOrderWithLimitLast) {
  struct Case {
    const char* what;
    Json args;
    std::string query;
  };
  const Json base{{"query", ""}, {"sort", "popular"}, {"mineOnly", false}};
  // Lays the extra keys over the base arguments. A key that is already there is replaced, and a
  // null is stored as null and not skipped.
  auto with = [&](Json extra) {
    Json args = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return args;
  };
  // Filters are left out when blank or exactly "all", and " all" is neither, so it goes out as
  // "+all". The search text is trimmed but the sort is not. In form encoding a blank becomes "+",
  // "&" becomes "%26", and "é" becomes its two UTF-8 bytes, "%C3%A9".
  const std::vector<Case> cases{
      {"defaults", base, "sort=popular&limit=60"},
      {"every filter and mine",
       with({{"kind", "addon"}, {"flavor", "retail"}, {"faction", "horde"}, {"query", "elvui"}, {"sort", "recent"},
             {"mineOnly", true}}),
       "kind=addon&flavor=retail&faction=horde&q=elvui&sort=recent&mine=true&limit=60"},
      {"exactly all and blanks are left out", with({{"kind", "all"}, {"flavor", "all"}, {"faction", "   "}}),
       "sort=popular&limit=60"},
      {"all with a blank or in capitals is sent", with({{"kind", " all"}, {"flavor", "ALL"}}),
       "kind=+all&flavor=ALL&sort=popular&limit=60"},
      {"query trimmed, blank query left out", with({{"query", "  elvui \t"}}), "q=elvui&sort=popular&limit=60"},
      {"blank query", with({{"query", "   "}}), "sort=popular&limit=60"},
      {"sort untrimmed, blank sort left out", with({{"sort", " recent"}}), "sort=+recent&limit=60"},
      {"blank sort", with({{"sort", "  "}}), "limit=60"},
      {"form encoding", with({{"query", "a&b c"}}), "q=a%26b+c&sort=popular&limit=60"},
      {"form encoding keeps * - . _ and escapes ~ and UTF-8", with({{"query", "*-._~é"}}),
       "q=*-._%7E%C3%A9&sort=popular&limit=60"},
      {"null filters count as absent", with({{"kind", nullptr}, {"faction", nullptr}}), "sort=popular&limit=60"},
  };
  for (const auto& c : cases) {
    auto answer = run("search_community_packs", c.args);
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    EXPECT_EQ(directory_->last().path, "/api/v1/packs") << c.what;
    EXPECT_EQ(directory_->last().query, c.query) << c.what;
  }
}

TEST_F(CommunityTest, SearchAndDetailCarryTheAccountHeaderOnlyWithASession) {
  const Json search{{"query", ""}, {"sort", "popular"}, {"mineOnly", false}};
  directory_->put(summary_json("p1"), addon_payload());

  ASSERT_TRUE(run("search_community_packs", search));
  EXPECT_EQ(directory_->last().header("Authorization"), "<absent>");
  ASSERT_TRUE(run("fetch_community_pack", {{"packId", "p1"}, {"preview", false}}));
  EXPECT_EQ(directory_->last().header("Authorization"), "<absent>");

  // Signing in only rewrites the stored configuration, so the next call has to pick up the session
  // from there.
  sign_in("tok-9");
  ASSERT_TRUE(run("search_community_packs", search));
  EXPECT_EQ(directory_->last().header("Authorization"), "Bearer tok-9");
  ASSERT_TRUE(run("fetch_community_pack", {{"packId", "p1"}, {"preview", false}}));
  EXPECT_EQ(directory_->last().header("Authorization"), "Bearer tok-9");

  // An empty token still goes out as the header.
  sign_in("");
  ASSERT_TRUE(run("search_community_packs", search));
  // Only the presence of the header is checked, not its text.
  EXPECT_NE(directory_->last().header("Authorization"), "<absent>");
}

TEST_F(CommunityTest, SearchRepliesAreReadIntoTheirRecords) {
  const Json search{{"query", ""}, {"sort", "popular"}, {"mineOnly", false}};
  Json entry = summary_json("p1");
  entry.erase("tags");
  entry["extra"] = "dropped";
  // One entry is sent with a total of 5, which shows that the total is passed on as received and
  // not counted from the list.
  directory_->override_reply("GET list", {200, Json{{"packs", {entry}}, {"total", 5}, {"more", 1}}.dump()});
  auto answer = run("search_community_packs", search);
  ASSERT_TRUE(answer) << answer.error();
  // Comparing the text and not the values also fixes the order of the keys. The missing tags
  // become an empty list, the missing isOwner becomes false, and the unknown keys are gone.
  EXPECT_EQ(answer->dump(),
            R"({"total":5,"packs":[{"id":"p1","kind":"addon","slug":"s-p1","authorUserId":7,"authorName":"Bo#77",)"
            R"("name":"Pack p1","tagline":"tl","description":"d","flavor":" Classic_Era ","faction":"all",)"
            R"("version":"2.1.0","tags":[],"itemCount":1,"downloads":12,"createdAt":1,"updatedAt":2,"isOwner":false}]})");

  struct Case {
    const char* what;
    Reply reply;
    std::string message;  // the start of the failure
  };
  Json no_slug = summary_json("p1");
  no_slug.erase("slug");
  // A repeated key makes the whole reply unreadable; neither of the two values wins. The service's
  // own error text is added when the body holds one, and otherwise the status stands alone.
  const std::vector<Case> failures{
      {"an entry without slug", {200, Json{{"total", 1}, {"packs", {no_slug}}}.dump()}, "The Corvanthe community directory sent an answer that could not be read."},
      {"not JSON", {200, "<html>"}, "The Corvanthe community directory sent an answer that could not be read."},
      {"a duplicate key", {200, R"({"total":1,"total":2,"packs":[]})"}, "The Corvanthe community directory sent an answer that could not be read."},
      {"the service's error", {503, R"({"error":"Directory is resting"})"}, "The Corvanthe community directory answered with an error (HTTP 503): Directory is resting."},
      {"no error text", {500, "oops"}, "The Corvanthe community directory answered with an error (HTTP 500)."},
  };
  for (const auto& c : failures) {
    directory_->override_reply("GET list", c.reply);
    auto failed = run("search_community_packs", search);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_TRUE(failed.error().starts_with(c.message)) << c.what << ": " << failed.error();
  }
}

TEST_F(CommunityTest, NoReplyNamesTheOperation) {
  // A server is started only to obtain a port and is gone at the closing brace, so connections to
  // that port are refused and no fixed number is needed.
  int closed_port = 0;
  { LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }
  configure([&](AppConfig& c) { c.market_server_url = "http://127.0.0.1:" + std::to_string(closed_port); });
  // Without a session, publishing and deleting would stop at the sign-in check and never try to
  // connect.
  sign_in();
  struct Case {
    const char* command;
    Json args;
    std::string prefix;
  };
  const std::vector<Case> cases{
      {"search_community_packs", {{"query", ""}, {"sort", "popular"}, {"mineOnly", false}},
       "The Corvanthe community directory could not be reached. "},
      {"fetch_community_pack", {{"packId", "p1"}, {"preview", true}}, "The Corvanthe community directory could not be reached. "},
      {"pull_community_addon_pack", {{"serverPackId", "p1"}}, "The Corvanthe community directory could not be reached. "},
      {"delete_community_pack", {{"serverPackId", "p1"}}, "The Corvanthe community directory could not be reached. "},
      {"publish_addon_pack_to_server", upload_args(), "The Corvanthe community directory could not be reached. "},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_TRUE(answer.error().starts_with(c.prefix)) << c.command << ": " << answer.error();
    // Something must follow the fixed sentence: the reason the connection failed.
    EXPECT_GT(answer.error().size(), c.prefix.size()) << c.command;
  }
}

TEST_F(CommunityTest, DetailWithAndWithoutPreview) {
  directory_->put(summary_json("a b/c"), nullptr);

  auto plain = run("fetch_community_pack", {{"packId", "  a b/c "}, {"preview", false}});
  ASSERT_TRUE(plain) << plain.error();
  // The trimmed id travels as one path segment; a null payload counts as present.
  EXPECT_EQ(directory_->last().path, "/api/v1/packs/a b/c");
  EXPECT_EQ(directory_->last().query, "");
  EXPECT_TRUE((*plain)["payload"].is_null());
  EXPECT_EQ((*plain)["pack"]["id"], "a b/c");

  ASSERT_TRUE(run("fetch_community_pack", {{"packId", "a b/c"}, {"preview", true}}));
  EXPECT_EQ(directory_->last().query, "preview=true");
  // Two calls have made exactly two requests, so a preview does not fetch the pack twice.
  auto seen = directory_->seen();
  ASSERT_EQ(seen.size(), 2u);

  auto missing = run("fetch_community_pack", {{"packId", "nope"}, {"preview", false}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The Corvanthe community directory answered with an error (HTTP 404): Pack not found.");
  directory_->override_reply("GET detail", {502, ""});
  EXPECT_EQ(run("fetch_community_pack", {{"packId", "nope"}, {"preview", false}}).error(),
            "The Corvanthe community directory answered with an error (HTTP 502).");
  // Here the payload key is missing altogether, which is refused, while the null payload at the
  // start of this test was accepted.
  directory_->override_reply("GET detail", {200, R"({"pack":)" + summary_json("x").dump() + "}"});
  EXPECT_EQ(run("fetch_community_pack", {{"packId", "x"}, {"preview", false}}).error(),
            "The Corvanthe community directory sent an answer that could not be read.");
}

TEST_F(CommunityTest, PublishSendsTheBodyInByteOrderAndUpdatesOnlyTheLocalPack) {
  sign_in("tok-5");
  configure([&](AppConfig& c) {
    // Two packs share the id "custom-1" to show that only the first of them is updated, and
    // "other" shows that an unrelated pack is left alone.
    c.custom_packs = {local_pack("other"), local_pack("custom-1"), local_pack("custom-1")};
    c.custom_packs[1].tags = {"old"};
  });

  auto answer = run("publish_addon_pack_to_server", upload_args());
  ASSERT_TRUE(answer) << answer.error();
  auto seen = directory_->last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-5");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The body is compared as text, so the order of keys counts at every level. The kind, the
  // faction "all" and the payload's version are filled in by the command, localPackId is not sent,
  // and a pack without a server id goes out with a null id.
  EXPECT_EQ(seen.body,
            R"({"description":"Notes","faction":"all","flavor":"retail","id":null,"kind":"addon","name":"Raid Kit",)"
            R"("payload":{"addons":[{"externalId":"3358","name":"DBM","provider":"curse_forge"},)"
            R"({"externalId":"elvui","name":"ElvUI","provider":"tuk_ui"}],"flavor":"retail","name":"Raid Kit",)"
            R"("tagline":"Boss timers","version":1},"tagline":"Boss timers","tags":["raiding","é"],"version":"1.0.0"})");
  EXPECT_EQ((*answer)["id"], "p1");
  // The answer hands on the negative count as it came, while the stored pack below holds 0,
  // because its count has no sign.
  EXPECT_EQ((*answer)["downloads"], -3);

  auto packs = load_config(state().store).custom_packs;
  ASSERT_EQ(packs.size(), 3u);
  EXPECT_FALSE(packs[0].server_id);
  EXPECT_EQ(packs[1].server_id, "p1");
  EXPECT_EQ(packs[1].author, "Ana#1234");
  EXPECT_EQ(packs[1].version, "1.0.0");
  EXPECT_EQ(packs[1].tags, (std::vector<std::string>{"raiding", "é"}));
  EXPECT_EQ(packs[1].downloads, 0u);  // negative in the reply
  EXPECT_EQ(packs[1].updated_at, 1700000500u);
  EXPECT_EQ(packs[1].name, "Local custom-1");  // name, tagline, flavour and add-ons stay
  EXPECT_EQ(packs[1].flavor, Flavor::Retail);
  // Two add-ons were published, yet the local pack keeps its own single one.
  EXPECT_EQ(packs[1].addons.size(), 1u);
  EXPECT_FALSE(packs[2].server_id);  // only the first match

  // With a server id it is sent unchanged, and the entry is replaced there.
  Json update = upload_args();
  update["serverPackId"] = "p1";
  update["version"] = "1.1.0";
  ASSERT_TRUE(run("publish_addon_pack_to_server", update));
  EXPECT_EQ(Json::parse(directory_->last().body)["id"], "p1");
  // The pack is found by its local id again, and the second publish refreshes the version at the
  // same position.
  EXPECT_EQ(load_config(state().store).custom_packs[1].version, "1.1.0");
}

TEST_F(CommunityTest, PublishWithoutAMatchingLocalPackWritesNothing) {
  sign_in();
  // Read after signing in, because signing in writes the file itself.
  const std::string before = testing::read_text(config_dir() / "config.json");
  Json args = upload_args();
  args["localPackId"] = "unknown";
  auto answer = run("publish_addon_pack_to_server", args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(testing::read_text(config_dir() / "config.json"), before);
  // Leaving the local id out altogether is accepted just like one that matches nothing.
  args.erase("localPackId");
  EXPECT_TRUE(run("publish_addon_pack_to_server", args));
  EXPECT_EQ(testing::read_text(config_dir() / "config.json"), before);

  struct Case {
    Reply reply;
    std::string message;
  };
  // The last reply has status 200 but lacks most of the summary's fields, so success depends on a
  // readable record and not on the status alone.
  for (const auto& c : std::vector<Case>{{{400, R"({"error":"Name taken"})"}, "The Corvanthe community directory answered with an error (HTTP 400): Name taken."},
                                          {{500, ""}, "The Corvanthe community directory answered with an error (HTTP 500)."},
                                          {{200, R"({"id":"x"})"}, "The Corvanthe community directory sent an answer that could not be read."}}) {
    directory_->override_reply("POST", c.reply);
    auto failed = run("publish_addon_pack_to_server", upload_args());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(c.message)) << failed.error();
  }
}

TEST_F(CommunityTest, SignInGuardComesFirstAndSendsNothing) {
  // These arguments break both rules, a missing session and an empty list, so the message shows
  // which check comes first.
  Json no_addons = upload_args();
  no_addons["addons"] = Json::array();
  EXPECT_EQ(run("publish_addon_pack_to_server", no_addons).error(),
            "Sign in with Battle.net first to upload or manage packs on the server.");
  EXPECT_EQ(run("delete_community_pack", {{"serverPackId", "p1"}}).error(),
            "Sign in with Battle.net first to upload or manage packs on the server.");
  EXPECT_TRUE(directory_->seen().empty());

  sign_in();
  EXPECT_EQ(run("publish_addon_pack_to_server", no_addons).error(), "Select at least 1 addon to publish.");
  // The empty list is also refused before anything is sent.
  EXPECT_TRUE(directory_->seen().empty());
}

TEST_F(CommunityTest, PublishThenPullBackTheSamePack) {
  sign_in();
  ASSERT_TRUE(run("publish_addon_pack_to_server", upload_args()));  // no local pack yet: nothing written
  ASSERT_TRUE(local_ids().empty());

  auto pulled = run("pull_community_addon_pack", {{"serverPackId", "p1"}});
  ASSERT_TRUE(pulled) << pulled.error();
  EXPECT_EQ(directory_->last().path, "/api/v1/packs/p1");
  EXPECT_EQ(directory_->last().query, "");
  // The local id is "community-" followed by the directory's id. The fake's download count of -3
  // is stored as 0, and the tags and both add-ons come back as they were published.
  EXPECT_EQ(pulled->dump(),
            R"({"id":"community-p1","name":"Raid Kit","tagline":"Boss timers","flavor":"retail","addons":[)"
            R"({"provider":"curse_forge","externalId":"3358","name":"DBM"},)"
            R"({"provider":"tuk_ui","externalId":"elvui","name":"ElvUI"}],"serverId":"p1","author":"Ana#1234",)"
            R"("version":"1.0.0","tags":["raiding","é"],"downloads":0,"updatedAt":1700000500})");
  auto stored = load_config(state().store).custom_packs;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(json::to_value(stored[0]), *pulled);
}

TEST_F(CommunityTest, PullReplacesTheLinkedPackInPlaceOrPutsANewOneFirst) {
  configure([&](AppConfig& c) {
    // Only "mine" is linked to "s3". It stands in the middle so that a replacement in place can be
    // told from one put first or last.
    c.custom_packs = {local_pack("a"), local_pack("b"), local_pack("mine", std::string("s3")), local_pack("d")};
  });
  directory_->put(summary_json("s3"), addon_payload());
  Json untagged = summary_json("s9");
  untagged.erase("tags");
  untagged["flavor"] = "unknown";
  untagged["downloads"] = -1;
  directory_->put(untagged, addon_payload());

  auto held = run("pull_community_addon_pack", {{"serverPackId", "s3"}});
  ASSERT_TRUE(held) << held.error();
  // The replaced pack keeps its local id and its position; it does not become "community-s3".
  EXPECT_EQ(local_ids(), (std::vector<std::string>{"a", "b", "mine", "d"}));
  auto third = load_config(state().store).custom_packs[2];
  EXPECT_EQ(third.name, "Pack s3");  // the directory entry's values, not the payload's
  EXPECT_EQ(third.flavor, Flavor::ClassicEra);
  EXPECT_EQ(third.addons[0].external_id, "owner/repo");

  auto fresh = run("pull_community_addon_pack", {{"serverPackId", "s9"}});
  ASSERT_TRUE(fresh) << fresh.error();
  // No stored pack is linked to "s9", so a new one is made and put in front of the others.
  EXPECT_EQ(local_ids(), (std::vector<std::string>{"community-s9", "a", "b", "mine", "d"}));
  // Tags missing from the directory entry stay missing here, whereas a search answers an empty
  // list for them.
  EXPECT_FALSE(fresh->contains("tags"));
  EXPECT_EQ((*fresh)["flavor"], "forever");
  EXPECT_EQ((*fresh)["downloads"], 0);

  // Again: the same first entry is replaced.
  ASSERT_TRUE(run("pull_community_addon_pack", {{"serverPackId", "s9"}}));
  EXPECT_EQ(local_ids(), (std::vector<std::string>{"community-s9", "a", "b", "mine", "d"}));
}

TEST_F(CommunityTest, PullRefusesWhatIsNotAnAddonPack) {
  // The kind is compared exactly, so "Addon" with a capital is not "addon".
  Json capital = summary_json("k1", "Addon");
  directory_->put(capital, addon_payload());
  Json bad_payload = addon_payload();
  // A number where the id must be text makes the payload unreadable as a record. The message puts
  // its own words before the decoder's, and only that beginning is checked.
  bad_payload["addons"][0]["externalId"] = 5;
  directory_->put(summary_json("k2"), bad_payload);
  Json empty = addon_payload();
  empty["addons"] = Json::array();
  directory_->put(summary_json("k3"), empty);

  EXPECT_EQ(run("pull_community_addon_pack", {{"serverPackId", "k1"}}).error(),
            "That community pack is not an Addon Pack.");
  EXPECT_TRUE(run("pull_community_addon_pack", {{"serverPackId", "k2"}})
                  .error()
                  .starts_with("Invalid addon pack payload: invalid type"));
  EXPECT_EQ(run("pull_community_addon_pack", {{"serverPackId", "k3"}}).error(),
            "Downloaded addon pack contains no addons.");
  EXPECT_EQ(run("pull_community_addon_pack", {{"serverPackId", "k9"}}).error(),
            "The Corvanthe community directory answered with an error (HTTP 404): Pack not found.");
  // None of the refused pulls left a pack behind.
  EXPECT_TRUE(local_ids().empty());
}

TEST_F(CommunityTest, DeleteSendsOneRequestAndLeavesLocalPacks) {
  sign_in("tok-d");
  configure([&](AppConfig& c) { c.custom_packs = {local_pack("mine", std::string("s3"))}; });
  directory_->put(summary_json("s3"), addon_payload());

  // The id is trimmed before it goes into the path, as the expected path below shows.
  auto answer = run("delete_community_pack", {{"serverPackId", " s3 "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  auto seen = directory_->last();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.path, "/api/v1/packs/s3");
  EXPECT_EQ(seen.query, "");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-d");
  // Deleting on the server leaves the local pack and its link to the removed entry as they were.
  EXPECT_EQ(load_config(state().store).custom_packs[0].server_id, "s3");

  // Dot segments stay segments: the request names the pack "..", not the folder above.
  for (const std::string id : {"..", "."}) {
    // The fake holds no packs with these names but answers 204 all the same, so the path it
    // received is what counts.
    ASSERT_TRUE(run("delete_community_pack", {{"serverPackId", id}}));
    EXPECT_EQ(directory_->last().path, "/api/v1/packs/" + id);
    EXPECT_EQ(directory_->last().header("Authorization"), "Bearer tok-d");
  }

  directory_->override_reply("DELETE", {403, R"({"error":"Not your pack"})"});
  EXPECT_EQ(run("delete_community_pack", {{"serverPackId", "s3"}}).error(),
            "The Corvanthe community directory answered with an error (HTTP 403): Not your pack.");
  directory_->override_reply("DELETE", {500, ""});
  EXPECT_EQ(run("delete_community_pack", {{"serverPackId", "s3"}}).error(),
            "The Corvanthe community directory answered with an error (HTTP 500).");
}

TEST(CommunityFlavor, PackKeysMapToFlavors) {
  // Keys are matched after trimming and without regard to case, so " Classic_Era\t" is Classic
  // Era. A key with no flavor of its own, such as "classic_tbc" or an empty text, falls back to
  // Forever.
  const std::vector<std::pair<std::string, Flavor>> cases{
      {"retail", Flavor::Retail},          {" Classic_Era\t", Flavor::ClassicEra},
      {"CLASSIC", Flavor::Classic},        {"classic_anniversary", Flavor::ClassicAnniversary},
      {"retail_ptr", Flavor::RetailPtr},   {"retail_beta", Flavor::RetailBeta},
      {"classic_ptr", Flavor::ClassicPtr}, {"forever", Flavor::Forever},
      {"unknown", Flavor::Forever},        {"classic_tbc", Flavor::Forever},
      {"", Flavor::Forever},
  };
  for (const auto& [key, flavor] : cases) EXPECT_EQ(flavor_from_pack_key(key), flavor) << key;
}

TEST(CommunityBody, KeysAreSortedByBytesAtEveryDepth) {
  // Byte order puts capitals before "_", "_" before small letters, and "é", whose UTF-8 form
  // starts above the ASCII range, at the end. Objects inside an array are sorted too, while the
  // elements of an array keep their order.
  Json value = Json::parse(R"({"b":1,"B":2,"a":{"z":[{"y":1,"x":2}],"_":0},"é":3,"Z":4})");
  EXPECT_EQ(json::to_compact(with_sorted_keys(value)),
            R"({"B":2,"Z":4,"a":{"_":0,"z":[{"x":2,"y":1}]},"b":1,"é":3})");
}

}  // namespace
}  // namespace corvanthe
