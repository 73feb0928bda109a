// The installer's limits against hostile archives and servers: the entry count of an
// archive, the size a download announces, and the size of a zip on disk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "commands/event_sink.hpp"
#include "command_fixture.hpp"
#include "http/http_client.hpp"
#include "installer/download.hpp"
#include "installer/local_zip.hpp"
#include "installer/staged_install.hpp"
#include "installer_fixture.hpp"
#include "loopback_server.hpp"
#include "records/client.hpp"

namespace corvanthe {
namespace {

// ---- entry count -----------------------------------------------------------------------

// A real archive of `count` empty stored files under "A/", written by libzip into memory
// (past 65,535 entries libzip writes the zip64 end records, as any packer would).
std::string archive_with_entries(std::uint64_t count) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return {};
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return {};
  }
  char name[32];
  for (std::uint64_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, i == 0 ? "A/A.toc" : "A/%07llu.lua", static_cast<unsigned long long>(i));
    zip_source_t* empty = zip_source_buffer(archive, "", 0, 0);
    const zip_int64_t index = zip_file_add(archive, name, empty, 0);
    if (index < 0) {
      zip_source_free(empty);
      zip_discard(archive);
      zip_source_free(buffer);
      return {};
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  std::string bytes;
  if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      if (zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) != size) bytes.clear();
    }
    zip_source_close(buffer);
  } else {
    zip_discard(archive);
  }
  zip_source_free(buffer);
  return bytes;
}

class EntryLimitTest : public testing::AddonsFolderTest {};

TEST_F(EntryLimitTest, ArchiveWithMoreThan200000EntriesIsRefusedBeforeAnythingIsWritten) {
  const std::string over = archive_with_entries(200'001);
  ASSERT_FALSE(over.empty());
  auto refused = install_addon_zip(over, addons().string(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Downloaded file was not a valid .zip archive. Please try again.");
  EXPECT_TRUE(!fs::exists(addons()) || fs::is_empty(addons()));

  // At the limit the archive's names are all read (and the builder makes what it is asked).
  const std::string at = archive_with_entries(200'000);
  auto layout = read_archive_layout(at);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->entries.size(), 200'000u);
  EXPECT_EQ(layout->top_level, std::set<std::string>{"A"});
}

// ---- announced download size ------------------------------------------------------------

// An HTTP/1.1 server on loopback for one exchange: it reads the request, answers 200 with
// the given Content-Length, sends `body_bytes` of the body and then neither sends nor
// closes until the client hangs up (or `wait` passes), so the test sees whether the client
// gave up on its own.
class DeclaringServer {
 public:
  DeclaringServer(std::uint64_t declared, std::size_t body_bytes, std::chrono::milliseconds wait)
      : declared_(declared), body_bytes_(body_bytes), wait_(wait) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback socket";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DeclaringServer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  DeclaringServer(const DeclaringServer&) = delete;
  DeclaringServer& operator=(const DeclaringServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.zip"; }
  // After the exchange: whether the client closed the connection while the server held it
  // open, and how much of the body the server got out.
  bool client_hung_up() {
    if (thread_.joinable()) thread_.join();
    return hung_up_;
  }
  std::size_t sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  void serve() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10'000) != 1) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                             std::to_string(declared_) + "\r\n\r\n";
    bool open = send_all(client, head.data(), head.size());
    const std::string piece(1 << 16, 'z');
    while (open && sent_ < body_bytes_) {
      const std::size_t n = std::min(piece.size(), body_bytes_ - sent_);
      open = send_all(client, piece.data(), n);
      if (open) sent_ += n;
    }
    // Hold the connection: a client that refused the body closes it now.
    const auto until = std::chrono::steady_clock::now() + wait_;
    while (open && std::chrono::steady_clock::now() < until) {
      pollfd peer{client, POLLIN, 0};
      if (::poll(&peer, 1, 20) == 1) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) hung_up_ = true;
        if (n <= 0) break;
      }
    }
    ::close(client);
  }
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint64_t declared_;
  std::size_t body_bytes_;
  std::chrono::milliseconds wait_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  bool hung_up_ = false;
  std::size_t sent_ = 0;
};

struct DownloadRun {
  Result<std::string> bytes;
  std::vector<Json> events;
};

DownloadRun download(const std::string& url) {
  HttpClient http;
  RecordingEventSink sink;
  ProgressContext progress{sink, "CurseForge:1"};
  auto bytes = download_addon_archive(url, http, progress);
  std::vector<Json> events;
  for (const auto& event : sink.events()) events.push_back(event.payload);
  return {std::move(bytes), std::move(events)};
}

Json downloading(int percent) { return Json{{"key", "CurseForge:1"}, {"stage", "downloading"}, {"percent", percent}}; }

TEST(DownloadLimitTest, AnnouncedLengthAbove2GiBIsRefusedWithoutReadingTheBody) {
  // The server never sends more than its first piece: only a client that gives up at the
  // announced length ends this exchange before the server's wait runs out.
  DeclaringServer server(2'147'483'649, 1 << 16, std::chrono::seconds(20));
  auto run = download(server.url());
  ASSERT_FALSE(run.bytes);
  EXPECT_EQ(run.bytes.error(), "The download was interrupted before finishing. Please try again.");
  EXPECT_TRUE(server.client_hung_up());
  EXPECT_EQ(run.events, std::vector<Json>{downloading(0)});
}

TEST(DownloadLimitTest, AnnouncedLengthOfExactly2GiBIsRead) {
  // Past 5 % of 2 GiB the client reports progress: it took the body piece by piece. The
  // server then closes short of the announced length.
  constexpr std::size_t kFivePercentAndAPiece = (std::size_t{2} << 30) / 20 + (1 << 16);
  DeclaringServer server(2'147'483'648, kFivePercentAndAPiece, std::chrono::milliseconds(0));
  auto run = download(server.url());
  ASSERT_FALSE(run.bytes);
  EXPECT_EQ(run.bytes.error(), "The download was interrupted before finishing. Please try again.");
  EXPECT_EQ(server.sent(), kFivePercentAndAPiece);
  EXPECT_EQ(run.events, (std::vector<Json>{downloading(0), downloading(5)}));
}

// ---- archive on disk ----------------------------------------------------------------------

class LocalZipLimitTest : public testing::CommandTest {};

TEST_F(LocalZipLimitTest, FileAbove2GiBIsRefusedUnread) {
  const fs::path addons = root() / "wow" / "_retail_" / "Interface" / "AddOns";
  fs::create_directories(addons);
  // Sparse: its length is all that is above the limit.
  const fs::path big = root() / "Downloads" / "Huge.zip";
  testing::write_text(big, testing::ZipBuilder().file("Huge/Huge.toc", "t").build());
  ASSERT_EQ(::truncate(big.c_str(), off_t{2'147'483'649}), 0);

  EXPECT_EQ(open_local_zip(big.string()), fail(std::string(kLocalZipInvalid)));
  EXPECT_EQ(read_valid_local_zip(big.string()), std::nullopt);
  const WowClient client{addons.string(), "Retail", Flavor::Retail, "_retail_", (root() / "wow").string(),
                         addons.string(), false};
  auto answer = call("install_local_zip", Json{{"client", json::to_value(client)}, {"zipPath", big.string()}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The selected file is not a valid .zip archive.");
  EXPECT_TRUE(fs::is_empty(addons));
}

}  // namespace
}  // namespace corvanthe
