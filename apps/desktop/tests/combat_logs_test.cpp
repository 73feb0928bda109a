/*
 * Runs the combat log commands against a real folder tree and checks both the JSON answer and the
 * files left on disk. CombatLogFilesTest lays out one Classic Era client under the test root, and
 * tests then write logs into it and call commands by name with JSON arguments. CombatLogUploadTest
 * builds on that with a loopback server, a signed-in config and a log ready to send; tests steer
 * the server through the status and reply fields before they call. The gzip and gunzip helpers use
 * the program's own compressor and reader, so archives are compared by their text. The last test
 * leaves the fixtures aside and drives the HTTP client with a body read from a file.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "combat_log/compress.hpp"
#include "combat_log/source.hpp"
#include "combat_logs/local_logs.hpp"
#include "combat_logs/log_commands.hpp"
#include "command_fixture.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"
#include "invoke_tool.hpp"
#include "process/process.hpp"
#include "loopback_server.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// Creates the parent folders first and replaces a file that is already there. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the next line can read
// the file. Binary mode keeps "\r\n" and stray bytes as given.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A failed read gives a marker text instead of an error, so a comparison against expected bytes
// fails with a readable value.
std::string read(const fs::path& path) { return files::read_file(path).value_or("<unreadable>"); }

// Compresses through a descriptor, as the interface asks, into an unnamed temporary file and reads
// the result back. The length comes from the count the compressor returns; a failure counts as 0
// and gives an empty string, which then shows up in the caller's comparison.
std::string gzip(const std::string& text) {
  std::FILE* out = std::tmpfile();
  auto source = combat_log::memory_source(text, false);
  auto written = combat_log::gzip_to_fd(*source, fileno(out), 6, 0);
  std::string bytes(written.value_or(0), '\0');
  // The descriptor and the stream share one file position, which the writes may have left at the
  // end; reading has to begin at byte 0.
  std::rewind(out);
  std::fread(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return bytes;
}

// Reads in pieces of up to 65,536 bytes until a read returns 0. A read error ends the loop in the
// same way, so damaged input gives a shorter text rather than a failure here; callers notice it by
// comparing with the full log.
std::string gunzip(const std::string& bytes) {
  auto source = combat_log::memory_source(bytes, true);
  std::string out(1 << 16, '\0'), text;
  while (auto n = source->read(out.data(), out.size())) {
    if (*n == 0) break;
    text.append(out, 0, *n);
  }
  return text;
}

// The file clock need not count from the Unix epoch, so the seconds go through the system clock
// and are converted. Assigning them directly could set a wholly different date.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// A kill of Ragnaros; analysable.
const std::string kLog =
    "4/12 20:00:00.000  ZONE_CHANGE,409,\"Molten Core\",9\n"
    "4/12 20:00:01.000  ENCOUNTER_START,672,\"Ragnaros\",9,40,409\n"
    "4/12 20:00:02.000  SPELL_DAMAGE,Player-1-00000001,\"Thrall-Realm\",0x511,0x0,"
    "Creature-0-1-2-3-11502-0000000001,\"Ragnaros\",0x10a48,0x0,133,\"Fireball\",0x4,3000,-1,4,0,0,0,nil,nil,nil\n"
    "4/12 20:00:31.000  ENCOUNTER_END,672,\"Ragnaros\",9,40,1\n";

// Gives a test its own client folder. The archive folder is named but not created, so what is
// found there was put there by the test or by the command it called.
class CombatLogFilesTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    // The base class must be set up first, since the paths below are built from root().
    CommandTest::SetUp();
    game_ = root() / "World of Warcraft" / "_classic_era_";
    client_.id = (game_ / "Interface/AddOns").string();
    client_.name = "Era";
    client_.flavor = Flavor::ClassicEra;
    client_.flavor_dir = "_classic_era_";
    client_.path = (game_ / "Interface" / "AddOns").string();
    client_.addons_path = client_.id;
    logs_ = game_ / "Logs";
    archive_ = logs_ / "CorvantheArchive";
    fs::create_directories(logs_);
  }
  Json client() const { return json::to_value(client_); }
  // Takes the arguments by value and adds the client under its own key, so a call site lists only
  // what matters to it. The event query is called without this helper, because it gets only a log
  // path.
  Json with_client(Json args) const {
    args["client"] = client();
    return args;
  }

  fs::path game_, logs_, archive_;
  WowClient client_;
};

// The worker count is the number of usable CPUs less one, but at least one: 1 CPU gives 1 worker,
// 2 give 1 and 3 give 2.
TEST(CombatLogWorkers, OnePerCpuOfTheProcesssSetLessOne) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  // The CPU numbers are kept, not just their count, because the set may have gaps; the narrowed
  // sets below must be picked from CPUs this process may use.
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);
  }
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(combat_log::usable_cpus(), cpus.size());
  // Narrowed in a child, as taskset or a container's CPU set narrows it.
  struct Case {
    std::size_t cpus;
    unsigned workers;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}}) {
    // A machine with fewer CPUs than the case needs cannot show it, so the case is skipped rather
    // than failed.
    if (c.cpus > cpus.size()) continue;
    // Affinity is changed only in the child, so the test process and the tests after this one keep
    // their full set.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < c.cpus; ++i) CPU_SET(cpus[i], &narrow);
      // The exit status is a set of bits: 4 for a failed narrowing, 1 for a wrong CPU count, 2 for
      // a wrong worker count, so 3 means both counts are wrong. The child leaves through _exit,
      // which skips exit handlers and does not flush output buffers copied from the parent.
      int status = ::sched_setaffinity(0, sizeof narrow, &narrow) == 0 ? 0 : 4;
      if (combat_log::usable_cpus() != c.cpus) status |= 1;
      if (combat_log_workers() != c.workers) status |= 2;
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this is settled before the bits
    // are looked at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.cpus << " CPUs";
  }
}

TEST(CombatLogNames, ClientRootsBaseNamesAndReportCodes) {
  WowClient c;
  struct Root {
    std::string path;
    std::string root;
  };
  // A client path may point at the AddOns folder, at Interface or at the client folder itself; all
  // three lead to the same root, and the folder names match in either case.
  for (const Root& r : {Root{"/g/_retail_/Interface/AddOns", "/g/_retail_"}, Root{"/g/_retail_/interface/ADDONS", "/g/_retail_"},
                        Root{"/g/_retail_/Interface", "/g/_retail_"}, Root{"/g/_retail_", "/g/_retail_"}}) {
    c.path = r.path;
    EXPECT_EQ(client_root_from_path(c), fs::path(r.root)) << r.path;
  }
  struct Base {
    std::string name;
    std::string base;
  };
  // The ending is dropped first and what remains is cleaned: "raid night.final.txt" loses ".txt",
  // then its space and dot become '_'. Upper-case endings are not dropped, only cleaned. Sixty
  // letters are cut to 48, and a name with nothing left falls back to a fixed one. The last name
  // ends in a two-byte character that yields a single '_', so replacement goes by character, not
  // by byte.
  const std::vector<Base> bases = {
      {"WoWCombatLog-121524_201512.txt", "WoWCombatLog-121524_201512"},
      {"raid night.final.txt", "raid_night_final"},
      {std::string(60, 'a') + ".txt", std::string(48, 'a')},
      {"WoWCombatLog.TXT.GZ", "WoWCombatLog_TXT_GZ"},
      {"x.log.gz", "x"},
      {".txt", "WoWCombatLog"},
      {"Kampf\xc3\xa9.txt", "Kampf_"},
  };
  for (const auto& b : bases) EXPECT_EQ(archive_base_name(fs::path("/Logs") / b.name), b.base) << b.name;
  EXPECT_EQ(archived_report_code("WoWCombatLog-1700000000-CVab12CD34.txt.gz"), "CVab12CD34");
  EXPECT_EQ(archived_report_code("x-CVab12CD34.gz"), "CVab12CD34");
  // Near misses of an archived name: a shorter code, a lower-case prefix, a dash inside the code,
  // no ".gz" ending, no base name in front, and an underscore in the code. Each must give no code
  // rather than a wrong one.
  for (std::string none : {"x-CV12345.txt.gz", "x-cvab12CD34.txt.gz", "x-CVab12-CD34.txt.gz", "x-CVab12CD34.txt",
                           "CVab12CD34.txt.gz", "x-CVab12_D34.txt.gz"}) {
    EXPECT_FALSE(archived_report_code(none)) << none;
  }
}

TEST_F(CombatLogFilesTest, InspectListsLogsArchivesAndTheLoggingFlag) {
  // With the compressed log below there are 23 logs that could be listed, against the 20 expected
  // in the answer. Times rise with the number, so the newest 20 are the compressed log and numbers
  // 21 down to 03.
  for (int i = 0; i < 22; ++i) {
    const fs::path p = logs_ / format("WoWCombatLog-{:02}.txt", i);
    write(p, "x");
    set_mtime(p, 1700000000 + i);
  }
  // This file and notes.txt keep the current time, which is later than the numbered logs' times;
  // if either counted as a log it would take a place among the newest.
  write(logs_ / "WoWCombatLog-empty.txt", "");
  write(logs_ / "notes.txt", "x");
  write(logs_ / "WoWCombatLog-old.TXT.GZ", "gz");
  set_mtime(logs_ / "WoWCombatLog-old.TXT.GZ", 1800000000);
  // The link leads to the newest numbered log, which is within the 20, so a double listing could
  // not be hidden by the cut.
  fs::create_symlink(logs_ / "WoWCombatLog-21.txt", logs_ / "WoWCombatLog-link.txt");
  write(archive_ / "WoWCombatLog-1-CVab12CD34.txt.gz", "a");
  write(archive_ / "other.txt", "a");
  // The setting stands twice with different values, and the answer below is true: the later line
  // decides.
  write(game_ / "WTF" / "Config.wtf", "SET advancedCombatLogging \"0\"\r\nSET advancedCombatLogging \"1\"\r\n");

  auto answer = call("inspect_local_combat_logs", with_client(Json::object()));
  ASSERT_TRUE(answer) << answer.error();
  const Json& inv = *answer;
  EXPECT_EQ(inv["logsDir"], logs_.string());
  EXPECT_EQ(inv["archiveDir"], archive_.string());
  EXPECT_EQ(inv["advancedLoggingEnabled"], true);
  ASSERT_EQ(inv["files"].size(), 20u);
  EXPECT_EQ(inv["files"][0]["fileName"], "WoWCombatLog-old.TXT.GZ");
  EXPECT_EQ(inv["files"][0]["modifiedUnix"], 1800000000);
  // The link and its target are listed once.
  int twenty_one = 0;
  for (const auto& f : inv["files"]) {
    // Either name may be the one that is kept, so both are counted and only the sum is checked.
    twenty_one += f["fileName"] == "WoWCombatLog-21.txt" || f["fileName"] == "WoWCombatLog-link.txt";
    EXPECT_NE(f["fileName"], "WoWCombatLog-empty.txt");
  }
  EXPECT_EQ(twenty_one, 1);
  ASSERT_EQ(inv["archives"].size(), 1u);
  EXPECT_EQ(inv["archives"][0]["reportCode"], "CVab12CD34");
  // The key belongs to the answer of the archive command, where it tells whether the source was
  // removed; a listing has nothing to say about that and leaves it out.
  EXPECT_FALSE(inv["archives"][0].contains("rotatedOriginal"));

  write(game_ / "WTF" / "Config.wtf", "SET advancedCombatLogging \"0\"\n");
  EXPECT_EQ((*call("inspect_local_combat_logs", with_client(Json::object())))["advancedLoggingEnabled"], false);
}

TEST_F(CombatLogFilesTest, ArchiveCompressesNamesAndRotates) {
  const fs::path log = logs_ / "WoWCombatLog-121524_201512.txt";
  write(log, kLog);
  auto first = call("archive_local_combat_log", with_client({{"logPath", log.string()}, {"rotateOriginal", false}}));
  ASSERT_TRUE(first) << first.error();
  const std::string name = (*first)["fileName"];
  // The second in the archive's name is not known beforehand, so it is taken from the answer and
  // the name is checked against it.
  const std::uint64_t t = (*first)["modifiedUnix"];
  EXPECT_EQ(name, format("WoWCombatLog-121524_201512-{}.txt.gz", t));
  EXPECT_EQ(gunzip(read((*first)["path"].get<std::string>())), kLog);
  EXPECT_EQ((*first)["rotatedOriginal"], false);
  // A log archived without an upload has no report, so the key is absent rather than empty.
  EXPECT_FALSE(first->contains("reportCode"));
  EXPECT_TRUE(fs::exists(log));

  // The same second again: the taken name is never replaced.
  auto second = call("archive_local_combat_log", with_client({{"logPath", log.string()}, {"rotateOriginal", true}}));
  ASSERT_TRUE(second) << second.error();
  // The suffix appears only if both calls fell within one second. If the clock moved on in
  // between, the second archive has a stamp of its own and there is no clash to check.
  if ((*second)["modifiedUnix"] == t) {
    EXPECT_EQ((*second)["fileName"], format("WoWCombatLog-121524_201512-{}_2.txt.gz", t));
  }
  EXPECT_EQ((*second)["rotatedOriginal"], true);
  EXPECT_FALSE(fs::exists(log));
  // Reads the first archive again after the second call, to show that its content was left as it
  // was.
  EXPECT_EQ(gunzip(read(archive_ / name.c_str())), kLog);

  // A log already in the archive folder: its own record, nothing written.
  const fs::path archived = (*first)["path"].get<std::string>();
  // Rotation is asked for on purpose: here the source and the archive are the same file, so
  // removing the original would delete the only copy.
  auto own = call("archive_local_combat_log", with_client({{"logPath", archived.string()}, {"rotateOriginal", true}}));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ((*own)["path"], archived.string());
  EXPECT_TRUE(fs::exists(archived));
  // Two files are the archives of the first two calls; a third would mean that the archived log
  // was archived again.
  EXPECT_EQ(std::distance(fs::directory_iterator(archive_), fs::directory_iterator()), 2);

  // A compressed log is copied byte for byte; its name's dots become '_'.
  const fs::path gz = logs_ / "WoWCombatLog.TXT.GZ";
  write(gz, gzip(kLog));
  auto copied = call("archive_local_combat_log", with_client({{"logPath", gz.string()}, {"rotateOriginal", false}}));
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(std::string((*copied)["fileName"]).starts_with("WoWCombatLog_TXT_GZ-"));
  // Compares the compressed bytes themselves, not the text: recompressing could give other bytes
  // for the same log.
  EXPECT_EQ(read((*copied)["path"].get<std::string>()), read(gz));
}

TEST_F(CombatLogFilesTest, ArchiveRefusals) {
  const fs::path outside = root() / "elsewhere" / "WoWCombatLog.txt";
  write(outside, kLog);
  write(logs_ / "WoWCombatLog-empty.txt", "");
  struct Case {
    std::string path;
    std::string message;
  };
  // A folder given as the log gets the same answer as a missing file. The outside log exists and
  // has content, so only its place can be the ground for refusing it.
  const std::vector<Case> cases = {
      {(logs_ / "missing.txt").string(), "Combat log file not found: " + (logs_ / "missing.txt").string()},
      {logs_.string(), "Combat log file not found: " + logs_.string()},
      {outside.string(), std::string(kOutsideLogsMessage)},
      {(logs_ / "WoWCombatLog-empty.txt").string(), "Combat log file is empty (0 bytes)."},
  };
  for (const auto& c : cases) {
    // Rotation is requested in every case, so a command that removed the source before checking it
    // would be caught by the test of the outside log after the loop.
    auto answer = call("archive_local_combat_log", with_client({{"logPath", c.path}, {"rotateOriginal", true}}));
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.message);
  }
  EXPECT_TRUE(fs::exists(outside));
}

// Covers the step that keeps rotation from losing data: a log is removed only if its stamp still
// equals the one taken earlier.
TEST_F(CombatLogFilesTest, LogsChangedWhileReadingAreKept) {
  const fs::path log = logs_ / "WoWCombatLog.txt";
  write(log, kLog);
  auto seen = file_stamp(log);
  ASSERT_TRUE(seen);
  // Doubling the text changes the size too, so the difference does not rest on the file time
  // alone, which may be too coarse for two writes in quick succession.
  write(log, kLog + kLog);  // the game wrote on
  EXPECT_FALSE(remove_if_unchanged(log, *seen));
  EXPECT_TRUE(fs::exists(log));
  // With a stamp taken just now the same file is removed, so the refusal above was due to the
  // change and not to the file.
  EXPECT_TRUE(remove_if_unchanged(log, *file_stamp(log)));
}

// A case without a message must succeed and remove the file; the others must fail with exactly
// that message.
TEST_F(CombatLogFilesTest, DeleteRules) {
  write(logs_ / "x.log.gz", "a");
  write(logs_ / "x.log", "a");
  write(archive_ / "WoWCombatLog-1.txt.gz", "a");
  write(root() / "other" / "WoWCombatLog.txt", "a");
  struct Case {
    fs::path path;
    std::optional<std::string> message;
  };
  // The refused cases break one rule each: x.log has the wrong ending but lies in Logs, the log
  // under "other" has a good name in the wrong folder, and gone.txt has a good name and folder but
  // does not exist.
  const std::vector<Case> cases = {
      {logs_ / "x.log.gz", std::nullopt},
      {archive_ / "WoWCombatLog-1.txt.gz", std::nullopt},
      {logs_ / "x.log", "Only .txt and .txt.gz combat log files can be deleted."},
      {root() / "other" / "WoWCombatLog.txt", "Refusing to delete a file outside the WoW client's Logs directory."},
      {logs_ / "gone.txt", "Combat log file no longer exists on disk."},
  };
  for (const auto& c : cases) {
    auto answer = call("delete_local_combat_log_file", with_client({{"filePath", c.path.string()}}));
    if (c.message) {
      ASSERT_FALSE(answer) << c.path;
      EXPECT_EQ(answer.error(), *c.message);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, true);
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
}

// The config is handled as lines of bytes, not as text in some encoding, so settings written by
// the game survive even if they are not UTF-8.
TEST_F(CombatLogFilesTest, AdvancedLoggingEditsLinesAsBytes) {
  const fs::path config = game_ / "WTF" / "Config.wtf";
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  // In the first case neither the file nor its WTF folder exists, and the command makes both. In
  // the second, both lines with the setting are rewritten, whatever their case or indentation,
  // CRLF becomes LF, and the lone byte 0xE4 stays. In the third, the last line gets its missing
  // line end before the setting is added.
  const std::vector<Case> cases = {
      {std::nullopt, "SET advancedCombatLogging \"1\"\n"},
      {"SET gxWindow \"1\"\r\nSET advancedCombatLogging \"0\"\r\nSET name \"K\xe4se\"\r\n  set ADVANCEDcombatlogging \"0\"",
       "SET gxWindow \"1\"\nSET advancedCombatLogging \"1\"\nSET name \"K\xe4se\"\nSET advancedCombatLogging \"1\"\n"},
      {"SET a \"1\"", "SET a \"1\"\nSET advancedCombatLogging \"1\"\n"},
  };
  for (const auto& c : cases) {
    fs::remove(config);
    if (c.before) write(config, *c.before);
    // A narrow mode is set so that a rewrite which created a fresh file with default permissions
    // would show.
    if (c.before) ::chmod(config.c_str(), 0600);
    auto answer = call("enable_client_advanced_logging", with_client(Json::object()));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read(config), c.after);
    struct stat info {};
    ::stat(config.c_str(), &info);
    // A file the command created itself has no earlier mode to keep, so only a rewritten one is
    // checked.
    if (c.before) {
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
  // A file that cannot be read is left alone.
  fs::remove(config);
  // A folder in the file's place makes the read fail for every user; permission bits would not
  // stop a test run as root.
  fs::create_directories(config);
  auto refused = call("enable_client_advanced_logging", with_client(Json::object()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed updating " + config.string() + ": ")) << refused.error();
}

TEST_F(CombatLogFilesTest, PreviewShapesTheAnalysisLikeAReport) {
  const fs::path log = logs_ / "WoWCombatLog.txt";
  write(log, kLog);
  auto answer = call("preview_local_combat_log", with_client({{"logPath", log.string()}}));
  ASSERT_TRUE(answer) << answer.error();
  const Json& p = *answer;
  EXPECT_EQ(p["sourcePath"], log.string());
  const Json& o = p["overview"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : o.items()) keys.push_back(key);
  // Compares the order of the keys as well as their names, so a field that is added, dropped or
  // moved in the overview fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "title", "zoneName", "flavor", "realm", "authorName", "authorUserId",
                                            "startedAt", "durationMs", "bossKills", "wipes", "hasRawLog", "rawGzBytes",
                                            "createdAt", "participants", "fights"}));
  EXPECT_EQ(o["code"], "LOCAL");
  // No title was given, so it is built from the zone and the number of kills.
  EXPECT_EQ(o["title"], "Molten Core (1 Boss Kills)");
  EXPECT_EQ(o["flavor"], "classic_era");
  EXPECT_EQ(o["authorName"], "Local Preview");
  EXPECT_TRUE(o["authorUserId"].is_null());
  // For a plain log this is the size of the file as it is, despite the name of the field.
  EXPECT_EQ(o["rawGzBytes"], kLog.size());
  // Each fight's summary is carried twice, in the overview and beside its details; the two must
  // agree.
  EXPECT_EQ(o["fights"][0], p["fights"][0]["summary"]);
  EXPECT_EQ(p["fights"][0]["players"][0]["parsePct"], nullptr);

  // Upper-case GZ is decompressed; a first stamp at the epoch gives the creation time.
  std::string epoch = kLog;
  // Each search starts again at the front, and the loop ends because the new text does not contain
  // the old. "4/12 20:00:01.000" becomes "1/1/1970 00:00:01.000".
  for (std::size_t at; (at = epoch.find("4/12 20:")) != std::string::npos;) epoch.replace(at, 8, "1/1/1970 00:");
  write(logs_ / "WoWCombatLog.TXT.GZ", gzip(epoch));
  auto gz = call("preview_local_combat_log", with_client({{"logPath", (logs_ / "WoWCombatLog.TXT.GZ").string()}}));
  ASSERT_TRUE(gz) << gz.error();
  EXPECT_EQ((*gz)["overview"]["startedAt"], (*gz)["overview"]["createdAt"]);
  EXPECT_EQ((*gz)["fights"].size(), 1u);

  // A zone change alone is a well-formed line but holds neither an encounter nor damage, so there
  // is nothing to preview.
  write(logs_ / "WoWCombatLog-none.txt", "4/12 20:00:00.000  ZONE_CHANGE,1,\"Nowhere\",0\n");
  auto none = call("preview_local_combat_log", with_client({{"logPath", (logs_ / "WoWCombatLog-none.txt").string()}}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No valid combat encounters or damage events were found in this WoWCombatLog file.");
  // The path is also outside the client's Logs folder, yet the answer names the missing file.
  auto missing = call("preview_local_combat_log", with_client({{"logPath", "/nowhere.txt"}}));
  EXPECT_EQ(missing.error(), "Combat log file not found: /nowhere.txt");
}

// A kill of Ragnaros of 671 s, some 16,700 lines, compressed with 1,024 zero bytes after the
// member (which gzip -dc reads as the end): it previews as the kill with its whole length, and
// the query reaches its last line.
TEST_F(CombatLogFilesTest, APaddedGzipKillPreviewsWhole) {
  std::string text = "4/12 20:00:00.000  ZONE_CHANGE,409,\"Molten Core\",9\n"
                     "4/12 20:00:01.000  ENCOUNTER_START,672,\"Ragnaros\",9,40,409\n";
  // The sum is kept while the lines are made, so the total checked below comes from the written
  // amounts and not from a second reading of the log.
  std::uint64_t damage = 0;
  for (int i = 0; i < 16760; ++i) {
    // Hits come 40 ms apart from one second past the hour. The last, i = 16759, falls at 671,360
    // ms, written as 20:11:11.360, just before the encounter ends at 20:11:12.
    const int ms = 1000 + 40 * i;
    // Amounts run from 900 to 1110 and repeat every 211 lines, so losing part of the log changes
    // the total.
    const std::uint64_t amount = 900 + static_cast<std::uint64_t>(i % 211);
    damage += amount;
    text += format("4/12 20:{:02}:{:02}.{:03}  SPELL_DAMAGE,Player-1-0000000{},\"{}-Realm\",0x511,0x0,"
                   "Creature-0-1-2-3-11502-0000000001,\"Ragnaros\",0x10a48,0x0,133,\"Fireball\",0x4,{},-1,4,0,0,0,nil,"
                   "nil,nil\n",
                   ms / 60000, ms / 1000 % 60, ms % 1000, 1 + i % 3, i % 3 == 0 ? "Thrall" : i % 3 == 1 ? "Jaina" : "Anduin",
                   amount);
  }
  text += "4/12 20:11:12.000  ENCOUNTER_END,672,\"Ragnaros\",9,40,1\n";
  const fs::path log = logs_ / "WoWCombatLog-padded.txt.gz";
  write(log, gzip(text) + std::string(1024, '\0'));
  auto answer = call("preview_local_combat_log", with_client({{"logPath", log.string()}}));
  ASSERT_TRUE(answer) << answer.error();
  const Json& o = (*answer)["overview"];
  EXPECT_EQ(o["bossKills"], 1);
  EXPECT_EQ(o["wipes"], 0);
  // The log runs from the zone line at 20:00:00 to 20:11:12, which is 672 s; the fight starts one
  // second later with ENCOUNTER_START and so lasts 671 s.
  EXPECT_EQ(o["durationMs"], 672000);
  ASSERT_EQ(o["fights"].size(), 1u);
  EXPECT_EQ(o["fights"][0]["kill"], true);
  EXPECT_EQ(o["fights"][0]["durationMs"], 671000);
  EXPECT_EQ(o["fights"][0]["totalDamage"], damage);

  // Nobody dies in this log: the two matches are the start and the end of the encounter, which
  // this filter lets through too.
  auto page = call("query_local_combat_log_events", Json{{"logPath", log.string()}, {"eventType", "death"}});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["totalMatched"], 2);
  EXPECT_EQ((*page)["events"][1]["subevent"], "ENCOUNTER_END");
  // Lines count from 1: two opening lines, 16,760 hits and the closing line make 16,763. Reaching
  // it shows that the query read to the end of the member.
  EXPECT_EQ((*page)["events"][1]["lineNo"], 16763);
}

// Logs whose lines carry a unit block their header does not settle: a published version 4
// log whose header says advanced logging is off (its two lines as the game wrote them, then
// swings of the same shape), and a Season of Discovery log of 18-field blocks (the block and
// the fall as the game wrote them, the hits on a creature of the same shape). Both preview
// with the amounts written, and the query reads the fall.
TEST_F(CombatLogFilesTest, PreviewAndQueryReadTheUnitBlocksTheLinesCarry) {
  const std::string units = "Player-9-001C768E,\"Aldren-Realm\",0x511,0x0,Creature-0-12-1159-0-88314-00000AD917,"
                            "\"Dungeoneer's Training Dummy\",0x10a28,0x0,";
  // Thirteen fields that stand between the leading fields of a line and its amount. If they were
  // not recognised, the amount would be read from one of their columns.
  const std::string block13 = "0000000000000000,0000000000000000,0,0,0,0,-1,0,0,0,0.00,0.00,0,";
  // The same lines are read under both header flags and must give the same fight, so the layout
  // has to come from the lines themselves.
  for (const char* flag : {"0", "1"}) {
    std::string text = format("6/5 13:40:17.137  COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,{}\n", flag) +
                       "6/5 13:41:06.218  SPELL_DAMAGE," + units + "126664,\"Charge\",0x1," + block13 +
                       "2924,0,1,0,0,0,nil,nil,nil\n"
                       "6/5 13:41:06.218  SWING_DAMAGE," + units + block13 + "6770,0,1,0,0,0,nil,nil,nil\n";
    for (int i = 1; i <= 3; ++i) {
      // Three more swings at seconds 08, 10 and 12, with amounts 3000, 3010 and 3020.
      text += format("6/5 13:41:{:02}.500  SWING_DAMAGE,{}{}{},0,1,0,0,0,nil,nil,nil\n", 6 + 2 * i, units, block13,
                     2990 + 10 * i);
    }
    const fs::path log = logs_ / format("WoWCombatLog-v4-{}.txt", flag);
    write(log, text);
    auto answer = call("preview_local_combat_log", with_client({{"logPath", log.string()}}));
    ASSERT_TRUE(answer) << flag << ": " << answer.error();
    const Json& fights = (*answer)["overview"]["fights"];
    ASSERT_EQ(fights.size(), 1u) << flag;
    // There are no encounter lines, so the fight is formed from the damage alone and takes its
    // name from the target.
    EXPECT_EQ(fights[0]["name"], "Dungeoneer's Training Dummy");
    EXPECT_EQ(fights[0]["totalDamage"], 2924 + 6770 + 3000 + 3010 + 3020) << flag;
  }

  const std::string header = "12/9/2024 21:04:31.5410  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,"
                             "1.15.5,PROJECT_ID,2\n";
  const std::string fall =
      "12/9/2024 21:04:40.1020  ENVIRONMENTAL_DAMAGE,0000000000000000,nil,0x80000000,0x80000000,"
      "Player-5827-021AC5E3,\"Aldren-LivingFlame\",0x514,0x0,Player-5827-021AC5E3,0000000000000000,91,100,0,0,0,0,0,"
      "-1,0,0,0,-8341.93,2064.86,0,1.2897,71,Falling,752,752,0,1,0,0,0,nil,nil,nil\n";
  std::string text = header + fall;
  // Four hits two seconds apart, from 21:04:41 to 21:04:47, with amounts 700 to 703. The block's
  // changing field drops from 100 to 70, so a reader that is off by some columns gives other
  // totals.
  for (int i = 0; i < 4; ++i) {
    text += format("12/9/2024 21:04:{}.2500  SPELL_DAMAGE,Player-5827-021AC5E3,\"Aldren-LivingFlame\",0x511,0x0,"
                   "Creature-0-5827-0-1-2031-0000A1B2C3,\"Young Nightsaber\",0x10a48,0x0,403,\"Lightning Bolt\",0x8,"
                   "Creature-0-5827-0-1-2031-0000A1B2C3,0000000000000000,{},100,0,0,0,0,0,-1,0,0,0,-8341.93,2064.86,0,"
                   "1.2897,71,{},{},-1,8,0,0,0,nil,nil,nil\n",
                   41 + 2 * i, 100 - 10 * i, 700 + i, 700 + i);
  }
  const fs::path log = logs_ / "WoWCombatLog-120924_210431.txt";
  write(log, text);
  auto answer = call("preview_local_combat_log", with_client({{"logPath", log.string()}}));
  ASSERT_TRUE(answer) << answer.error();
  const Json& fights = (*answer)["overview"]["fights"];
  ASSERT_EQ(fights.size(), 1u);
  EXPECT_EQ(fights[0]["name"], "Young Nightsaber");
  // The sum is 2806: the fall's 752 struck the player, not the creature, and does not count
  // towards the fight.
  EXPECT_EQ(fights[0]["totalDamage"], 700 + 701 + 702 + 703);
  auto page = call("query_local_combat_log_events", Json{{"logPath", log.string()}, {"eventType", "damage"}});
  ASSERT_TRUE(page) << page.error();
  // The query does count the fall: four hits and the fall make five, in file order, so the fall
  // comes first and the hit of 703 last.
  ASSERT_EQ((*page)["totalMatched"], 5);
  EXPECT_EQ((*page)["events"][0]["subevent"], "ENVIRONMENTAL_DAMAGE");
  EXPECT_EQ((*page)["events"][0]["amount"], 752);
  EXPECT_EQ((*page)["events"][0]["detail"], "752");
  EXPECT_EQ((*page)["events"][4]["amount"], 703);
}

// The creation time is the clock's second at the call: set to one value, so that two calls
// compare byte for byte.
std::string with_fixed_creation(std::string text) {
  static constexpr std::string_view kKey = "\"createdAt\":";
  // The next search starts past the key just handled. The key itself stays in the text, so
  // searching from the same place would find it forever.
  for (std::size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
    const std::size_t from = at + kKey.size();
    std::size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    // Only the digits are replaced: "createdAt":1712952000 becomes "createdAt":0, and a difference
    // in the bytes around the number still shows.
    text.replace(from, to - from, "0");
  }
  return text;
}

// The envelope the window handed to the page before answers could be written text: the
// value tree inside {"ok":true,"value":...}, written by the JSON library.
std::string tree_envelope(const Json& value) {
  // Bytes that are not UTF-8 are written as U+FFFD; with the library's default handler, dump would
  // throw on them.
  return Json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The preview is written straight to text; its bytes are those of its value tree written out,
// for logs of every layout the generator writes, through the table, the window's envelope and
// the invoke tool.
TEST_F(CombatLogFilesTest, PreviewIsWrittenAsTheTextOfItsValue) {
  struct Layout {
    std::vector<std::string> flags;
  };
  const std::vector<Layout> layouts = {{{}}, {{"--advanced"}}, {{"--old-layout"}}, {{"--advanced", "--crlf"}}};
  int n = 0;
  for (const auto& layout : layouts) {
    const fs::path log = logs_ / format("WoWCombatLog-gen{}.txt", n);
    // The counter moves on here, after the file name above has used it, so each layout has its own
    // file and its own seed: gen0 is made with 11 and gen3 with 14.
    std::vector<std::string> argv = {CORVANTHE_LOG_GENERATOR_BIN, "--seed", std::to_string(11 + n++), "--bytes", "4000000"};
    argv.insert(argv.end(), layout.flags.begin(), layout.flags.end());
    auto generated = run_process(argv, RunOptions{.timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(generated && generated->exit_code == 0) << (generated ? generated->err : generated.error());
    write(log, generated->out);
    SCOPED_TRACE(log.filename().string());

    // The quotes in the title make sure that the direct writer escapes strings as the tree's
    // writer does.
    auto record = preview_local_combat_log(runtime(), client_, log.string(), std::string("Tuesday \"Alt\" Run"));
    ASSERT_TRUE(record) << record.error();
    // Without fights the comparisons below would pass while saying little about the larger part of
    // the record.
    ASSERT_FALSE(record->fights.empty());
    const Json tree = json::to_value(*record);
    const std::string tree_text = json::to_compact(tree);
    // Both texts come from the same record and so hold the same creation time; nothing has to be
    // evened out here, unlike in the checks further on, which compare separate calls.
    EXPECT_EQ(json::to_compact(*record), tree_text);

    // Through the table: written text, not a value.
    std::vector<CommandReply> replies;
    table().invoke(context(), "preview_local_combat_log",
                   Json(with_client({{"logPath", log.string()}, {"title", "Tuesday \"Alt\" Run"}})),
                   [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    // Checked right after the call: the command must have answered exactly once by the time invoke
    // returns.
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0]) << replies[0].error();
    // A null text means that the reply carries a value tree, which would still read correctly but
    // would miss the direct path this test is about.
    ASSERT_NE(replies[0].text(), nullptr);
    EXPECT_EQ(with_fixed_creation(*replies[0].text()), with_fixed_creation(tree_text));

    // The window's envelope wraps the text as it is, and reads as the tree's envelope did.
    const std::string envelope = reply_envelope(std::move(replies[0]));
    EXPECT_EQ(with_fixed_creation(envelope), with_fixed_creation(R"({"ok":true,"value":)" + tree_text + "}"));
    auto read_back = json::parse(with_fixed_creation(envelope));
    ASSERT_TRUE(read_back) << read_back.error();
    // This comparison is made on parsed values: the envelope has to mean the same as the tree's,
    // while the check above already fixes its bytes.
    EXPECT_EQ(*read_back, *json::parse(with_fixed_creation(tree_envelope(tree))));

    // The invoke tool prints the same bytes, and one line feed.
    auto printed = run_process({CORVANTHE_INVOKE_BIN, "preview_local_combat_log",
                                json::to_compact(with_client({{"logPath", log.string()}, {"title", "Tuesday \"Alt\" Run"}}))},
                               RunOptions{.timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(printed && printed->exit_code == 0) << (printed ? printed->err : printed.error());
    EXPECT_EQ(with_fixed_creation(printed->out), with_fixed_creation(tree_text + "\n"));
  }
}

// Bytes of a log that are no UTF-8 reach the page as U+FFFD, as the tree's writer gave them;
// errors and values that are no written text keep the envelope they had.
TEST_F(CombatLogFilesTest, TheEnvelopeOfWrittenTextIsUtf8) {
  std::string bad = kLog;
  // 0xFF can never occur in UTF-8, and 0xE2 0x82 is the start of a three-byte character cut short,
  // so both kinds of bad input are covered.
  bad.replace(bad.find("Thrall"), 6, "Thr\xff\xe2\x82ll");
  const fs::path log = logs_ / "WoWCombatLog-bytes.txt";
  write(log, bad);
  auto record = preview_local_combat_log(runtime(), client_, log.string(), std::nullopt);
  ASSERT_TRUE(record) << record.error();
  const Json tree = json::to_value(*record);
  const std::string envelope = reply_envelope(CommandReply::written(json::to_compact(*record)));
  EXPECT_TRUE(is_valid_utf8(envelope));
  // Equal values also mean that both writers put the same number of replacement characters in the
  // same places.
  EXPECT_EQ(*json::parse(envelope), *json::parse(tree_envelope(tree)));

  EXPECT_EQ(reply_envelope(CommandReply(Json{{"a", 1.0}})), tree_envelope(Json{{"a", 1.0}}));
  // The bad byte in the error comes out as EF BF BD, the UTF-8 form of U+FFFD, so failures too
  // give the page valid text.
  EXPECT_EQ(reply_envelope(fail(std::string("No \xff log"))), "{\"ok\":false,\"error\":\"No \xef\xbf\xbd log\"}");
}

TEST_F(CombatLogFilesTest, QueryDefaultsAndItsFolderRule) {
  const fs::path log = logs_ / "WoWCombatLog.txt";
  write(log, kLog);
  auto page = call("query_local_combat_log_events", Json{{"logPath", log.string()}});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["limit"], 150);
  EXPECT_EQ((*page)["offset"], 0);
  // Without a filter all four lines of the log match, and the third is the hit whose amount is
  // checked next.
  EXPECT_EQ((*page)["totalMatched"], 4);
  EXPECT_EQ((*page)["events"][2]["detail"], "3000");

  write(archive_ / "WoWCombatLog-1.txt.gz", gzip(kLog));
  auto archived = call("query_local_combat_log_events",
                       Json{{"logPath", (archive_ / "WoWCombatLog-1.txt.gz").string()}, {"eventType", "death"}});
  ASSERT_TRUE(archived) << archived.error();
  EXPECT_EQ((*archived)["totalMatched"], 2);

  write(root() / "secret" / "Logs" / "passwords.txt", "x");
  // Each path meets half of the rule: the first lies in a folder called Logs but has another kind
  // of name, the second has a log's name but lies outside a Logs folder. Both files exist, so the
  // refusal is not about a missing file.
  for (const fs::path& p : {root() / "secret" / "Logs" / "passwords.txt", root() / "WoWCombatLog.txt"}) {
    write(root() / "WoWCombatLog.txt", kLog);
    auto refused = call("query_local_combat_log_events", Json{{"logPath", p.string()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kOutsideLogsMessage);
  }
  EXPECT_EQ(call("query_local_combat_log_events", Json{{"logPath", "/nowhere"}}).error(),
            "Local combat log file not found: /nowhere");
}

// Adds a server, a session and a log to the client folder. The server's answer is held in fields,
// so a test changes the outcome by assigning to them before it calls the command.
class CombatLogUploadTest : public CombatLogFilesTest {
 protected:
  void SetUp() override {
    CombatLogFilesTest::SetUp();
    server_.emplace([this](httplib::Server& s) {
      // The handler reads status_ and reply_ when a request arrives, not when it is registered,
      // which is why a test can change them between calls.
      s.Post("/api/v1/logs/upload-raw", recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
        res.status = status_;
        res.set_content(reply_, "application/json");
      }));
    });
    AppConfig config = load_config(state().store);
    // The slash at the end is deliberate: the upload must still reach the registered path, without
    // a doubled slash.
    config.market_server_url = server_->url() + "/";
    // The token is stored with blanks around it; the header checked in the upload test must carry
    // it trimmed.
    config.auth_session = CorvantheAuthSession{"  tok-9 ", {42, "sub", "Ana#1234", 0}, 1};
    ASSERT_TRUE(write_config(state().store, config));
    log_ = logs_ / "WoWCombatLog-0412.txt";
    write(log_, kLog);
  }
  void TearDown() override {
    // The handler uses status_ and reply_, which are declared after the server and would be
    // destroyed before it. Ending the server here keeps them alive for as long as it can call
    // back.
    server_.reset();
    CombatLogFilesTest::TearDown();
  }

  RequestRecorder recorder_;
  std::optional<LoopbackServer> server_;
  int status_ = 200;
  std::string reply_ = R"({"code":"CVab12CD34","merged":false})";
  fs::path log_;
};

TEST_F(CombatLogUploadTest, SendsTheCompressedLogAndArchivesIt) {
  auto answer = call("upload_local_combat_log",
                     with_client({{"logPath", log_.string()}, {"title", " Raid Night #2 "}, {"guildId", 7},
                                  {"visibility", ""}, {"autoMerge", false}}));
  ASSERT_TRUE(answer) << answer.error();
  const auto seen = recorder_.last();
  // The title is trimmed and then percent-encoded, with the space as %20 and '#' as %23. The empty
  // visibility is left out, while a false autoMerge is still sent, as it differs from not giving
  // one.
  EXPECT_EQ(seen.query, "flavor=classic_era&title=Raid%20Night%20%232&guildId=7&autoMerge=false");
  EXPECT_EQ(seen.header("Content-Type"), "application/gzip");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(seen.header("Content-Encoding"), "gzip");
  // The server library may already have unpacked the body because of its Content-Encoding, so it
  // is unpacked here only if it still starts with the gzip signature 1F 8B.
  const std::string body = seen.body.starts_with("\x1f\x8b") ? gunzip(seen.body) : seen.body;
  EXPECT_EQ(body, kLog);
  EXPECT_EQ((*answer)["code"], "CVab12CD34");
  const std::string archived = (*answer)["archivedLocalPath"];
  EXPECT_TRUE(fs::path(archived).filename().string().ends_with("-CVab12CD34.txt.gz")) << archived;
  EXPECT_EQ(gunzip(read(archived)), kLog);
  // The call gave no choice on archiving, so this is the default: the log is archived under the
  // code from the reply and the original is removed.
  EXPECT_EQ((*answer)["rotatedActiveLog"], true);
  EXPECT_FALSE(fs::exists(log_));
  // No temporary file is left beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(archive_), fs::directory_iterator()), 1);
}

TEST_F(CombatLogUploadTest, PairsArchivingChoicesAndReplies) {
  // Without archiving nothing is written; an array reply comes back as it is.
  reply_ = "[1,2]";
  auto plain = call("upload_local_combat_log",
                    with_client({{"logPath", log_.string()}, {"archiveAfterUpload", false}, {"autoMerge", true},
                                 {"reportCode", "CVxyz"}}));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, Json::parse("[1,2]"));
  EXPECT_EQ(recorder_.last().query, "flavor=classic_era&reportCode=CVxyz&autoMerge=true");
  // An archive folder may exist as long as it is empty; what matters is that no file was written.
  EXPECT_FALSE(fs::exists(archive_) && !fs::is_empty(archive_));
  EXPECT_TRUE(fs::exists(log_));

  // A reply without a string code archives under CLOUD; a ".gz" log is archived, never removed.
  reply_ = R"({"code":7})";
  const fs::path gz = logs_ / "WoWCombatLog-1.txt.gz";
  write(gz, gzip(kLog));
  auto cloud = call("upload_local_combat_log", with_client({{"logPath", gz.string()}}));
  ASSERT_TRUE(cloud) << cloud.error();
  // With no options given only the flavor is sent; the merge choice is left out rather than sent
  // with a default.
  EXPECT_EQ(recorder_.last().query, "flavor=classic_era");
  EXPECT_TRUE(std::string((*cloud)["archivedLocalPath"]).ends_with("-CLOUD.txt.gz"));
  EXPECT_EQ((*cloud)["rotatedActiveLog"], false);
  EXPECT_TRUE(fs::exists(gz));

  // A log in the archive folder is not archived again.
  const std::string again = (*cloud)["archivedLocalPath"];
  auto twice = call("upload_local_combat_log", with_client({{"logPath", again}}));
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_FALSE(twice->contains("archivedLocalPath"));
}

// A test run moves the built-in service address (the overlay of CORVANTHE_TEST_ENDPOINTS); a
// setting that names no address, or the built-in one, uploads there like every other call.
TEST_F(CombatLogUploadTest, TheBuiltInAddressFollowsTheServiceOverlay) {
  state().store.web_service = server_->url();
  // No setting, a blank one and the built-in address must all end at the loopback server.
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>{}, std::optional<std::string>{"  "}, std::optional<std::string>{std::string(kDefaultServerOrigin)}}) {
    SCOPED_TRACE(setting.value_or("<none>"));
    AppConfig config = load_config(state().store);
    config.market_server_url = setting;
    ASSERT_TRUE(write_config(state().store, config));
    // The recorder keeps counting through the loop, so each round is measured from its own start.
    // Archiving is off in the call below, which leaves the log in place for the next round.
    const std::size_t before = recorder_.count();
    auto answer = call("upload_local_combat_log", with_client({{"logPath", log_.string()}, {"archiveAfterUpload", false}}));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(recorder_.count(), before + 1);
  }
}

TEST_F(CombatLogUploadTest, FailuresArchiveNothing) {
  struct Case {
    int status;
    std::string reply;
    std::string message;
  };
  // An error text in a JSON reply is passed on to the user, while an HTML page is not quoted. The
  // last case has status 200 but an unreadable body, and it still counts as a failure, because no
  // report code can be taken from it.
  const std::vector<Case> cases = {
      {403, R"({"error": "Not allowed"})", "Corvanthe Logs answered with an error (HTTP 403): Not allowed."},
      {500, "<html>oops</html>", "Corvanthe Logs answered with an error (HTTP 500)."},
      {200, "not json", "Corvanthe Logs sent an answer that could not be read."},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    reply_ = c.reply;
    auto answer = call("upload_local_combat_log", with_client({{"logPath", log_.string()}}));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with(c.message)) << answer.error();
    // The log must survive each failure, both for the user and because the next round sends the
    // same file.
    EXPECT_TRUE(fs::exists(log_));
    EXPECT_TRUE(!fs::exists(archive_) || fs::is_empty(archive_));
  }
  AppConfig config = load_config(state().store);
  // A token of blanks is treated as not signed in, although a session is stored.
  config.auth_session->token = "  ";
  ASSERT_TRUE(write_config(state().store, config));
  EXPECT_EQ(call("upload_local_combat_log", with_client({{"logPath", log_.string()}})).error(),
            "Sign in with Battle.net first to upload combat logs. You can still preview or archive logs locally on disk.");
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

TEST(HttpFileBody, StreamsTheFileAndEndsStalledTransfers) {
  testing::RequestRecorder seen;
  testing::LoopbackServer server([&](httplib::Server& s) {
    s.Post("/echo", seen.handler("ok"));
    s.Post("/stall", [](const httplib::Request&, httplib::Response& res) {
      // The pause is longer than the one-second limit set below, so the client has to give up
      // before the answer comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      res.set_content("late", "text/plain");
    });
  });
  // The process number keeps test runs at the same time from writing to each other's file.
  const fs::path file = fs::temp_directory_path() / format("cv-body-{}", ::getpid());
  std::string bytes(3 << 20, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with buffers sized by
  // powers of two: a block that is lost, repeated or out of place in the 3 MiB body changes the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(file, std::ios::binary) << bytes;
  HttpClient http;
  Request request;
  request.method = "POST";
  request.url = server.url("/echo");
  // The inline part is empty and the last field names the file, so the bytes the server receives
  // can only come from disk.
  request.body = RequestBody{"", "application/octet-stream", file.string()};
  request.connect_timeout = std::chrono::milliseconds(2000);
  auto reply = http.send(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(seen.last().body, bytes);
  EXPECT_EQ(seen.last().header("Content-Type"), "application/octet-stream");

  Request quiet;
  quiet.method = "POST";
  quiet.url = server.url("/stall");
  quiet.stall_limit = StallLimit{1, std::chrono::seconds(1)};
  auto stalled = http.send(quiet);
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("too slow"), std::string::npos) << stalled.error();
  fs::remove(file);
  request.url = server.url("/echo");
  request.stall_limit.reset();
  EXPECT_FALSE(http.send(request));  // the file is gone: nothing is sent
}

}  // namespace
}  // namespace corvanthe
