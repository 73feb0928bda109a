#pragma once
// The program's one HTTP client (libcurl), its credential rule, and the URL helpers every
// service client uses.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/origin.hpp"
#include "common/result.hpp"

namespace corvanthe {

inline constexpr std::string_view kDefaultUserAgent = "Corvanthe/0.1.0";
// The failure text of a transfer stopped by its own progress or body callback.
inline constexpr std::string_view kTransferCancelled = "The transfer was cancelled.";
// The most bytes a reply body kept in memory may have unless the request says otherwise:
// every JSON reply is read whole, so none may grow without bound.
inline constexpr std::uint64_t kMaxJsonReplyBytes = std::uint64_t{16} << 20;  // 16 MiB

// A transfer fails when fewer than `bytes_per_second` arrive on average over `window`: a
// server that accepted and went quiet is given up, a slow one that keeps sending is not.
struct StallLimit {
  std::uint32_t bytes_per_second = 1;
  std::chrono::seconds window{30};
};

// What every request of a client gets unless it names its own.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  StallLimit stall_limit;
  // TCP keep-alive probes after this much idle time on a connection.
  std::chrono::seconds keep_alive_idle{30};
};

// Header fields in order, names compared without regard to case.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  Headers() = default;
  Headers(std::initializer_list<Field> fields) : fields_(fields) {}

  void add(std::string name, std::string value);
  // Replaces every field of that name.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The first field of that name.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;
  bool contains(std::string_view name) const;

  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

struct RequestBody {
  std::string bytes;
  std::string content_type;  // sent as Content-Type unless the headers name one
  // When set, the body is this file's content, streamed from disk (`bytes` is not sent).
  std::optional<std::string> file;
};

// Bytes of the final response's body delivered so far, and its length when the server gave
// one. Return false to cancel.
using ProgressFn = std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;
// A piece of a streamed body. Return false to cancel.
using ChunkFn = std::function<bool(std::string_view chunk)>;
// The final response's status, headers and announced body length (none when unknown or
// encoded), before its first body piece. Return false to cancel.
using ResponseStartFn =
    std::function<bool(long status, const Headers& headers, std::optional<std::uint64_t> total)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> user_agent;              // else the client's
  std::optional<std::chrono::milliseconds> timeout;   // whole exchange, redirects included
  std::optional<std::chrono::milliseconds> connect_timeout;  // else the client's
  std::optional<StallLimit> stall_limit;                     // else the client's
  // A body kept in memory (no `on_chunk`) longer than this fails the request; 0: no cap.
  std::uint64_t max_body_bytes = kMaxJsonReplyBytes;
  std::optional<RequestBody> body;

  // Credential fields (bearer token, API key): sent only while may_attach_credentials holds
  // for the URL in hand against `credential_base_url`, checked again at every redirect.
  Headers credentials;
  std::string credential_base_url;

  bool follow_redirects = true;
  int max_redirects = 10;
  // For code and archives: every redirect must pass `is_secure_redirect`, checked before
  // the next address is asked anything.
  bool secure_redirects_only = false;

  // When set, the final body goes here piece by piece and Response::body stays empty.
  ChunkFn on_chunk;
  // Called after each piece of the final body and about once a second while waiting.
  ProgressFn on_progress;
  // Called once when the final response's body starts (never for a response without one).
  ResponseStartFn on_body_start;

  static Request get(std::string url);
  static Request post(std::string url, std::string bytes, std::string content_type);
};

struct Response {
  long status = 0;
  std::string reason;  // the status line's words, when the server sent them
  Headers headers;     // of the final response
  std::string body;
  std::string final_url;

  bool ok() const { return status >= 200 && status < 300; }
};

// Why a request has no answer to hand on.
enum class TransferError {
  Unreachable,  // refused, not resolved, or dropped before the answer was whole
  TimedOut,     // our own time-out: the whole exchange, the connect, or the stall limit
  Cancelled,    // stopped by the request's own progress or body callback
  TooLarge,     // the reply passed the request's size cap
  Refused,      // never sent as asked: a refused redirect, a body file that did not open
};

struct HttpFailure {
  TransferError kind;
  std::string words;  // curl's words, or ours
};

using Exchange = std::expected<Response, HttpFailure>;

class HttpClient {
 public:
  explicit HttpClient(std::string user_agent = std::string(kDefaultUserAgent), HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The client the whole program shares.
  static HttpClient& shared();

  // Any answer the server gives is a success here, whatever its status; a failure means no
  // answer (curl's words), a refused redirect, or a cancel. An exception thrown by a body or
  // progress callback comes out of send. Safe from many threads at once.
  Result<Response> send(const Request& request) const;
  // The same exchange, with the kind of failure beside its words.
  Exchange exchange(const Request& request) const;
  Result<Response> get(std::string url, Headers headers = {}) const;

  const std::string& user_agent() const { return user_agent_; }
  const HttpLimits& limits() const { return limits_; }

 private:
  struct Shared;
  class Lease;
  std::string user_agent_;
  HttpLimits limits_;
  std::unique_ptr<Shared> shared_;
};

// "HTTP 404 Not Found" style words for a status.
std::string describe_status(const Response& response);
// A reply outside 2xx becomes a failure naming the status; other results pass through.
Result<Response> require_success(Result<Response> result);

// ------------------------------------------------------------------ web-service failures
// One wording for a web-service request that did not give what it asked for, decided here
// where the answer arrives. `service` is the service as the screens name it ("Corvanthe
// Market", "the Corvanthe Armory"); a sentence starts with it capitalised:
//   no answer (refused, dropped):  "X could not be reached. Check your internet connection and try again."
//   our own time-out:              "X did not answer in time. Try again."
//   an answer outside 2xx:         "X answered with an error (HTTP 504)." or, when its JSON body
//                                  names an `error` (or `message`) text,
//                                  "X answered with an error (HTTP 504): upstream request timed out."
//   a 2xx body that does not read: "X sent an answer that could not be read."
std::string service_unreachable(std::string_view service);
std::string service_timed_out(std::string_view service);
std::string service_error_answer(std::string_view service, const Response& response);
std::string service_unreadable(std::string_view service);
// The sentence for a transfer that brought no answer (a cancel keeps its own words).
std::string service_transfer_failure(std::string_view service, const HttpFailure& failure);
// A 2xx answer, or the sentence of why there is none.
Result<Response> send_to_service(const HttpClient& http, const Request& request, std::string_view service);
// A 2xx answer's JSON body, or the sentence of why there is none.
Result<Json> read_service_json(const HttpClient& http, const Request& request, std::string_view service);
// The JSON body of a 2xx answer already in hand, or the sentence of why it has none.
Result<Json> service_json(std::string_view service, const Response& response);

// Whether a credential may go with a request to `url`, given the configured base URL of the
// service it belongs to: same host and port, over https — or plain http to a loopback host.
bool may_attach_credentials(std::string_view url, std::string_view configured_base_url);
bool is_loopback_host(std::string_view host);

// Whether a download may follow a redirect from `from` to `to`: never from https to
// anything else, and plain http only to a loopback host (the test servers).
bool is_secure_redirect(std::string_view from, std::string_view to);

// Why an address cannot be the web service's base, said to the user.
inline constexpr std::string_view kWebServiceAddressRule =
    "Server URL must be an https:// address with a host, or http:// to this computer (localhost, 127.0.0.1 or [::1]).";
// Whether `address` may be the web service's base: empty (after trimming Unicode white
// space) means the built-in one; otherwise an absolute https:// URL with a host, or http://
// to a loopback host. Anything else is refused with kWebServiceAddressRule.
Status check_web_service_address(std::string_view address);

// The web service's base URL: the setting trimmed, never with trailing slashes; `built_in`
// when the setting is empty or names kDefaultServerOrigin (a test run moves the built-in).
std::string server_base_url(const std::optional<std::string>& market_server_url,
                            std::string_view built_in = kDefaultServerOrigin);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  int port = 0;        // the scheme's default when the URL names none
  std::string path;
  std::string query;   // without '?'
  std::string fragment;  // without '#', as written
  // The query's pairs, form-decoded ('+' a space, %XX a byte); a piece without '=' has an
  // empty value.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
};
Result<UrlParts> parse_url(std::string_view url);

// Percent-encodes everything but unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string url_encode(std::string_view component);
std::string url_decode(std::string_view component);
// Query pairs in order: `+` read as a space, percent escapes decoded.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);
// application/x-www-form-urlencoded value: space as "+", letters, digits and * - . _ kept,
// every other byte as %XX (upper-case hex).
std::string form_encode(std::string_view text);

// "k1=v1&k2=v2" with keys and values form-encoded, in the order given.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);
// One path segment: `url_encode`, and "." or ".." (which a URL would read as a step within
// the path) as "%2E" and "%2E%2E".
std::string url_path_segment(std::string_view segment);
// "a=1&b=x%20y", keys and values encoded, in the order given.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs);
// `url` with the pairs added after '?' (or '&' when it already has a query).
std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& pairs);
// Base and path with exactly one slash between them; the path keeps its own query.
std::string join_url(std::string_view base, std::string_view path);

}  // namespace corvanthe
