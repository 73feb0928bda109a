#pragma once
// Add-on archives fetched into memory, with "addon-progress" events for the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "common/result.hpp"
#include "records/record.hpp"

namespace corvanthe {

class HttpClient;

inline constexpr std::string_view kAddonProgressEvent = "addon-progress";
inline constexpr std::string_view kDownloadUserAgent = "Corvanthe/0.4.0";
inline constexpr std::string_view kDownloadUnreachable =
    "Could not download the addon archive. Check your internet connection.";
inline constexpr std::string_view kDownloadUnavailable =
    "The addon download link is temporarily unavailable. Please try again.";
inline constexpr std::string_view kDownloadInterrupted =
    "The download was interrupted before finishing. Please try again.";

// The most a download may bring (larger ones are refused as interrupted), and the most
// buffer reserved up front from an announced length.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{2} << 30;  // 2 GiB
inline constexpr std::uint64_t kMaxDownloadReserve = std::uint64_t{64} << 20;

// The payload of "addon-progress".
struct AddonProgress {
  std::string key;
  std::string stage;  // "downloading", "browser_download", "extracting", "done"
  std::optional<std::uint8_t> percent;

  static constexpr std::string_view record_name = "AddonProgress";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&AddonProgress::key>("key"), required<&AddonProgress::stage>("stage"),
                           optional<&AddonProgress::percent>("percent"));
  }
};

// Where one install reports its progress: the application's events, under one key.
struct ProgressContext {
  EventSink& app;
  std::string key;
};

// Sends one "addon-progress" event; a failure to send is ignored.
void emit_addon_progress(const ProgressContext& progress, std::string_view stage,
                         std::optional<std::uint8_t> percent);

// The percentages a download reports: after each piece of a body of known, non-zero
// length, the ratio received (capped at 99) when it reached 99 or moved at least 5 points
// since the last report.
class DownloadProgressRule {
 public:
  explicit DownloadProgressRule(std::optional<std::uint64_t> total) : total_(total) {}
  // The percentage to send after `received` bytes in all, if any.
  std::optional<std::uint8_t> after(std::uint64_t received);

 private:
  std::optional<std::uint64_t> total_;
  unsigned last_sent_ = 0;
};

// GET of the archive with the downloads' user agent, the body held in memory; "downloading"
// 0 first, then the rule's percentages.
Result<std::string> download_addon_archive(const std::string& url, const HttpClient& http,
                                           const ProgressContext& progress);

}  // namespace corvanthe
