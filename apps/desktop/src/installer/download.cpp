/*
 * Fetches an add-on archive into a string while reporting progress, and sorts failures into three
 * messages. The request's callbacks do the work as data arrives: one judges the status and
 * announced length, the other appends pieces and asks the progress rule whether to report. They
 * leave flags behind that explain a failed send afterwards.
 */
#include "installer/download.hpp"

#include <algorithm>
#include <exception>

#include "http/http_client.hpp"

namespace corvanthe {

void emit_addon_progress(const ProgressContext& progress, std::string_view stage,
                         std::optional<std::uint8_t> percent) {
  try {
    progress.app.emit(std::string(kAddonProgressEvent),
                      json::to_value(AddonProgress{progress.key, std::string(stage), percent}));
  } catch (const std::exception&) {
    // The interface misses one step of a progress bar; the install goes on.
  }
}

std::optional<std::uint8_t> DownloadProgressRule::after(std::uint64_t received) {
  if (!total_ || *total_ == 0) return std::nullopt;
  const std::uint64_t ratio = received * 100 / *total_;
  const unsigned percent = static_cast<unsigned>(std::min<std::uint64_t>(ratio, 99));
  const unsigned threshold = std::min(last_sent_ + 5, 255u);
  // With a total of 200, 8 bytes give 4% and stay silent, 10 bytes give 5% and are sent, and the
  // next report waits for 10%. From 99% on, every piece is reported.
  if (ratio < 99 && percent < threshold) return std::nullopt;
  last_sent_ = percent;
  return static_cast<std::uint8_t>(percent);
}

Result<std::string> download_addon_archive(const std::string& url, const HttpClient& http,
                                           const ProgressContext& progress) {
  emit_addon_progress(progress, "downloading", 0);

  std::string body;
  std::optional<DownloadProgressRule> rule;
  bool answered = false;     // a response body began
  bool refused = false;      // its status was outside 2xx
  bool over_limit = false;

  Request request = Request::get(url);
  request.user_agent = std::string(kDownloadUserAgent);
  request.secure_redirects_only = true;
  request.on_body_start = [&](long status, const Headers&, std::optional<std::uint64_t> total) {
    answered = true;
    if (status < 200 || status > 299) {
      refused = true;  // the error page is nobody's archive
      return false;
    }
    if (total && *total > kMaxDownloadBytes) {
      over_limit = true;
      return false;
    }
    // A body announced as 1 GiB reserves 64 MiB and grows from there, so an announcement alone
    // cannot claim the full amount.
    if (total) body.reserve(static_cast<std::size_t>(std::min(*total, kMaxDownloadReserve)));
    rule.emplace(total);
    return true;
  };
  request.on_chunk = [&](std::string_view chunk) {
    // Checked before appending, and needed even after the announced length passed, since the
    // length may be absent. A body of exactly the limit is accepted.
    if (body.size() + chunk.size() > kMaxDownloadBytes) {
      over_limit = true;
      return false;
    }
    body.append(chunk);
    if (rule) {
      if (auto percent = rule->after(body.size())) emit_addon_progress(progress, "downloading", percent);
    }
    return true;
  };

  auto response = http.send(request);
  if (!response) {
    // `refused` is tested first because `answered` is set on that path too and would turn a bad
    // status into an interruption.
    if (refused) return fail(std::string(kDownloadUnavailable));
    if (answered || over_limit) return fail(std::string(kDownloadInterrupted));
    return fail(std::string(kDownloadUnreachable));
  }
  if (!response->ok()) return fail(std::string(kDownloadUnavailable));
  return body;
}

}  // namespace corvanthe
