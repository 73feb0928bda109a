// Loot-council awards: reading them from every account's companion file, their keys, the
// ledger of accepted keys, and the upload to a fake web service of our own on loopback.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "backup_fixture.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "companion/loot_council.hpp"
#include "loopback_server.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::RequestRecorder;

// One Lua table entry with its trailing comma, so that entries can be joined by plain
// concatenation.
std::string award(const std::string& fields) { return "{ " + fields + " },\n"; }
std::string db_with_awards(const std::string& awards) {
  return "CorvantheCompanionDB = {\n[\"lootCouncil\"] = {\n[\"awards\"] = {\n" + awards + "},\n},\n}\n";
}
// The standard award of these tests. Extra fields go after the last one, so they must start with a
// comma, and they may repeat a key that is already there, as the two-account test does with the
// boss name.
std::string blade(const std::string& extra = "") {
  return award(R"(["itemId"] = 100, ["itemName"] = "Test Blade", ["awardedTo"] = "Raider", ["realm"] = "Realmname", )"
               R"(["ts"] = 1700000000, ["bossName"] = "Ragnaros", ["response"] = "BIS", ["note"] = "gz", )"
               R"(["awardedBy"] = "Lead")" +
               extra);
}

// Five entries go in and three come out, ordered by time: 10, 20, 30. The blank winner and the
// bare string are skipped. Numbers lose their fraction (20.7 gives 20, 12345.9 gives 12345), a
// negative item id becomes 0, text is trimmed, and a note that is a number reads as empty.
TEST(LootAwards, ParsesFieldsAndSkipsIncompleteAwards) {
  auto awards = parse_loot_awards(db_with_awards(
      award(R"(["itemName"] = " Late ", ["awardedTo"] = "B", ["ts"] = 30, ["itemId"] = 12345.9)") +
      award(R"(["itemName"] = "Blank", ["awardedTo"] = "   ", ["ts"] = 1)") +
      award(R"(["itemName"] = "Neg", ["awardedTo"] = "C", ["ts"] = 10, ["itemId"] = -5)") +
      award(R"(["itemName"] = "Half", ["awardedTo"] = "D", ["ts"] = 20.7, ["itemId"] = 0.5, ["note"] = 4)") +
      "\"not a table\",\n"));
  ASSERT_EQ(awards.size(), 3u);
  EXPECT_EQ(awards[0].item_name, "Neg");
  EXPECT_EQ(awards[0].item_id, 0);
  EXPECT_EQ(awards[1].item_name, "Half");
  EXPECT_EQ(awards[1].item_id, 0);
  EXPECT_EQ(awards[1].ts, 20);
  EXPECT_EQ(awards[1].note, "");
  EXPECT_EQ(awards[2].item_name, "Late");
  EXPECT_EQ(awards[2].item_id, 12345);
  EXPECT_TRUE(parse_loot_awards(db_with_awards("")).empty());
  EXPECT_TRUE(parse_loot_awards("CorvantheCompanionDB = { [\"lootCouncil\"] = 5 }").empty());
}

// The key joins item id, item name, winner, realm and time with "|" and hashes the result. Boss,
// note, response and awarding player stay out, so editing them does not make an award look new.
// Changing what goes into the key would make every award already in the ledger count as unsent.
TEST(LootAwards, KeyHashesTheIdentityFields) {
  auto awards = parse_loot_awards(db_with_awards(blade()));
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(loot_award_key(awards[0]), sha256_hex("100|Test Blade|Raider|Realmname|1700000000"));
  LootCouncilAward other = awards[0];
  other.boss_name = "Onyxia";
  other.note = "";
  other.response = "OS";
  other.awarded_by = "";
  EXPECT_EQ(loot_award_key(other), loot_award_key(awards[0]));
  other.ts = -1;
  EXPECT_EQ(loot_award_key(other), sha256_hex("100|Test Blade|Raider|Realmname|-1"));
}

TEST(LootAwards, BodyHasSevenSortedMembers) {
  auto awards = parse_loot_awards(db_with_awards(blade()));
  // Compared as text, so the order of the members matters as well as their values. The time is
  // sent as "awarded_at"; the realm and the awarding player are not sent.
  EXPECT_EQ(loot_award_body(awards.at(0)),
            R"({"awarded_at":1700000000,"awarded_to":"Raider","boss_name":"Ragnaros","item_id":100,)"
            R"("item_name":"Test Blade","note":"gz","response":"BIS"})");
}

// A guild counts only when its id is a JSON integer that fits 64 signed bits: -3 is accepted,
// while 1.5, "7" and 9223372036854775808, one past the largest value, are not.
TEST(LootAwards, GuildElements) {
  struct Case {
    const char* element;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {R"({"id":7,"flavor":"Classic","realm":"Stormrage"})", 7},
      {R"({"id":-3})", -3},
      {R"({"id":1.5})", std::nullopt},
      {R"({"id":"7"})", std::nullopt},
      {R"({"id":9223372036854775808})", std::nullopt},
      {R"({"name":"x"})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto guild = guild_scope_from_json(Json::parse(c.element), "eu");
    ASSERT_EQ(guild.has_value(), c.id.has_value()) << c.element;
    if (guild) EXPECT_EQ(guild->first, *c.id);
  }
  // The flavour is lower-cased and the realm trimmed so that they compare equal to the client's
  // own. The region comes from the argument, and the "kr" in the element is ignored.
  auto guild = guild_scope_from_json(Json::parse(R"({"id":7,"flavor":"Classic","realm":" Stormrage ","region":"kr"})"),
                                     "eu");
  EXPECT_EQ(guild->second.flavor, "classic");
  EXPECT_EQ(guild->second.region, "eu");
  EXPECT_EQ(guild->second.realm, "Stormrage");
}

// The guilds list and the award posts; each post answers the next status of `statuses`
// (200 once they run out).
class FakeGuildService {
 public:
  // The routes capture this object and the server starts listening inside its own constructor, so
  // all that the handlers touch must already be built by then.
  FakeGuildService()
      : server_([this](httplib::Server& s) {
          s.Get("/api/v1/guilds", recorder_.handler([this](const auto&, auto& res) {
            std::lock_guard lock(mutex_);
            res.status = guilds_status_;
            res.set_content(guilds_, "application/json");
          }));
          // The optional minus sign lets negative guild ids through; the guild choice test uses
          // -2.
          s.Post(R"(/api/v1/guilds/(-?\d+)/loot-awards)", recorder_.handler([this](const auto& req, auto& res) {
            std::lock_guard lock(mutex_);
            // The hook runs before the reply is sent, while the upload is still waiting, and with
            // the mutex held. It must not call this object's setters, which take the same mutex.
            if (on_post_) on_post_(req);
            // Each post uses up one queued status; with none queued the answer is 201, which the
            // upload counts as accepted.
            res.status = statuses_.empty() ? 201 : statuses_.front();
            if (!statuses_.empty()) statuses_.erase(statuses_.begin());
            if (res.status != 204) res.set_content("{}", "application/json");
          }));
        }) {}

  void guilds(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    guilds_ = std::move(body);
    guilds_status_ = status;
  }
  void post_statuses(std::vector<int> statuses) {
    std::lock_guard lock(mutex_);
    statuses_ = std::move(statuses);
  }
  void on_post(std::function<void(const httplib::Request&)> hook) {
    std::lock_guard lock(mutex_);
    on_post_ = std::move(hook);
  }
  std::string url() const { return server_.url(); }
  // Posts pile up over the whole test, so after a second upload the list still starts with those
  // of the first. Guild list requests are recorded too and are filtered out here.
  std::vector<testing::SeenRequest> posts() const {
    std::vector<testing::SeenRequest> out;
    for (auto& seen : recorder_.seen()) {
      if (seen.method == "POST") out.push_back(seen);
    }
    return out;
  }
  std::size_t requests() const { return recorder_.count(); }

 private:
  RequestRecorder recorder_;
  std::mutex mutex_;
  std::string guilds_ = R"({"guilds":[{"id":5,"flavor":"retail","realm":"Realmname"}]})";
  int guilds_status_ = 200;
  std::vector<int> statuses_;
  std::function<void(const httplib::Request&)> on_post_;
  // Declared last so that it is built after the members its handlers use and destroyed before
  // them; its destructor joins the server thread.
  LoopbackServer server_;
};

class LootUploadTest : public testing::RetailClientTest {
 protected:
  void SetUp() override {
    RetailClientTest::SetUp();
    client_.flavor = Flavor::Retail;
    client_.addons_path = (fs::path(client_.path) / "Interface" / "AddOns").string();
    fs::create_directories(client_.addons_path);
    sign_in("tok-1");
  }
  // Replaces the session and leaves the rest of the config as loaded. No token removes the
  // session, while a blank token keeps one that has nothing usable in it.
  void sign_in(std::optional<std::string> token) {
    AppConfig config = load_config(store_);
    config.market_server_url = service_.url() + "/";
    config.market_region = "eu";
    if (token) {
      config.auth_session = CorvantheAuthSession{*token, {42, "sub", "Ana#1234", 0}, 1};
    } else {
      config.auth_session.reset();
    }
    ASSERT_TRUE(write_config(store_, config));
  }
  void save(const std::string& account, const std::string& text, const std::string& name = "CorvantheCompanion.lua") {
    const fs::path folder = fs::path(client_.path) / "WTF" / "Account" / account / "SavedVariables";
    fs::create_directories(folder);
    testing::write_text(folder / name, text);
  }
  Result<std::uint64_t> upload() { return upload_client_loot_awards(HttpClient::shared(), store_, client_); }
  // A missing file reads as an empty ledger. Any other content must be a JSON array of strings, or
  // the parse throws and the test fails.
  std::vector<std::string> ledger() {
    auto text = files::read_file(synced_loot_awards_path(store_));
    if (!text) return {};
    return Json::parse(*text).get<std::vector<std::string>>();
  }
  std::vector<std::string> posted_items() {
    std::vector<std::string> items;
    for (const auto& post : service_.posts()) items.push_back(Json::parse(post.body)["item_name"]);
    return items;
  }

  FakeGuildService service_;
};

TEST_F(LootUploadTest, PostsEachNewAwardOnceWithItsBodyAndBearer) {
  save("ONE", db_with_awards(blade()));
  // The same award seen by a second account. Only boss and note differ, which are not part of the
  // key, so both copies count as one; the body expected below has the values from ONE.
  save("TWO", db_with_awards(blade(R"(, ["bossName"] = "Other", ["note"] = "differs")")));
  save("TWO", db_with_awards(blade()), "CorvantheCompanion.lua.bak");

  auto count = upload();
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 1u);
  auto posts = service_.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/api/v1/guilds/5/loot-awards");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(posts[0].body, R"({"awarded_at":1700000000,"awarded_to":"Raider","boss_name":"Ragnaros","item_id":100,)"
                           R"("item_name":"Test Blade","note":"gz","response":"BIS"})");
  EXPECT_EQ(ledger(), (std::vector<std::string>{sha256_hex("100|Test Blade|Raider|Realmname|1700000000")}));
  EXPECT_EQ(*files::read_file(synced_loot_awards_path(store_)),
            "[\"" + sha256_hex("100|Test Blade|Raider|Realmname|1700000000") + "\"]");

  // A second pass finds nothing new and asks nothing.
  const std::size_t before = service_.requests();
  EXPECT_EQ(*upload(), 0u);
  EXPECT_EQ(service_.requests(), before);
}

// With no awards, a blank token or no session, the pass ends with 0 and no error, before even the
// guild list is requested.
TEST_F(LootUploadTest, NothingToDo) {
  save("ONE", db_with_awards(""));
  EXPECT_EQ(*upload(), 0u);
  EXPECT_EQ(service_.requests(), 0u);

  save("ONE", db_with_awards(blade()));
  sign_in(std::string("   "));
  EXPECT_EQ(*upload(), 0u);
  sign_in(std::nullopt);
  EXPECT_EQ(*upload(), 0u);
  EXPECT_EQ(service_.requests(), 0u);
}

// Replies that parse but offer no guild, and a 500, end the pass quietly with 0; only broken JSON
// is an error. No ledger is written in any of these cases, so the award is still unsent for a
// later pass.
TEST_F(LootUploadTest, GuildRepliesWithoutUsableGuilds) {
  save("ONE", db_with_awards(blade()));
  struct Case {
    const char* body;
    int status;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {R"({"guilds":[]})", 200, std::nullopt},
      {R"({"guilds":[{"id":1.5},{"name":"x"},{"id":"2"}]})", 200, std::nullopt},
      {R"({"guilds":{}})", 200, std::nullopt},
      {R"([])", 200, std::nullopt},
      {R"({"guilds":[{"id":1}]})", 500, std::nullopt},
      {R"({"guilds":)", 200, std::string("Invalid guilds JSON: ")},
  };
  for (const Case& c : cases) {
    service_.guilds(c.body, c.status);
    auto count = upload();
    if (c.failure) {
      ASSERT_FALSE(count) << c.body;
      EXPECT_TRUE(count.error().starts_with(*c.failure)) << count.error();
    } else {
      ASSERT_TRUE(count) << c.body;
      EXPECT_EQ(*count, 0u) << c.body;
    }
  }
  EXPECT_TRUE(service_.posts().empty());
  EXPECT_FALSE(fs::exists(synced_loot_awards_path(store_)));
}

TEST_F(LootUploadTest, UnreachableServiceIsAFailure) {
  save("ONE", db_with_awards(blade()));
  AppConfig config = load_config(store_);
  std::string closed;
  {
    // The inner scope stops this server at once, which leaves an address whose port was just
    // released and where nothing answers.
    LoopbackServer gone([](httplib::Server&) {});
    closed = gone.url();
  }
  config.market_server_url = closed;
  ASSERT_TRUE(write_config(store_, config));
  auto count = upload();
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().starts_with("Failed to fetch guilds for loot council sync: ")) << count.error();
}

TEST_F(LootUploadTest, ChoosesTheGuildByScopeThenFlavourThenFirst) {
  save("ONE", db_with_awards(
                  award(R"(["itemName"] = "A", ["awardedTo"] = "X", ["realm"] = "Home", ["ts"] = 1)") +
                  award(R"(["itemName"] = "B", ["awardedTo"] = "X", ["realm"] = "Elsewhere", ["ts"] = 2)")));
  // Award A matches guild 3 on both flavour and realm; guild 1 has the realm but the wrong
  // flavour. Award B matches no realm, so it goes to the first retail guild, -2.
  service_.guilds(R"({"guilds":[{"id":1,"flavor":"classic","realm":"Home"},{"id":-2,"flavor":"retail","realm":"Far"},)"
                  R"({"id":3,"flavor":"retail","realm":"Home"}]})");
  EXPECT_EQ(*upload(), 2u);
  auto posts = service_.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].path, "/api/v1/guilds/3/loot-awards");
  EXPECT_EQ(posts[1].path, "/api/v1/guilds/-2/loot-awards");

  // Without this both keys would still be in the ledger and nothing would be posted.
  fs::remove(synced_loot_awards_path(store_));
  // No guild here is retail, so both awards fall back to the first usable one. The entry without
  // an id is passed over, which makes that guild 8.
  service_.guilds(R"({"guilds":[{"name":"skipped"},{"id":8,"flavor":"classic","realm":"Home"},{"id":9}]})");
  EXPECT_EQ(*upload(), 2u);
  EXPECT_EQ(service_.posts().back().path, "/api/v1/guilds/8/loot-awards");
}

TEST_F(LootUploadTest, RefusedAwardStaysForTheNextPass) {
  save("ONE", db_with_awards(award(R"(["itemName"] = "First", ["awardedTo"] = "X", ["ts"] = 1)") +
                             award(R"(["itemName"] = "Second", ["awardedTo"] = "X", ["ts"] = 2)") +
                             award(R"(["itemName"] = "Third", ["awardedTo"] = "X", ["ts"] = 3)")));
  // Awards are posted in order of time, so the 409 falls on "Second". The refusal does not stop
  // the pass: "Third" is still sent, and the count and the ledger hold only the two accepted. The
  // next pass sends "Second" alone and gets the default 201.
  service_.post_statuses({200, 409, 204});
  EXPECT_EQ(*upload(), 2u);
  EXPECT_EQ(posted_items(), (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(ledger().size(), 2u);
  auto again = upload();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 1u);
  EXPECT_EQ(posted_items().back(), "Second");
  EXPECT_EQ(ledger().size(), 3u);
}

TEST_F(LootUploadTest, AcceptedAwardsAreOnDiskBeforeTheNextPost) {
  save("ONE", db_with_awards(award(R"(["itemName"] = "First", ["awardedTo"] = "X", ["ts"] = 1)") +
                             award(R"(["itemName"] = "Second", ["awardedTo"] = "X", ["ts"] = 2)")));
  std::vector<std::size_t> on_disk;
  const fs::path ledger_path = synced_loot_awards_path(store_);
  service_.on_post([&](const httplib::Request&) {
    // Read while the post is still unanswered, so this is the ledger as it stood before the
    // current award: no file at the first post, one key at the second.
    auto text = files::read_file(ledger_path);
    on_disk.push_back(text ? Json::parse(*text).size() : 0);
  });
  EXPECT_EQ(*upload(), 2u);
  // Had the program been killed while the second post was under way, the first award would
  // already be in the ledger and would not be posted again.
  EXPECT_EQ(on_disk, (std::vector<std::size_t>{0, 1}));
}

// One element that is not a string makes the whole ledger unreadable, so "abc" is not kept either.
// Loading then gives an empty set, and the upload goes on and writes a new ledger.
TEST_F(LootUploadTest, UnreadableLedgerIsKeptAside) {
  save("ONE", db_with_awards(blade()));
  fs::create_directories(synced_loot_awards_path(store_).parent_path());
  testing::write_text(synced_loot_awards_path(store_), "[\"abc\", 5]");
  EXPECT_TRUE(load_synced_loot_award_keys(store_).empty());
  EXPECT_EQ(*upload(), 1u);
  EXPECT_EQ(ledger().size(), 1u);
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(synced_loot_awards_path(store_).parent_path())) {
    // The prefix ends in a dot, so a file with just the plain name is not counted. The direct load
    // and the upload after it must leave one kept copy between them, not two.
    if (entry.path().filename().string().starts_with("loot_council_synced.json.")) ++kept;
  }
  EXPECT_EQ(kept, 1u);
}

// The ledger holds at most 2000 keys, so 2001 force exactly one out. The set is sorted, so the
// first to go is the smallest hash, which says nothing about the age of the award.
TEST_F(LootUploadTest, LedgerCapDropsOnlyWhatItMust) {
  std::set<std::string> keys;
  for (int i = 0; i < 2001; ++i) keys.insert(sha256_hex(std::to_string(i)));
  const std::string smallest = *keys.begin();
  const std::string second = *std::next(keys.begin());

  save_synced_loot_award_keys(store_, keys);
  auto saved = load_synced_loot_award_keys(store_);
  EXPECT_EQ(saved.size(), 2000u);
  EXPECT_FALSE(saved.contains(smallest));

  // A key of an award still read is never the one dropped.
  save_synced_loot_award_keys(store_, keys, {smallest});
  saved = load_synced_loot_award_keys(store_);
  EXPECT_EQ(saved.size(), 2000u);
  EXPECT_TRUE(saved.contains(smallest));
  EXPECT_FALSE(saved.contains(second));
}

}  // namespace
}  // namespace corvanthe
