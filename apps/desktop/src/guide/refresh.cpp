#include "guide/refresh.hpp"

#include <memory>
#include <utility>

#include "store/config.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "guide/dataset.hpp"
#include "guide/lua_files.hpp"
#include "guide/packs.hpp"
#include "http/http_client.hpp"
#include "ota_ui/ota_ui.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"

namespace corvanthe {

std::string_view standard_status_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string guide_host_name(std::string_view endpoint) {
  if (const auto scheme = endpoint.find("://"); scheme != std::string_view::npos) endpoint.remove_prefix(scheme + 3);
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return std::string(endpoint);
}

Result<GuideDataset> refresh_leveling_guide(CallContext& call, const std::optional<WowClient>& client) {
  GuideRuntime& guide = call.module_state<GuideRuntime>();
  const std::string host = guide_host_name(call.endpoints.guide);

  Request request = Request::get(call.endpoints.guide + "/guide/guide.json");
  request.user_agent = format("Corvanthe/{}", kBuiltinUiVersion);
  request.headers.set("Cache-Control", "no-cache");
  request.timeout = kGuideDownloadTimeout;
  auto body = std::make_shared<std::string>();
  auto oversized = std::make_shared<bool>(false);
  request.on_chunk = [body, oversized](std::string_view chunk) {
    if (body->size() + chunk.size() > kMaxGuideDownloadBytes) {
      *oversized = true;
      return false;
    }
    body->append(chunk);
    return true;
  };

  auto reply = call.http->send(request);
  if (*oversized) return fail("Failed reading guide response: the guide is larger than 64 MiB");
  if (!reply) return fail(format("Failed to reach {}/guide: {}", host, reply.error()));
  if (!reply->ok()) {
    return fail(format("{}/guide returned HTTP {} {}", host, reply->status, standard_status_phrase(reply->status)));
  }
  auto dataset = json::from_text<GuideDataset>(*body);
  if (!dataset) return fail(format("Invalid guide.json schema: {}", dataset.error()));
  if (dataset->id != kGuideId || dataset->steps.empty()) {
    return fail("Downloaded guide data did not match forever-session-1.");
  }

  const std::string cache = json::to_compact(*dataset);
  const auto cache_path = data_dir(call.store) / kGuideCacheFileName;
  (void)run_blocking(call.runtime, [&]() -> Status { return files::write_atomic(cache_path, cache); });

  GuideDataset merged = merge_guide_expansion(std::move(*dataset));
  guide.set_dataset(std::make_shared<const LoadedGuideDataset>(LoadedGuideDataset{merged, "live-cache"}));
  if (auto folder = installed_guide_folder(client)) {
    (void)run_blocking(call.runtime,
                       [&]() -> Status { return guide_write_lua_files(guide, *folder, call.store); });
  }
  return merged;
}

}  // namespace corvanthe
