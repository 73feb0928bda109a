// Hostile inputs, one table: each answers with a sentence at once, and the whole run stays
// within a bounded memory (the process's peak resident size, from getrusage; under a
// sanitizer, the peak of the bytes its allocator holds for the program).
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "addons/fingerprint.hpp"
#include "backup/snapshots.hpp"
#include "command_fixture.hpp"
#include "http/http_client.hpp"
#include "loopback_server.hpp"
#include "ota_ui/ota_ui.hpp"
#include "providers/github_catalog/catalog.hpp"
#include "providers/github_catalog/release.hpp"
#include "zip_builder.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANTHE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANTHE_SANITIZED 1
#endif
#endif

#ifdef CORVANTHE_SANITIZED
// The sanitizers' allocator interface (their runtime has it; GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* ptr);
#endif

namespace corvanthe {
namespace {

using namespace corvanthe::testing;
using namespace std::chrono_literals;

constexpr long kPeakLimitKiB = 200 * 1024;

#ifdef CORVANTHE_SANITIZED
// A sanitizer's resident size counts its own redzones, shadow and quarantine of freed
// blocks (hundreds of MiB), so under one the bound holds for the peak of the bytes the
// program has allocated and not yet freed, counted by the allocator's hooks from the first
// call on.
std::atomic<long long> g_live_bytes{0};
std::atomic<long long> g_peak_bytes{0};

void count_malloc(const volatile void*, std::size_t size) {
  const long long live = g_live_bytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
}

void count_free(const volatile void* ptr) {
  g_live_bytes.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(ptr)));
}

long peak_memory_kib() {
  static const int installed = __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
  EXPECT_NE(installed, 0) << "the allocator's hooks could not be installed";
  return static_cast<long>(g_peak_bytes.load() / 1024);
}
#else
long peak_memory_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
#endif

// `count` entries named by `name_of`, each 1 MiB of zeros, all from one deflated piece.
std::string zeros_bomb(std::size_t count, const std::function<std::string(std::size_t)>& name_of) {
  const std::string mib(std::size_t{1} << 20, '\0');
  const std::string piece = ZipBuilder::raw_deflate(mib, Z_BEST_COMPRESSION);
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(mib.data()), mib.size()));
  ZipBuilder zip;
  for (std::size_t i = 0; i < count; ++i) {
    ZipBuilder::Entry entry{name_of(i), {}};
    entry.deflated = piece;
    entry.deflated_crc = crc;
    entry.declared_size = mib.size();
    zip.entry(std::move(entry));
  }
  return zip.build();
}

class HostileInputsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    game_ = root() / "World" / "_retail_";
    addons_ = game_ / "Interface" / "AddOns";
    fs::create_directories(addons_);
    write_text(game_ / "WTF" / "Config.wtf", "SET x 1\n");
    client_ = {{"id", addons_.string()},       {"name", "Retail"},      {"flavor", "retail"},
               {"flavorDir", "_retail_"},      {"path", game_.string()}, {"addonsPath", addons_.string()},
               {"manual", false}};
  }

  fs::path game_;
  fs::path addons_;
  Json client_;
};

TEST_F(HostileInputsTest, EachAnswersWithASentenceWithinBoundedMemory) {
  peak_memory_kib();  // under a sanitizer, counting starts here
  // A server whose JSON replies never end (600 MB announced), made piece by piece.
  const std::string piece(std::size_t{1} << 20, ' ');
  std::string flood_url;  // known once the server listens
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/flood.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(std::size_t{600} << 20, "application/json",
                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                 return offset == 0 ? sink.write("[", 1) : sink.write(piece.data(), piece.size());
                               });
    });
    s.Get("/repos/o/r/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
      Json assets = Json::array({{{"name", "release.json"}, {"browser_download_url", flood_url}},
                                 {{"name", "Thing.zip"}, {"browser_download_url", "https://github.example/Thing.zip"}}});
      res.set_content(Json{{"tag_name", "v1"}, {"html_url", "https://github.example/o/r"}, {"body", ""}, {"assets", assets}}.dump(),
                      "application/json");
    });
  });
  flood_url = server.url("/flood.json");
  HttpClient http;

  // Hostile local files: a FIFO no one writes, a link to /dev/zero, a zip bomb.
  const fs::path fifo = root() / "Downloads" / "Pipe.zip";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = root() / "Downloads" / "Zero.zip";
  fs::create_symlink("/dev/zero", zero);
  const fs::path bomb = root() / "Downloads" / "Bomb.zip";
  write_text(bomb, zeros_bomb(1100, [](std::size_t i) {
               return i == 0 ? std::string("Bomb/Bomb.toc") : "Bomb/f" + std::to_string(i) + ".lua";
             }));
  // A 1 GiB TOC file (sparse), its add-on folder otherwise ordinary.
  const fs::path huge_toc = addons_ / "Huge" / "Huge.toc";
  write_text(huge_toc, "## Title: Huge\n## Version: 1\nHuge.lua\n");
  ASSERT_EQ(::truncate(huge_toc.c_str(), off_t{1} << 30), 0);
  write_text(addons_ / "Huge" / "Huge.lua", "x = 1\n");

  // Snapshots that are not files: a FIFO and a link to /dev/zero under snapshot names.
  auto first = call("create_wtf_backup", Json{{"client", client_}, {"label", "one"}});
  ASSERT_TRUE(first) << first.error();
  auto second = call("create_wtf_backup", Json{{"client", client_}, {"label", "two"}});
  ASSERT_TRUE(second) << second.error();
  const fs::path first_path = (*first)["path"].get<std::string>();
  const fs::path second_path = (*second)["path"].get<std::string>();
  fs::remove(first_path);
  ASSERT_EQ(::mkfifo(first_path.c_str(), 0600), 0);
  fs::remove(second_path);
  fs::create_symlink("/dev/zero", second_path);
  fs::remove(first_path.parent_path() / std::string(kBackupsMetaFile));  // digests are worked out afresh

  const auto install = [&](const fs::path& zip) {
    return call("install_local_zip", Json{{"client", client_}, {"zipPath", zip.string()}});
  };
  struct Case {
    std::string name;
    std::function<std::string()> run;  // the sentence answered; empty when none
    std::string expected;              // empty: any sentence
  };
  const std::vector<Case> cases = {
      {"600 MB JSON reply",
       [&] {
         auto reply = http.get(server.url("/flood.json"));
         return reply ? std::string() : reply.error();
       },
       "The reply from 127.0.0.1 is larger than 16 MiB; it was not read."},
      {"600 MB release.json falls back to the zip",
       [&] {
         auto build = fetch_github_latest_release(GithubService{http, server.url(), "https://github.example"}, "o/r",
                                                  Flavor::Retail);
         return build && build->download_url == "https://github.example/Thing.zip" ? std::string("fell back")
                                                                                     : std::string();
       },
       "fell back"},
      {"zip bomb", [&] { return install(bomb).error(); },
       "This .zip archive unpacks to more than 1 GiB and cannot be installed."},
      {"bundle bomb",
       [&] {
         const std::string bundle = zeros_bomb(65, [](std::size_t i) { return "b" + std::to_string(i) + "/ui-bundle.js"; });
         auto done = extract_ota_bundle(bundle, root() / "bundle");
         return done ? std::string() : done.error();
       },
       "The interface bundle unpacks to more than 64 MiB; it was not installed."},
      {"FIFO as zipPath", [&] { return install(fifo).error(); }, "Could not read the selected .zip file."},
      {"/dev/zero as zipPath", [&] { return install(zero).error(); }, "Could not read the selected .zip file."},
      {"FIFO and /dev/zero as snapshots",
       [&] {
         auto listed = call("list_wtf_backups", Json{{"client", client_}});
         if (!listed) return listed.error();
         std::string digests;
         for (const auto& row : *listed) digests += "[" + row.value("sha256", std::string("?")) + "]";
         return "listed " + digests;
       },
       "listed [][]"},
      {"1 GiB TOC, local scan",
       [&] {
         auto rows = call("scan_installed_addons", Json{{"client", client_}, {"checkRemote", false}});
         if (!rows) return rows.error();
         return rows->size() == 1 ? "scanned " + (*rows)[0].value("name", std::string()) : std::string();
       },
       "scanned Huge"},
      {"1 GiB TOC, fingerprint",
       [&] { return addon_fingerprint(addons_, addons_ / "Huge") ? std::string("hashed") : std::string(); },
       "hashed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const std::string said = c.run();
    // A bound against hangs, not a measure of speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (c.expected.empty()) {
      EXPECT_FALSE(said.empty());
    } else {
      EXPECT_EQ(said, c.expected);
    }
    EXPECT_LT(peak_memory_kib(), kPeakLimitKiB) << "after " << c.name;
  }
  EXPECT_FALSE(fs::exists(addons_ / "Bomb"));
  EXPECT_FALSE(fs::exists(root() / "bundle" / "ui-bundle.js"));
}

// Services that take a request and never answer: each command that calls one fails with
// a sentence once the stall limit (here one second; thirty in the program) has passed.
TEST_F(HostileInputsTest, CommandsAgainstSilentServicesFailWithASentence) {
  HandlerGate gate;
  const auto silent = [&gate](const httplib::Request&, httplib::Response& res) {
    gate.wait_for(std::chrono::seconds(60));
    res.set_content("{}", "application/json");
  };
  LoopbackServer server([&](httplib::Server& s) {
    s.Get(".*", silent);
    s.Post(".*", silent);
  });
  HandlerGate::Opener opener{gate};
  use_stall_limit(std::chrono::seconds(1));
  auto& endpoints = state().endpoints;
  endpoints.github_api = endpoints.download_host = endpoints.wowinterface_api = server.url();
  endpoints.curseforge_api = server.url("/v1");
  endpoints.curseforge_key_service = server.url("/api");

  const std::vector<std::pair<std::string, Json>> calls = {
      {"get_addon_details", {{"client", client_}, {"provider", "git_hub"}, {"externalId", "o/r"}}},
      {"get_addon_details", {{"client", client_}, {"provider", "curse_forge"}, {"externalId", "1"}}},
      {"get_addon_details", {{"client", client_}, {"provider", "wow_interface"}, {"externalId", "1"}}},
      {"check_ota_ui_update", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name + " " + args.value("provider", std::string()));
    const auto started = std::chrono::steady_clock::now();
    auto answer = call(name, args);
    // A bound against a hang, not a measure of speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_FALSE(answer);
    EXPECT_FALSE(answer.error().empty());
    EXPECT_TRUE(answer.error().ends_with(".") || answer.error().ends_with(")")) << answer.error();
  }
}

}  // namespace
}  // namespace corvanthe
