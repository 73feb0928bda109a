// The market scan upload against a fake web service on loopback.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>

#include "commands/event_sink.hpp"
#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "market/market_upload.hpp"
#include "records/record.hpp"
#include "store/config.hpp"

using namespace corvanthe;
using namespace corvanthe::market;
namespace fs = std::filesystem;

namespace {

std::string gunzip(const std::string& bytes) {
  // Only the first byte of the gzip signature is checked. That is enough here, since the JSON
  // bodies start with a brace, and it lets the helper take a body the server library has already
  // unpacked.
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F) return bytes;  // already decoded
  z_stream z{};
  // 15 is zlib's largest window and the added 16 makes it expect a gzip header and trailer instead
  // of the zlib ones.
  inflateInit2(&z, 15 + 16);
  std::string out;
  char buffer[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  // Runs until zlib reports the end of the stream or an error. The buffer is offered afresh each
  // turn and only the filled part is kept: 5000 bytes come out as 4096 and then 904.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// The fake upload endpoint: answers from a script per realm, 200 with the item count by default.
struct FakeMarketService {
  corvanthe::testing::RequestRecorder seen;
  std::mutex lock;
  std::map<std::string, int> status_by_realm;
  std::string reply_override;
  // Declared last so that the recorder, the lock and the scripts exist before a request can
  // arrive, and are still there while the server shuts down.
  corvanthe::testing::LoopbackServer server{[this](httplib::Server& s) {
    s.Post("/api/v1/upload", seen.handler([this](const httplib::Request& req, httplib::Response& res) {
      const Json body = Json::parse(gunzip(req.body));
      std::lock_guard guard(lock);
      const std::string realm = body.value("realm", "");
      // The script is looked up by the realm name as it was sent, so the keys need the scan's
      // spelling, such as "Alpha".
      const int status = status_by_realm.contains(realm) ? status_by_realm[realm] : 200;
      res.status = status;
      // An override replaces the body for every realm but leaves the status alone, which allows a
      // 200 whose content is incomplete.
      if (!reply_override.empty()) {
        res.set_content(reply_override, "application/json");
        return;
      }
      res.set_content(Json{{"ok", true}, {"accepted", body["items"].size()}, {"day", "2026-12-31"}}.dump(),
                      "application/json");
    }));
  }};
  // Unpacks the recorded requests in the order they were seen, so an index or back() picks out a
  // particular upload.
  std::vector<Json> bodies() {
    std::vector<Json> out;
    for (const auto& r : seen.seen()) out.push_back(Json::parse(gunzip(r.body)));
    return out;
  }
};

// Sets up a retail client with a two-realm scan and signed-in settings that point at the fake
// service. Each test then changes the one thing it is about: the scan, the settings or the
// scripted answer.
class MarketUploadTest : public corvanthe::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The folder has to be set first, because both the client's paths and write_scan are built
    // from it.
    game_ = root() / "game" / "_retail_";
    client_.id = (game_ / "Interface" / "AddOns").string();
    client_.path = game_.string();
    client_.addons_path = client_.id;
    client_.flavor = Flavor::Retail;
    write_scan(100);
    // The trailing slash and the padded upper-case region are deliberate: the manual upload test
    // checks how they are cleaned up for the request and the record.
    configure(fake_.server.url("/"), " EU ", "tok", "Tag#1");
  }
  // Only Alpha's price varies and Beta's row stays the same. After a second call just one realm
  // differs from what was uploaded before.
  void write_scan(std::uint64_t alpha_price) {
    const fs::path path = game_ / "WTF" / "Account" / "ACC" / "SavedVariables" / "Auctionator.lua";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "AUCTIONATOR_PRICE_DATABASE = {\n"
                        << " [\"Alpha\"] = { [\"12360\"] = { m = " << alpha_price
                        << ", a = { [10] = 5 }, h = { [10] = 120 }, l = { [10] = 100 } }, [\"2\"] = { m = 7 } },\n"
                        << " [\"Beta\"] = { [\"3\"] = { m = 9 } },\n}\n";
    // Two writes in quick succession could end up with the same file time. Adding 1, 2, 3 and so
    // on seconds makes each version later than the one before.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++touches_));
  }
  void configure(std::string url, std::string region, std::string token, std::string battletag) {
    // The settings go through the store because the commands load them from there. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& config) {
      config.market_server_url = url;
      config.market_region = region;
      CorvantheAuthSession session;
      session.token = token;
      session.user.battletag = battletag;
      config.auth_session = session;
      return Status{};
    }));
  }
  Result<MarketAutoSyncStatus> auto_sync(std::optional<std::string> realm = std::nullopt) {
    // Loaded anew at each call, so a configure between two syncs takes effect at the second.
    const AppConfig config = load_config(state().store);
    return run_market_auto_sync(state().market, *state().http, client_, std::move(realm), data_dir(state().store),
                                *config.market_server_url, config.market_region, config.auth_session);
  }
  PersistedMarketUploadState upload_state() { return load_market_upload_state(data_dir(state().store)); }

  FakeMarketService fake_;
  fs::path game_;
  WowClient client_;
  int touches_ = 0;
};

}  // namespace

TEST_F(MarketUploadTest, ManualUploadSendsTheScanKeyForKey) {
  // The realm is matched without regard to case and only that realm is sent, hence one accepted
  // item. The second call names no realm and sends Alpha.
  auto answer = call("sync_market_to_server", Json{{"client", json::to_value(client_)}, {"realm", "beta"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"ok", true}, {"accepted", 1}, {"day", "2026-12-31"}}));
  answer = call("sync_market_to_server", Json{{"client", json::to_value(client_)}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(fake_.seen.count(), 2u);
  const auto request = fake_.seen.seen().at(1);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "Corvanthe/1.0");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  auto scan = read_market_scan(state().market.scans, client_, data_dir(state().store));
  ASSERT_TRUE(scan);
  // The items are ordered by number, 2 before 12360, although the file lists them the other way
  // round. An item without quantity or history gets null and an empty array. Each history row is
  // day, low, high: 10, 100, 120.
  const Json want = {
      {"flavor", "retail"},
      {"region", "EU"},
      {"ruleset", "default"},
      {"realm", "Alpha"},
      {"uploader", "Tag#1"},
      {"scannedAt", scan->mtime},
      {"items",
       Json::array({Json{{"itemId", 2}, {"currentCopper", 7}, {"availableQty", nullptr}, {"history", Json::array()}},
                    Json{{"itemId", 12360},
                         {"currentCopper", 100},
                         {"availableQty", 5},
                         {"history", Json::array({Json::array({10, 100, 120})})}}})}};
  EXPECT_EQ(fake_.bodies().at(1), want);
  EXPECT_EQ(fake_.bodies().at(0)["realm"], "Beta");

  // Both realms are now current, so the record takes the files' digest.
  const auto record = upload_state().clients.at(client_.id);
  EXPECT_EQ(record.file_sha256, scan->source_sha256);
  // The request keeps the region as "EU" with its spaces removed, while the record holds it in
  // lower case. The recorded address has lost its trailing slash.
  EXPECT_EQ(record.region, "eu");
  EXPECT_EQ(record.server_url, fake_.server.url());
  EXPECT_EQ(record.uploader_battletag, "Tag#1");
  EXPECT_EQ(record.realm_hashes.size(), 2u);
}

TEST_F(MarketUploadTest, ManualUploadFailures) {
  struct Case {
    std::string url;
    std::string token;
    int status;
    std::string reply;
    std::string message;
  };
  const std::string base = fake_.server.url();
  // The settings hold no address other than an http(s) one; with none, a build whose
  // built-in address is empty has nowhere to send to.
  state().store.web_service = "";
  // Each row spoils one thing and leaves the rest valid: the address, the token, the status, a
  // reply without its count and day, and a port where the connection fails.
  for (const Case& t : std::vector<Case>{
           {"", "tok", 200, "", "Market Server URL is not configured in Settings."},
           {base, "  ", 200, "", "Sign in with Battle.net first to upload market scans."},
           {base, "tok", 503, "", "Market server could not accept the upload right now (status 503)."},
           {base, "tok", 200, "{\"ok\":true}", "Received an invalid response from the market server."},
           {"http://127.0.0.1:1", "tok", 200, "", "Could not connect to the market server. Please check your internet connection."},
       }) {
    configure(t.url, "us", t.token, "");
    {
      // The block ends before the upload is called. The handler takes the same lock, so holding it
      // any longer would leave the call waiting for an answer that cannot come.
      std::lock_guard guard(fake_.lock);
      fake_.status_by_realm["Alpha"] = t.status;
      fake_.reply_override = t.reply;
    }
    auto answer = call("sync_market_to_server", Json{{"client", json::to_value(client_)}});
    ASSERT_FALSE(answer) << t.message;
    EXPECT_EQ(answer.error(), t.message);
  }
  // The settings are valid again and the fake's last script answers 200, so the missing scan is
  // the only reason left to fail.
  fs::remove_all(game_ / "WTF");
  configure(base, "us", "tok", "");
  auto none = call("sync_market_to_server", Json{{"client", json::to_value(client_)}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No local Auctionator scan found to upload.");
}

TEST_F(MarketUploadTest, AutoSyncUploadsOnlyWhatChanged) {
  auto first = auto_sync("BETA");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->uploaded);
  // The preferred realm goes first and the others follow, so Beta comes before Alpha. The total
  // adds up its one item and Alpha's two.
  EXPECT_EQ(first->uploaded_realms, (std::vector<std::string>{"Beta", "Alpha"}));
  EXPECT_EQ(first->total_accepted, 3u);
  ASSERT_TRUE(first->file_sha256);
  EXPECT_TRUE(first->last_uploaded_at);
  const auto record = upload_state().clients.at(client_.id);
  EXPECT_EQ(record.file_sha256, *first->file_sha256);
  // Realm hashes are stored under lower-case names, whatever the scan's spelling.
  EXPECT_TRUE(record.realm_hashes.contains("beta"));

  // Same files, server and region: nothing is sent.
  auto again = auto_sync();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->uploaded);
  EXPECT_EQ(again->file_sha256, first->file_sha256);
  EXPECT_EQ(fake_.seen.count(), 2u);

  // One realm changed and its upload fails: the status keeps the old digest.
  write_scan(150);
  {
    std::lock_guard guard(fake_.lock);
    fake_.status_by_realm["Alpha"] = 503;
  }
  auto failed = auto_sync();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Market server could not accept the upload right now (status 503).");
  EXPECT_EQ(upload_state().clients.at(client_.id).file_sha256, record.file_sha256);
  // Two uploads from the first sync and one now: Beta's hash still matches, so only Alpha was
  // tried. Keeping the old file digest is what makes the next sync look at the realms again.
  EXPECT_EQ(fake_.seen.count(), 3u);
  {
    std::lock_guard guard(fake_.lock);
    fake_.status_by_realm.clear();
  }
  auto retried = auto_sync();
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(retried->uploaded_realms, std::vector<std::string>{"Alpha"});
  EXPECT_NE(upload_state().clients.at(client_.id).file_sha256, record.file_sha256);

  // A new region is a new target: every realm again, a fresh record without a battletag.
  configure(fake_.server.url("///"), "US", "tok", " ");
  // The extra slashes do not make a new address, but the region does. Both realms are sent
  // although the scan has not changed since the last sync.
  auto moved = auto_sync();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->uploaded_realms.size(), 2u);
  // A battletag of spaces counts as none: the field is left out of the request and, as checked
  // below, out of the state file, where no null is written for it.
  EXPECT_FALSE(fake_.bodies().back().contains("uploader"));
  const auto fresh = upload_state().clients.at(client_.id);
  EXPECT_EQ(fresh.region, "us");
  EXPECT_FALSE(fresh.uploader_battletag);
  auto text = files::read_file(data_dir(state().store) / kUploadStateFile);
  EXPECT_EQ(text->find("uploaderBattletag"), std::string::npos);
}

TEST_F(MarketUploadTest, AutoSyncQuietCases) {
  state().store.web_service = "";
  configure("", "us", "tok", "");
  auto blank = auto_sync();
  ASSERT_TRUE(blank);
  // With no address the sync still succeeds, and its status spells out the missing digest and time
  // as nulls.
  EXPECT_EQ(json::to_value(*blank), (Json{{"clientId", client_.id}, {"uploaded", false}, {"uploadedRealms", Json::array()},
                                          {"totalAccepted", 0}, {"fileSha256", nullptr}, {"lastUploadedAt", nullptr}}));
  configure(fake_.server.url(), "us", "", "");
  // Signed out with a scan to upload: a failure, and nothing sent.
  auto signed_out = auto_sync();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "Sign in with Battle.net first to upload market scans.");
  EXPECT_EQ(fake_.seen.count(), 0u);
  // A refused sync leaves no state file behind, so the next one starts as if nothing had been
  // tried.
  EXPECT_FALSE(fs::exists(data_dir(state().store) / kUploadStateFile));
  // A broken state file is replaced by a valid one at the next upload.
  fs::create_directories(data_dir(state().store));
  // Text that does not parse must count as having no record. The following sync then uploads the
  // scan and ends with one client in the file.
  std::ofstream(data_dir(state().store) / kUploadStateFile) << "{broken";
  configure(fake_.server.url(), "us", "tok", "");
  ASSERT_TRUE(auto_sync());
  EXPECT_EQ(upload_state().clients.size(), 1u);
}

TEST_F(MarketUploadTest, LoopStepEmitsOnlyWhenUploaded) {
  ASSERT_TRUE(update_config(state().store, [&](AppConfig& config) {
    // The background step takes its preferred realm from the settings, stored per client id, where
    // the other tests pass it as an argument. That is why Beta is uploaded first.
    config.market_selected_realms[client_.id] = "beta";
    return Status{};
  }));
  RecordingEventSink events;
  auto step = auto_upload_step(state().store, *state().http, state().market, load_config(state().store), client_, &events);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->uploaded_realms.front(), "Beta");
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "market-auto-uploaded");
  EXPECT_EQ(events.events()[0].payload, json::to_value(*step));
  // Nothing has changed since the step above, so there is no status to return and no second event.
  EXPECT_FALSE(auto_upload_step(state().store, *state().http, state().market, load_config(state().store), client_, &events));
  write_scan(160);
  {
    std::lock_guard guard(fake_.lock);
    // Alpha is the realm that just changed, so this status hits the only upload the step makes. An
    // empty result is all the caller sees of the failure.
    fake_.status_by_realm["Alpha"] = 500;
  }
  EXPECT_FALSE(auto_upload_step(state().store, *state().http, state().market, load_config(state().store), client_, &events));  // failure dropped
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(MarketUploadTest, CheckCommandAnnouncesOnlyAnUpload) {
  auto first = call("check_market_auto_sync", Json{{"client", json::to_value(client_)}, {"realm", "beta"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["uploadedRealms"].front(), "Beta");
  ASSERT_EQ(app().payloads("market-auto-uploaded").size(), 1u);
  EXPECT_EQ(app().payloads("market-auto-uploaded")[0], *first);
  // Unlike the background step, the command answers with a status even when nothing was sent. Only
  // the event is held back.
  auto quiet = call("check_market_auto_sync", Json{{"client", json::to_value(client_)}});
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ((*quiet)["uploaded"], false);
  EXPECT_EQ(app().payloads("market-auto-uploaded").size(), 1u);
  configure(fake_.server.url(), "us", "", "");
  write_scan(170);
  auto signed_out = call("check_market_auto_sync", Json{{"client", json::to_value(client_)}});
  // The changed price gives the sync something to send, so the missing token becomes an error, and
  // no event goes out.
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "Sign in with Battle.net first to upload market scans.");
  EXPECT_EQ(app().payloads("market-auto-uploaded").size(), 1u);
  // With nothing new to upload there is nothing to sign in for.
  write_scan(160);
  configure(fake_.server.url(), "us", "tok", "Bram#1");
  // Needed to bring the record up to date with the files, address and region. Without it the
  // signed-out check that follows would still find something to upload and fail as before.
  ASSERT_TRUE(call("check_market_auto_sync", Json{{"client", json::to_value(client_)}}));
  configure(fake_.server.url(), "us", "", "");
  auto unchanged = call("check_market_auto_sync", Json{{"client", json::to_value(client_)}});
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_EQ((*unchanged)["uploaded"], false);
}
