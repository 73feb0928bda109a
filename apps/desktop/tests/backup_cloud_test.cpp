// Cloud copies of WTF snapshots against a fake cloud store of our own on loopback: the
// records, the upload's query text byte for byte and the link it records, the listing with
// its reconcile of local cloud ids, download with the digest and zip checks and the restore,
// delete, every failure wording, and the upload that follows a new snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/cloud.hpp"
#include "backup/machine.hpp"
#include "backup/snapshots.hpp"
#include "command_fixture.hpp"
#include "common/digest.hpp"
#include "common/text.hpp"
#include "http/http_client.hpp"
#include "loopback_server.hpp"
#include "records/record.hpp"
#include "store/config.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::ReplyOverrides;
using testing::RequestRecorder;
using testing::SeenRequest;

// Builds a complete record of fourteen keys and leaves out "deduplicated", so readers have to
// supply that one. The two times differ by 100 seconds on purpose: a snapshot named or dated
// 1700000100 shows that originalTs was used and not uploadedAt.
Json cloud_json(const std::string& id, const std::string& sha, const std::string& flavor = "retail") {
  return Json{{"id", id},
              {"flavor", flavor},
              {"flavorDir", "_" + flavor + "_"},
              {"clientName", "Retail Main"},
              {"label", "raid"},
              {"sha256", sha},
              {"sizeBytes", 10},
              {"machineName", "Laptop"},
              {"machineOs", "Windows"},
              {"machineArch", "x86_64"},
              {"machineId", "abc123abc123"},
              {"appVersion", "0.107.5"},
              {"originalTs", 1700000100},
              {"uploadedAt", 1700000200}};
}

// The four cloud endpoints over an in-memory store; any reply can be replaced.
class FakeCloud {
 public:
  // The handlers capture this and run only when a request arrives. Both id patterns use (.+),
  // which also matches slashes, so an id such as "a b/c" stays one capture after its %2F is
  // decoded.
  FakeCloud()
      : server_([this](httplib::Server& s) {
          s.Get("/api/v1/wtf-backups", handle([this](const auto& req, auto& res) { list(req, res); }));
          s.Post("/api/v1/wtf-backups/upload", handle([this](const auto& req, auto& res) { upload(req, res); }));
          s.Get(R"(/api/v1/wtf-backups/(.+)/download)", handle([this](const auto& req, auto& res) { download(req, res); }));
          s.Delete(R"(/api/v1/wtf-backups/(.+))", handle([this](const auto& req, auto& res) { remove(req, res); }));
        }) {}

  std::string url() const { return server_.url(); }
  std::vector<SeenRequest> seen() const { return recorder_.seen(); }
  std::size_t count() const { return recorder_.count(); }
  SeenRequest last() const { return recorder_.last(); }
  // Gives the request target as sent, before percent-decoding. The tests use it to check how an id
  // was encoded, which the decoded path can no longer show.
  std::string last_target() const {
    std::lock_guard lock(mutex_);
    return last_target_;
  }
  // The key is one of "list", "upload", "download" or "delete", as the handlers below ask for it.
  // A replacement stays in force for later requests until clear_overrides().
  void override_reply(const std::string& key, Reply reply) { overrides_.set(key, std::move(reply)); }
  void clear_overrides() { overrides_.clear(); }
  // Keeps a copy with its bytes; the summary's sha256 is left as given.
  void put(Json summary, std::string bytes) {
    std::lock_guard lock(mutex_);
    // The id has to be read before the summary is moved into the map two lines down. Use a new id
    // for each call: order_ takes it without looking for an earlier one, so a repeated id would be
    // listed twice.
    const std::string id = summary["id"];
    order_.push_back(id);
    copies_[id] = {std::move(summary), std::move(bytes)};
  }

 private:
  // The summary is what a listing shows and the bytes are what a download sends. Nothing ties the
  // two together, so a test can announce a digest that the bytes do not have.
  struct Copy {
    Json summary;
    std::string bytes;
  };
  // Wraps a handler so that the recorder notes the request and the raw target is kept before the
  // handler answers.
  httplib::Server::Handler handle(std::function<void(const httplib::Request&, httplib::Response&)> fn) {
    return recorder_.handler([this, fn](const httplib::Request& req, httplib::Response& res) {
      {
        // The inner block releases the lock before fn runs. The handlers take the same mutex,
        // which is not recursive, so holding it across the call would deadlock.
        std::lock_guard lock(mutex_);
        last_target_ = req.target;
      }
      fn(req, res);
    });
  }
  // Writes the replacement reply if one is set for the key and tells the handler to stop. The
  // handlers ask this first, so a replaced upload stores nothing and a replaced delete removes
  // nothing.
  bool overridden(const std::string& key, httplib::Response& res) {
    auto reply = overrides_.find(key);
    if (!reply) return false;
    res.status = reply->status;
    res.set_content(reply->body, "application/octet-stream");
    return true;
  }
  // Answers in the order the copies were added, which the reconcile test needs for its "later copy
  // wins" case. With a flavor parameter, both the rows and totalBytes cover that flavor alone.
  void list(const httplib::Request& req, httplib::Response& res) {
    if (overridden("list", res)) return;
    std::lock_guard lock(mutex_);
    Json backups = Json::array();
    std::uint64_t total = 0;
    for (const auto& id : order_) {
      const Copy& copy = copies_.at(id);
      if (req.has_param("flavor") && copy.summary["flavor"] != req.get_param_value("flavor")) continue;
      backups.push_back(copy.summary);
      total += copy.bytes.size();
    }
    // maxBytesPerBackup is left out of the reply, so the client's listing has to show its default
    // of 0 for it.
    res.set_content(Json{{"backups", backups}, {"totalBytes", total}, {"maxBackupsPerFlavor", 10}}.dump(),
                    "application/json");
  }
  // Identifies a copy by the digest of the received body, whatever its name, label or flavor.
  // Bytes already held add no new copy and use up no id.
  void upload(const httplib::Request& req, httplib::Response& res) {
    if (overridden("upload", res)) return;
    std::lock_guard lock(mutex_);
    const std::string sha = sha256_hex(req.body);
    for (const auto& id : order_) {
      if (copies_.at(id).summary["sha256"] == sha) {
        // The flag is set on a copy of the summary, so a later listing of the stored one does not
        // carry it.
        Json again = copies_.at(id).summary;
        again["deduplicated"] = true;
        res.set_content(again.dump(), "application/json");
        return;
      }
    }
    // The counter is raised before use, so the first stored upload is "cb-1". Tests rely on that
    // number to show that nothing was stored earlier.
    const std::string id = "cb-" + std::to_string(++next_id_);
    Json summary{{"id", id},
                 {"flavor", req.get_param_value("flavor")},
                 {"flavorDir", req.get_param_value("flavorDir")},
                 {"clientName", req.get_param_value("clientName")},
                 {"label", req.get_param_value("label")},
                 {"sha256", sha},
                 {"sizeBytes", req.body.size()},
                 {"machineName", req.get_param_value("machineName")},
                 {"machineOs", req.get_param_value("machineOs")},
                 {"machineArch", req.get_param_value("machineArch")},
                 {"machineId", req.get_param_value("machineId")},
                 {"appVersion", req.get_param_value("appVersion")},
                 {"originalTs", req.has_param("originalTs") ? std::stoll(req.get_param_value("originalTs")) : 0},
                 {"uploadedAt", 1700009999}};
    // The id goes into both containers under one lock. The listing walks order_ and looks up each
    // id with at(), which throws if the map lacks it.
    order_.push_back(id);
    copies_[id] = {summary, req.body};
    res.set_content(summary.dump(), "application/json");
  }
  void download(const httplib::Request& req, httplib::Response& res) {
    if (overridden("download", res)) return;
    std::lock_guard lock(mutex_);
    // The path arrives percent-decoded; "+" stands for a space in the id's form encoding.
    std::string id = req.matches[1];
    // For example, a target ending in a+b%2Fc/download is captured as "a+b/c" and looked up as "a
    // b/c". An id stored here must therefore not contain a plus sign of its own.
    std::replace(id.begin(), id.end(), '+', ' ');
    auto found = copies_.find(id);
    if (found == copies_.end()) {
      res.status = 404;
      res.set_content(R"({"error":"Backup not found"})", "application/json");
      return;
    }
    res.set_content(found->second.bytes, "application/zip");
  }
  // Answers 204 whether or not the id was held. The delete test depends on this, since it puts no
  // copies and looks at the request and the local links instead.
  void remove(const httplib::Request& req, httplib::Response& res) {
    if (overridden("delete", res)) return;
    std::lock_guard lock(mutex_);
    copies_.erase(req.matches[1]);
    std::erase(order_, std::string(req.matches[1]));
    res.status = 204;
  }

  // Guards the copies, their order, the last target and the id counter, which the server's
  // handlers change while the test's own thread reads or fills them. Mutable so that last_target()
  // can lock it while const.
  mutable std::mutex mutex_;
  std::map<std::string, Copy> copies_;
  std::vector<std::string> order_;
  ReplyOverrides overrides_;
  std::string last_target_;
  int next_id_ = 0;
  RequestRecorder recorder_;
  // Declared last so that it is built after the members its handlers use and destroyed before
  // them. Moved further up, it could still be serving a request while the mutex or the map is
  // already gone.
  LoopbackServer server_;
};

// These two are passed as the check for a running game, so a direct restore gives the same result
// whatever runs on the machine. Restores made through call() cannot choose the check.
bool never_running() { return false; }
bool always_running() { return true; }

// Gives each test its own fake service, a small game folder and a client that points at it. Tests
// start signed out and with automatic upload switched off, and change either through sign_in() and
// configure().
class CloudBackupTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The service has to be up before the configuration is written below, because its URL contains
    // the port.
    cloud_.emplace();
    game_ = root() / "World/_retail_";
    fs::create_directories(game_ / "Interface/AddOns");
    // The restore tests tell by this text whether the live folder was touched: "original" is the
    // state at the start, and other contents mean a later write or a restore.
    testing::write_text(game_ / "WTF/Config.wtf", "original");
    client_.id = (game_ / "Interface/AddOns").string();
    client_.name = "Retail Main";
    client_.flavor = Flavor::Retail;
    client_.flavor_dir = "_retail_";
    client_.path = game_.string();
    client_.addons_path = client_.id;
    configure([&](AppConfig& c) {
      // The extra slash checks that the client joins base and path without doubling it; the upload
      // test compares the full path.
      c.market_server_url = cloud_->url() + "/";
      c.cloud_sync_wtf_backups = false;
    });
  }
  // Stops the service while the base fixture is still in place, in the reverse order of SetUp.
  void TearDown() override {
    cloud_.reset();
    CommandTest::TearDown();
  }

  // Loads the stored configuration, lets the caller change it and writes it back, so settings made
  // by earlier calls are kept. A failed assertion here leaves this function but not the test that
  // called it.
  template <class F>
  void configure(F change) {
    AppConfig config = load_config(state().store);
    change(config);
    ASSERT_TRUE(write_config(state().store, config));
  }
  // The default token has blanks around it. The tests expect the header "Bearer tok-1", so the
  // client must trim the token before sending it.
  void sign_in(std::string token = "  tok-1 ") {
    configure([&](AppConfig& c) { c.auth_session = CorvantheAuthSession{token, {42, "sub", "Ana#1234", 0}, 1}; });
  }
  fs::path folder() { return *backups_dir(state().store); }
  // Reads the file again at each call, so assertions see what was really saved. Indexing the
  // result with an unknown name adds an empty entry to the temporary map alone, so a missing entry
  // and one without a link both read as no cloud_id.
  BackupsMeta meta() { return load_backups_meta(folder()); }
  void set_meta(const BackupsMeta& m) { save_backups_meta(folder(), m); }
  Json client_json() { return json::to_value(client_); }
  const HttpClient& http() { return *state().http; }

  // Makes the archive directly and not through the create command, so no upload follows. The fixed
  // time ends up in the file name and later in the upload's originalTs.
  WtfBackupSummary snapshot(const std::string& label, std::uint64_t at = 1700000000) {
    auto row = create_local_wtf_backup(state().store, client_, label, at);
    EXPECT_TRUE(row) << row.error();
    return *row;
  }
  CloudWtfBackupSummary cloud_record(const std::string& id, const std::string& sha) {
    return *json::from_value<CloudWtfBackupSummary>(cloud_json(id, sha));
  }
  // Calls the restore itself, not the command, so that the check for a running game can be chosen.
  // With the default of false for now, the copy is only saved to the snapshot folder.
  Result<WtfBackupSummary> restore(const CloudWtfBackupSummary& record, std::optional<bool> now = false,
                                   bool (*running)() = never_running) {
    return restore_cloud_wtf_backup(http(), state().store, client_, record, now, running);
  }

  std::optional<FakeCloud> cloud_;
  fs::path game_;
  WowClient client_;
};

TEST(CloudRecords, ReadAndWriteTheirKeys) {
  Json full = cloud_json("c1", "ab");
  auto read = json::from_value<CloudWtfBackupSummary>(full);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->deduplicated);
  Json written = json::to_value(*read);
  // Fourteen keys were read and fifteen are written, because the missing flag is written out as
  // false.
  EXPECT_EQ(written.size(), 15u);
  // The first 40 characters end right after the third key, which is enough to pin the order in
  // which the keys are written.
  EXPECT_EQ(json::to_compact(*read).substr(0, 40), R"({"id":"c1","flavor":"retail","flavorDir")");
  EXPECT_EQ(written["deduplicated"], false);

  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  Json without = full;
  without.erase("uploadedAt");
  Json null_label = full;
  null_label["label"] = nullptr;
  Json extra = full;
  extra["region"] = "eu";
  Json negative = full;
  negative["originalTs"] = -5;
  Json negative_size = full;
  negative_size["sizeBytes"] = -1;
  Json fraction = full;
  fraction["uploadedAt"] = 1.5;
  // The repeated key has to be built as text, since a Json object holds a key once: {"id":"b", is
  // put before the record without its opening brace, giving two ids. The array form lists fourteen
  // values in key order and leaves off the flag, which is accepted just as in the object form.
  const std::vector<Case> cases{
      {"without uploadedAt", without.dump(), false},
      {"null label", null_label.dump(), false},
      {"unknown key", extra.dump(), true},
      {"negative originalTs", negative.dump(), true},
      {"negative size", negative_size.dump(), false},
      {"fractional time", fraction.dump(), false},
      {"a repeated key", R"({"id":"b",)" + full.dump().substr(1), false},
      {"array form", R"(["c","retail","_retail_","R","l","ab",1,"m","o","a","i","v",0,5])", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(json::from_text<CloudWtfBackupSummary>(c.text)), c.accepted) << c.what;
  }

  // Only the list of backups is required. The three numbers fall back to 0, while a reply without
  // "backups" is refused even if it has a total.
  auto list = json::from_text<CloudWtfBackupListResponse>(R"({"backups":[]})");
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_compact(*list), R"({"backups":[],"totalBytes":0,"maxBackupsPerFlavor":0,"maxBytesPerBackup":0})");
  EXPECT_FALSE(json::from_text<CloudWtfBackupListResponse>(R"({"totalBytes":3})"));
}

TEST_F(CloudBackupTest, EveryCommandNeedsASessionAndSendsNothingWithout) {
  const WtfBackupSummary row = snapshot("x");
  const Json record = cloud_json("c1", row.sha256);
  // Runs once with no session at all and once with a token of nothing but blanks, which has to
  // count as signed out too.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    if (token) sign_in(*token);
    const std::string sign_in_text(kCloudSignIn);
    EXPECT_EQ(call("list_cloud_wtf_backups", Json::object()), fail(sign_in_text));
    EXPECT_EQ(call("upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", row.id}}),
              fail(sign_in_text));
    // The bad id is reported even though nobody is signed in, which pins the order of the checks:
    // the backup id first, then the session.
    EXPECT_EQ(call("upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", "a/b.zip"}}),
              fail(std::string("Invalid backup ID")));
    EXPECT_EQ(call("restore_cloud_wtf_backup",
                   Json{{"client", client_json()}, {"cloudBackup", record}, {"restoreNow", false}}),
              fail(sign_in_text));
    EXPECT_EQ(call("delete_cloud_wtf_backup", Json{{"cloudBackupId", "c1"}}), fail(sign_in_text));
  }
  // The same check would miss a request that was sent and then failed, if only the error texts
  // were compared.
  EXPECT_EQ(cloud_->count(), 0u);
  // A record the reader refuses fails the call before any work.
  sign_in();
  Json broken = record;
  broken.erase("sha256");
  EXPECT_FALSE(call("restore_cloud_wtf_backup", Json{{"client", client_json()}, {"cloudBackup", broken}}));
  EXPECT_EQ(cloud_->count(), 0u);
}

TEST_F(CloudBackupTest, UploadSendsItsQueryInOrderAndRecordsTheLink) {
  sign_in();
  const WtfBackupSummary row = snapshot("pre-update");
  BackupsMeta m = meta();
  // Makes the entry look like it came from another computer with one field empty. The fallback
  // works per field: the filled ones are sent as stored, and the empty machine_os is replaced by
  // this computer's.
  m[row.id].machine_name = "Old PC";
  m[row.id].machine_os = "";
  m[row.id].machine_arch = "arm64";
  m[row.id].machine_id = "id-old";
  set_meta(m);
  const MachineInfo mine = *json::from_value<MachineInfo>(*call("get_machine_info"));

  auto sent = call("upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", row.id}});
  ASSERT_TRUE(sent) << sent.error();
  const SeenRequest seen = cloud_->last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/v1/wtf-backups/upload");
  // Compared as one string because the order of the parameters counts as well as their values.
  // Spaces are sent as plus signs, as in "Retail+Main".
  EXPECT_EQ(seen.query, "flavor=retail&flavorDir=_retail_&clientName=Retail+Main&label=pre-update&originalTs=1700000000"
                        "&machineName=Old+PC&machineOs=" + form_encode(mine.machine_os) +
                            "&machineArch=arm64&machineId=id-old&appVersion=0.107.5");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen.header("Content-Type"), "application/zip");
  EXPECT_EQ(seen.body, testing::read_text(row.path));
  EXPECT_EQ((*sent)["id"], "cb-1");
  EXPECT_EQ((*sent)["deduplicated"], false);
  EXPECT_EQ(meta()[row.id].cloud_id, "cb-1");
  // Recording the link must leave the rest of the entry alone; the name of the old computer is
  // still there.
  EXPECT_EQ(meta()[row.id].machine_name, "Old PC");

  // The same bytes again: the service says it already holds them.
  auto again = call("upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", row.id}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["deduplicated"], true);
}

TEST_F(CloudBackupTest, UploadReadsTimeAndLabelFromTheName) {
  sign_in();
  const WtfBackupSummary row = snapshot("x");
  const std::string bytes = testing::read_text(row.path);
  struct Case {
    std::string name;
    std::string label;
    std::string original_ts;
  };
  // A name reads as folder, two underscores, seconds, two underscores, label. With the folder
  // "_retail_" this gives three underscores in a row before the time. A time of 0, or none, leaves
  // originalTs out of the query, a missing label becomes "snapshot", and a prefix other than the
  // client's folder is still split.
  const std::vector<Case> cases{
      {"_retail___1700000000__pre-update.zip", "pre-update", "1700000000"},
      {"_retail___0__zero.zip", "zero", "<absent>"},
      {"_retail___1700000001.zip", "snapshot", "1700000001"},
      {"other__1600000000__theirs.zip", "theirs", "1600000000"},
      {"plain.zip", "snapshot", "<absent>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Different bytes each time, so the service stores a new copy.
    testing::write_text(folder() / c.name, bytes + std::string(++n, 'x'));
    // With the metadata gone, the upload has to build the entry itself, digest included, and
    // cannot lean on what snapshot() saved.
    fs::remove(folder() / kBackupsMetaFile);
    auto sent = upload_local_wtf_backup(http(), state().store, client_, c.name);
    ASSERT_TRUE(sent) << c.name << ": " << sent.error();
    EXPECT_EQ(cloud_->last().param("label"), c.label) << c.name;
    EXPECT_EQ(cloud_->last().param("originalTs"), c.original_ts) << c.name;
    // Without an entry the upload sends this computer and records what came back.
    const StoredBackupMeta entry = meta()[c.name];
    EXPECT_EQ(entry.sha256, sha256_hex(bytes + std::string(n, 'x'))) << c.name;
    EXPECT_EQ(entry.machine_name, cloud_->last().param("machineName")) << c.name;
    EXPECT_EQ(entry.cloud_id, sent->id) << c.name;
  }
  EXPECT_EQ(upload_local_wtf_backup(http(), state().store, client_, "_retail___5__missing.zip"),
            fail(std::string("Local WTF backup archive not found.")));
}

TEST_F(CloudBackupTest, ListingReconcilesTheLocalLinks) {
  sign_in();
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // Each entry starts with the digest and ends with the cloud id. The five cover a link to add,
  // one to replace, one to remove, a digest that differs in case, and an entry without a digest,
  // whose link must be left alone.
  set_meta({{"_retail___1__a.zip", {a, "m", "o", "x", "i", std::nullopt}},
            {"_retail___2__b.zip", {b, "m", "o", "x", "i", "old"}},
            {"_retail___3__c.zip", {c, "m", "o", "x", "i", "gone"}},
            {"_retail___4__upper.zip", {std::string(64, 'd'), "m", "o", "x", "i", std::nullopt}},
            {"_retail___5__none.zip", {"", "m", "o", "x", "i", "kept"}}});
  // The bytes can stay empty because the reconcile compares the digests in the summaries. Copies
  // x2 and x3 share a digest under another flavor, so the filtered listing hides both.
  cloud_->put(cloud_json("x1", a), "");
  cloud_->put(cloud_json("x2", b, "classic"), "");
  cloud_->put(cloud_json("x3", b, "classic"), "");
  cloud_->put(cloud_json("x4", std::string(64, 'D')), "");

  auto filtered = call("list_cloud_wtf_backups", Json{{"flavor", " retail "}});
  ASSERT_TRUE(filtered) << filtered.error();
  EXPECT_EQ(cloud_->last().query, "flavor=retail");
  // These are x1 and x4; the flavor was trimmed before it was sent, or the service would have
  // matched nothing.
  EXPECT_EQ((*filtered)["backups"].size(), 2u);
  EXPECT_EQ(meta()["_retail___1__a.zip"].cloud_id, "x1");
  EXPECT_EQ(meta()["_retail___2__b.zip"].cloud_id, "old");   // b is not in this listing
  EXPECT_EQ(meta()["_retail___3__c.zip"].cloud_id, "gone");  // a filtered listing never removes
  EXPECT_EQ(meta()["_retail___4__upper.zip"].cloud_id, std::nullopt);  // digests match exactly

  // A missing, null or blank flavor asks for the whole listing with no query at all. The reconcile
  // runs three times here, so the links checked afterwards also have to survive being repeated.
  for (const Json& args : {Json::object(), Json{{"flavor", nullptr}}, Json{{"flavor", "  "}}}) {
    auto all = call("list_cloud_wtf_backups", args);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(cloud_->last().query, "") << args.dump();
    EXPECT_EQ((*all)["backups"].size(), 4u);
    EXPECT_EQ((*all)["maxBackupsPerFlavor"], 10);
    EXPECT_EQ((*all)["maxBytesPerBackup"], 0);
  }
  EXPECT_EQ(meta()["_retail___2__b.zip"].cloud_id, "x3");  // the later copy of a digest wins
  EXPECT_EQ(meta()["_retail___3__c.zip"].cloud_id, std::nullopt);
  // An entry without a digest cannot be matched to a copy, so even a full listing is no proof that
  // its copy is gone.
  EXPECT_EQ(meta()["_retail___5__none.zip"].cloud_id, "kept");
  EXPECT_EQ(cloud_->last().header("Authorization"), "Bearer tok-1");
}

TEST_F(CloudBackupTest, FailedRepliesAndMissingRepliesNameTheOperation) {
  sign_in();
  const WtfBackupSummary row = snapshot("x");
  const Json record = cloud_json("c1", row.sha256);
  struct Op {
    const char* key;
    std::string command;
    Json args;
  };
  // Pairs the fake's reply key with the command that reaches that endpoint and arguments that pass
  // the checks made before sending, so each failure below comes from the reply or the connection.
  const std::vector<Op> ops{
      {"list", "list_cloud_wtf_backups", Json::object()},
      {"upload", "upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", row.id}}},
      {"download", "restore_cloud_wtf_backup", Json{{"client", client_json()}, {"cloudBackup", record}, {"restoreNow", false}}},
      {"delete", "delete_cloud_wtf_backup", Json{{"cloudBackupId", "c1"}}},
  };
  const std::string answered = "Corvanthe Cloud Backups answered with an error (HTTP 503)";
  const std::string unreachable = "Corvanthe Cloud Backups could not be reached. Check your internet connection and try again.";
  struct Body {
    std::string body;
    std::string message;  // after the status
  };
  // The service's own text is added only when the body is an object whose "error" is a non-empty
  // string. An empty text, a number, an array or plain text leaves just the status and a full
  // stop.
  const std::vector<Body> bodies{
      {R"({"error":"Quota exceeded"})", ": Quota exceeded."},
      {R"({"error":""})", "."},
      {"Service Unavailable", "."},
      {R"({"error":5})", "."},
      {R"(["error"])", "."},
      {"", "."},
  };
  for (const auto& op : ops) {
    for (const auto& b : bodies) {
      cloud_->clear_overrides();
      cloud_->override_reply(op.key, {503, b.body});
      EXPECT_EQ(call(op.command, op.args), fail(answered + b.message)) << op.key << " " << b.body;
    }
  }
  cloud_->clear_overrides();
  // The service answered success with a body the reader refuses.
  cloud_->override_reply("list", {200, R"({"backups":[{"id":"a"}]})"});
  auto listed = call("list_cloud_wtf_backups", Json::object());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Corvanthe Cloud Backups sent an answer that could not be read.");
  cloud_->override_reply("upload", {200, "<html>"});
  auto uploaded = call("upload_wtf_backup_to_cloud", Json{{"client", client_json()}, {"backupId", row.id}});
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error(), "Corvanthe Cloud Backups sent an answer that could not be read.");
  // An upload whose answer cannot be read gives no id, so no link may be recorded even though the
  // status was 200.
  EXPECT_EQ(meta()[row.id].cloud_id, std::nullopt);

  // Takes a port from a server that is destroyed at the end of the block, so connections to it
  // should be refused at once without leaving this machine.
  int closed_port = 0;
  { LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }
  configure([&](AppConfig& c) { c.market_server_url = "http://127.0.0.1:" + std::to_string(closed_port); });
  for (const auto& op : ops) {
    auto failed = call(op.command, op.args);
    ASSERT_FALSE(failed) << op.key;
    EXPECT_EQ(failed.error(), unreachable) << op.key;
  }

  // A base that is no URL is refused when written; a file that holds one all the same sends
  // every request to the built-in service (here the closed port), never to the text.
  AppConfig bad = load_config(state().store);
  bad.market_server_url = "http://[bad";
  EXPECT_EQ(write_config(state().store, bad), fail(std::string(kWebServiceAddressRule)));
  // Writes the file directly, because write_config has just refused this same address.
  testing::write_text(state().store.config_path, config_text(bad));
  state().store.web_service = "http://127.0.0.1:" + std::to_string(closed_port);
  for (const auto& op : ops) {
    auto failed = call(op.command, op.args);
    ASSERT_FALSE(failed) << op.key;
    EXPECT_EQ(failed.error(), unreachable) << op.key;
  }
}

TEST_F(CloudBackupTest, DownloadSavesASnapshotAndRestoresIt) {
  sign_in();
  const WtfBackupSummary made = snapshot("made");
  const std::string bytes = testing::read_text(made.path);
  fs::remove(made.path);
  // The space and the slash in the id test its encoding in the URL path. The space and the
  // exclamation mark in the label below test the file name.
  Json listed = cloud_json("a b/c", ascii_lower(made.sha256));
  listed["label"] = "Raid night!";
  cloud_->put(listed, bytes);
  testing::write_text(game_ / "WTF/Config.wtf", "changed");

  Json record = listed;
  // The record sent back differs from the listed one in blanks around the id and in the case of
  // the digest; neither may stop the download.
  record["id"] = " a b/c ";
  record["sha256"] = made.sha256;
  for (char& ch : record["sha256"].get_ref<std::string&>()) ch = static_cast<char>(std::toupper(ch));
  // restoreNow is left out, yet the live folder is expected to be restored below, so a missing
  // value means yes.
  auto restored = call("restore_cloud_wtf_backup", Json{{"client", client_json()}, {"cloudBackup", record}});
  // The command uses the real check for a running game, which another process on this machine can
  // trigger. That says nothing about the download, so the test is skipped rather than failed.
  if (!restored && restored.error() == "Close World of Warcraft before restoring a WTF backup.") {
    GTEST_SKIP() << "a game process of another test runs on this machine";
  }
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(cloud_->last_target(), "/api/v1/wtf-backups/a+b%2Fc/download");
  EXPECT_EQ(cloud_->last().header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(testing::read_text(game_ / "WTF/Config.wtf"), "original");
  // Built from the client's folder, the record's originalTs and the cleaned label: "Raid night!"
  // becomes "Raid_night_", with the space and the exclamation mark each turned into an underscore.
  const std::string name = "_retail___1700000100__Raid_night_.zip";
  EXPECT_EQ((*restored)["id"], name);
  EXPECT_EQ((*restored)["label"], "Raid_night_");
  EXPECT_EQ((*restored)["createdAt"], 1700000100);
  EXPECT_EQ((*restored)["sizeBytes"], bytes.size());
  EXPECT_EQ((*restored)["sha256"], made.sha256);
  EXPECT_EQ((*restored)["machineName"], "Laptop");
  // The id is trimmed for the request but recorded exactly as the caller gave it, blanks included.
  EXPECT_EQ((*restored)["cloudId"], " a b/c ");
  EXPECT_EQ(testing::read_text(folder() / name), bytes);
  const StoredBackupMeta entry = meta()[name];
  EXPECT_EQ(entry.sha256, made.sha256);
  EXPECT_EQ(entry.machine_os, "Windows");
  EXPECT_EQ(entry.cloud_id, " a b/c ");

  // Restoring into a running game is refused before anything is sent; saving alone is not.
  const std::size_t before = cloud_->count();
  EXPECT_EQ(restore(*json::from_value<CloudWtfBackupSummary>(listed), true, always_running),
            fail(std::string("Close World of Warcraft before restoring a WTF backup.")));
  EXPECT_EQ(cloud_->count(), before);
  // With restoreNow false the live folder is not replaced, so a running game is no obstacle.
  EXPECT_TRUE(restore(*json::from_value<CloudWtfBackupSummary>(listed), false, always_running));
}

TEST_F(CloudBackupTest, DownloadIsCheckedBeforeAnythingIsWritten) {
  sign_in();
  const std::string archive = testing::make_zip({{"Config.wtf", "cloud"}});
  // The end record that a zip without files consists of: 4 bytes of signature and 18 zeros, 22 in
  // all. The explicit lengths are needed because a zero byte would otherwise end the string.
  const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // Starts like a zip but has 4 + 17 = 21 bytes, one fewer than the smallest whole archive.
  const std::string short_zip = std::string("PK\x03\x04", 4) + std::string(17, '\0');
  cloud_->put(cloud_json("good", sha256_hex(archive)), archive);
  cloud_->put(cloud_json("tampered", sha256_hex(archive)), archive + "x");
  cloud_->put(cloud_json("short", sha256_hex(short_zip)), short_zip);
  // At 30 bytes it is long enough to be a zip, so its opening bytes have to give it away. Its
  // digest is correct, which gets it past the checksum.
  cloud_->put(cloud_json("html", sha256_hex("<html>not a zip</html>........")), "<html>not a zip</html>........");
  cloud_->put(cloud_json("empty", sha256_hex(empty_zip)), empty_zip);
  cloud_->put(cloud_json("unlisted-digest", ""), archive);

  auto files_now = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder())) n += e.path().extension() == ".zip";
    return n;
  };
  struct Case {
    std::string id;
    std::string sha;  // the record's own digest
    std::optional<std::string> error;
  };
  // An empty digest in the record makes the restore use the listing's. That is how "html" gets as
  // far as the zip check, while "unlisted-digest" has none in either place and is refused as a
  // mismatch. The last two ids are blank or a path step and are refused as ids.
  const std::vector<Case> cases{
      {"tampered", sha256_hex(archive), std::string(kCloudChecksumMismatch)},
      {"short", sha256_hex(short_zip), std::string(kCloudNotZip)},
      {"html", "", std::string(kCloudNotZip)},
      {"unlisted-digest", "", std::string(kCloudChecksumMismatch)},
      {"  ", "", std::string(kInvalidCloudBackupId)},
      {"..", "", std::string(kInvalidCloudBackupId)},
  };
  for (const auto& c : cases) {
    CloudWtfBackupSummary record = cloud_record(c.id, c.sha);
    // Asks for a full restore, so the two checks after the loop cover both the snapshot folder and
    // the live game folder.
    EXPECT_EQ(restore(record, true), fail(*c.error)) << c.id;
  }
  EXPECT_EQ(files_now(), 0u);
  EXPECT_EQ(testing::read_text(game_ / "WTF/Config.wtf"), "original");

  // The empty archive is a whole zip; a record without a digest takes the listing's.
  auto empty = restore(cloud_record("empty", sha256_hex(empty_zip)));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->size_bytes, 22u);
  CloudWtfBackupSummary record = cloud_record("good", "");
  // Without an original time the snapshot gets another one, and a blank label becomes
  // "cloud_snapshot". The later comparison with 1700000000 shows that the zero was not kept.
  record.original_ts = 0;
  record.label = "  ";
  auto good = restore(record, true);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->label, "cloud_snapshot");
  EXPECT_GT(good->created_at, 1700000000u);
  EXPECT_EQ(meta()[good->id].sha256, sha256_hex(archive));
  EXPECT_EQ(testing::read_text(game_ / "WTF/Config.wtf"), "cloud");
}

TEST_F(CloudBackupTest, DownloadUnderATakenNameKeepsTheOtherSnapshot) {
  sign_in();
  const std::string archive = testing::make_zip({{"Config.wtf", "cloud"}});
  cloud_->put(cloud_json("c1", sha256_hex(archive)), archive);
  // This is the name the download would get from its originalTs and label, already used by a file
  // with different bytes.
  const std::string taken = "_retail___1700000100__raid.zip";
  testing::write_text(folder() / taken, "PK\x05\x06 other bytes of an older snapshot");

  auto first = restore(cloud_record("c1", sha256_hex(archive)));
  ASSERT_TRUE(first) << first.error();
  // The number is added to the label part, so the name still splits into folder, time and label,
  // and the new label reads "raid_2".
  EXPECT_EQ(first->id, "_retail___1700000100__raid_2.zip");
  EXPECT_EQ(first->label, "raid_2");
  EXPECT_EQ(testing::read_text(folder() / taken), "PK\x05\x06 other bytes of an older snapshot");
  // The same copy again lands on the name that already holds its bytes.
  auto second = restore(cloud_record("c1", sha256_hex(archive)));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  auto listed = list_local_wtf_backups(state().store, client_).value();
  // Two and not three: the file that was there first and the one copy that both downloads share.
  EXPECT_EQ(listed.size(), 2u);
}

TEST_F(CloudBackupTest, DeleteClearsEveryMatchingLink) {
  sign_in();
  // Two snapshots link to the same cloud copy and a third to another, so clearing has to go by
  // cloud id and cover more than one entry.
  set_meta({{"_retail___1__a.zip", {"a", "", "", "", "", "c 1"}},
            {"_retail___2__b.zip", {"a", "", "", "", "", "c 1"}},
            {"_retail___3__c.zip", {"c", "", "", "", "", "c 2"}}});
  cloud_->override_reply("delete", {403, R"({"error":"Not yours"})"});
  EXPECT_EQ(call("delete_cloud_wtf_backup", Json{{"cloudBackupId", "c 1"}}), fail(std::string("Corvanthe Cloud Backups answered with an error (HTTP 403): Not yours.")));
  // A refused delete keeps the links, since the copy is still in the cloud.
  EXPECT_EQ(meta()["_retail___1__a.zip"].cloud_id, "c 1");
  cloud_->clear_overrides();

  // The blanks around the id are dropped before it is sent and before it is compared with the
  // stored links, or neither entry would be cleared.
  auto deleted = call("delete_cloud_wtf_backup", Json{{"cloudBackupId", " c 1 "}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(cloud_->last().method, "DELETE");
  EXPECT_EQ(cloud_->last_target(), "/api/v1/wtf-backups/c+1");
  EXPECT_EQ(cloud_->last().header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(meta()["_retail___1__a.zip"].cloud_id, std::nullopt);
  EXPECT_EQ(meta()["_retail___2__b.zip"].cloud_id, std::nullopt);
  EXPECT_EQ(meta()["_retail___3__c.zip"].cloud_id, "c 2");

  const std::size_t before = cloud_->count();
  // A single or double dot is a step within a URL path and not a name, so it could address
  // something other than one copy. Such ids, and blank ones, are refused before a request is made.
  for (const char* id : {"", " ", ".", " .. "}) {
    EXPECT_EQ(call("delete_cloud_wtf_backup", Json{{"cloudBackupId", id}}), fail(std::string(kInvalidCloudBackupId)));
  }
  EXPECT_EQ(cloud_->count(), before);
}

TEST_F(CloudBackupTest, NewSnapshotIsUploadedOnlyWhenSignedInAndSwitchedOn) {
  auto create = [&](const char* label) { return call("create_wtf_backup", Json{{"client", client_json()}, {"label", label}}); };
  // The switch alone is not enough: with no session the snapshot is still made and simply carries
  // no cloudId.
  configure([](AppConfig& c) { c.cloud_sync_wtf_backups = true; });
  auto signed_out = create("one");
  ASSERT_TRUE(signed_out) << signed_out.error();
  EXPECT_FALSE(signed_out->contains("cloudId"));

  sign_in();
  configure([](AppConfig& c) { c.cloud_sync_wtf_backups = false; });
  // New contents for each snapshot give each archive its own bytes, so the service cannot answer
  // an upload as a duplicate of an earlier one.
  testing::write_text(game_ / "WTF/Config.wtf", "two");
  auto switched_off = create("two");
  ASSERT_TRUE(switched_off);
  EXPECT_FALSE(switched_off->contains("cloudId"));
  EXPECT_EQ(cloud_->count(), 0u);

  configure([](AppConfig& c) { c.cloud_sync_wtf_backups = true; });
  testing::write_text(game_ / "WTF/Config.wtf", "three");
  auto uploaded = create("three");
  ASSERT_TRUE(uploaded) << uploaded.error();
  // The first id the service hands out, so neither of the two earlier snapshots was stored there.
  EXPECT_EQ((*uploaded)["cloudId"], "cb-1");
  ASSERT_EQ(cloud_->count(), 1u);
  EXPECT_EQ(cloud_->last().param("label"), "three");
  EXPECT_EQ(meta()[(*uploaded)["id"]].cloud_id, "cb-1");

  // A failed upload is dropped; the snapshot stands without a link.
  cloud_->override_reply("upload", {500, ""});
  testing::write_text(game_ / "WTF/Config.wtf", "four");
  auto failed = create("four");
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_FALSE(failed->contains("cloudId"));
  EXPECT_TRUE(fs::exists(folder() / (*failed)["id"].get<std::string>()));
}

}  // namespace
}  // namespace corvanthe
