/*
 * Sends HTTP requests through libcurl, turns failed exchanges with web services into sentences for
 * the user, and holds the URL and form-encoding helpers. HttpClient::exchange borrows a curl
 * handle through a Lease and runs one Transfer per hop, following redirects itself so that
 * headers, credentials and method are decided anew for the next address. The curl callbacks fill
 * the Transfer or note why it stopped, and exchange reads that verdict after curl returns. send,
 * send_to_service and read_service_json are layers over exchange that trade its failure kind for
 * text. parse_url underlies the origin, redirect and credential checks.
 */
#include "http/http_client.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <exception>
#include <mutex>
#include <vector>

#include "common/json.hpp"
#include "common/text.hpp"
#include "records/record.hpp"

namespace corvanthe {
namespace {

// Lets exchange leave with a failure kind and its words in one expression; the kind is what
// service_transfer_failure later chooses its sentence by.
std::unexpected<HttpFailure> failed(TransferError kind, std::string words) {
  return std::unexpected(HttpFailure{kind, std::move(words)});
}

using SteadyTime = std::chrono::steady_clock::time_point;

// HTTP's own white space (not Unicode's): header lines and curl's messages.
std::string_view trim_http_space(std::string_view text) {
  // Text made up of these characters alone gives an empty view; otherwise the view runs from the
  // first to the last other character, so " a b\r\n" becomes "a b". The result points into the
  // argument and must not outlive it.
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// These deleters let unique_ptr release curl's C objects on whichever path leaves a function,
// including the early returns and the rethrow in exchange.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append_line(Slist& list, const std::string& line) {
  // curl_slist_append returns the head of the grown list, or null and leaves the old list alone.
  // The old pointer is released before the reset because the new head owns the same nodes;
  // resetting without the release would free them.
  if (auto* grown = curl_slist_append(list.get(), line.c_str())) {
    (void)list.release();
    list.reset(grown);
  }
}

void append_header(Slist& list, std::string_view name, std::string_view value) {
  // To curl, "Name:" means "do not send Name"; "Name;" sends it with an empty value.
  std::string line(name);
  // An empty value gives "Name;", a value "x" gives "Name: x". Suppressing a header takes the raw
  // "Name:" form, which goes through append_line instead.
  line += value.empty() ? ";" : ": ";
  line += value;
  append_line(list, line);
}

// Other 3xx statuses, such as 300 and 304, count as final answers and are handed to the caller.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credential-like fields in the ordinary headers go only to the origin they were written for.
bool is_sensitive_header(std::string_view name) {
  return iequals_ascii(name, "Authorization") || iequals_ascii(name, "Cookie") || iequals_ascii(name, "Proxy-Authorization");
}

// A URL that did not parse matches nothing, not even itself. parse_url fills in the scheme's
// default port and lowers the host, so an https address with port 443 written out equals the same
// one without it.
bool same_origin(const Result<UrlParts>& a, const Result<UrlParts>& b) {
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

// What one exchange (one hop of a redirect chain) needs from its callbacks.
struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  bool follow = false;

  Response response;
  bool body_started = false;
  bool discarding = false;  // a redirect we will follow: its body is nobody's
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  SteadyTime last_progress;
  bool cancelled = false;
  bool too_large = false;  // the in-memory body passed its cap
  std::exception_ptr error;

  // Calls the progress callback; false when it (or a throw from it) stops the transfer.
  bool report_progress() {
    // Set before the callback is asked, so that the one-second pause in on_transfer_info counts
    // from this report, whether a body piece or the timer caused it.
    last_progress = std::chrono::steady_clock::now();
    if (!request->on_progress) return true;
    try {
      if (request->on_progress(received, total)) return true;
      cancelled = true;
    } catch (...) {
      // An exception must not unwind through libcurl's C frames. It is kept here, the transfer is
      // stopped, and exchange rethrows it once curl has returned.
      error = std::current_exception();
    }
    return false;
  }

  // False when the body-start callback cancels the transfer.
  bool start_body() {
    // Runs once per hop, on the first write callback, when the final headers are in. That is late
    // enough to know the status and whether the reply is a redirect to be followed.
    body_started = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    // curl gives the Location resolved to an absolute URL, or null when there is none; a 302
    // without a Location is therefore treated as an ordinary reply with a body.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    discarding = follow && is_redirect_status(status) && location != nullptr;
    // A length counts encoded bytes; once curl decodes the body it says nothing of the total.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    auto encoding = response.headers.get("Content-Encoding");
    const bool encoded = encoding && !iequals_ascii(trim_http_space(*encoding), "identity");
    // Without a usable length the total stays empty, which tells the progress callback that the
    // size is unknown. curl reports -1 when the server gave no length.
    if (length >= 0 && !encoded) total = static_cast<std::uint64_t>(length);
    // A redirect that will be followed is not announced to the caller, so the body-start callback
    // sees the status and headers of the reply whose body is delivered.
    if (discarding || !request->on_body_start) return true;
    try {
      if (request->on_body_start(status, response.headers, total)) return true;
      cancelled = true;
    } catch (...) {
      error = std::current_exception();
    }
    return false;
  }
};

// curl calls this once per complete header line, status lines included. It returns the full byte
// count on each path, since another number would make curl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply or the next response of a chain starts afresh.
    t->response.headers = Headers{};
    t->response.reason.clear();
    const auto first_space = line.find(' ');
    if (first_space != std::string_view::npos) {
      auto rest = line.substr(first_space + 1);
      const auto second_space = rest.find(' ');
      // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not Found". A
      // status line without one leaves it empty.
      if (second_space != std::string_view::npos) t->response.reason = std::string(trim_http_space(rest.substr(second_space + 1)));
    }
    return bytes;
  }
  // The blank line that ends a header block carries no field.
  if (trim_http_space(line).empty()) return bytes;
  if ((line.front() == ' ' || line.front() == '\t') && !t->response.headers.empty()) {
    return bytes;  // obsolete line folding; no server we speak to sends it
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  // Splits at the first colon, so a value with colons of its own, such as a time, stays whole.
  // Repeated names are added as separate fields, which Headers::get_all can list.
  t->response.headers.add(std::string(trim_http_space(line.substr(0, colon))), std::string(trim_http_space(line.substr(colon + 1))));
  return bytes;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // When start_body says no it has already set cancelled or error, so the code returned here just
  // makes curl stop; exchange looks up the reason in the Transfer.
  if (!t->body_started && !t->start_body()) return CURL_WRITEFUNC_ERROR;
  // The redirect's body is reported as consumed but not stored, counted or shown to callbacks.
  if (t->discarding) return bytes;
  std::string_view chunk(data, bytes);
  // With a chunk callback the body is handed over piece by piece, response.body stays empty and
  // max_body_bytes is not applied.
  if (t->request->on_chunk) {
    try {
      if (!t->request->on_chunk(chunk)) {
        t->cancelled = true;
        return CURL_WRITEFUNC_ERROR;
      }
    } catch (...) {
      t->error = std::current_exception();
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    const std::uint64_t cap = t->request->max_body_bytes;
    // Checked before appending, so the stored body does not grow past the cap; a cap of 0 means no
    // limit. With a cap of 1000 and 900 bytes held, a piece of 100 still fits and one of 101 ends
    // the transfer.
    if (cap != 0 && t->response.body.size() + bytes > cap) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->response.body.append(chunk);
  }
  t->received += bytes;
  return t->report_progress() ? bytes : CURL_WRITEFUNC_ERROR;
}

// curl calls this often, also while no data moves, and a non-zero return aborts the transfer. It
// is installed just for requests with a progress callback.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->discarding) return 0;
  // Body pieces report themselves; this only keeps a stalled transfer cancellable.
  if (std::chrono::steady_clock::now() - t->last_progress < std::chrono::seconds(1)) return 0;
  return t->report_progress() ? 0 : 1;
}

}  // namespace

// ----------------------------------------------------------------------------------- Headers

void Headers::add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

// Replaces the fields of that name in any letter case by one field at the end of the list. The
// removal comes first because the name is moved away by the add.
void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& field) { return iequals_ascii(field.name, name); });
}

// Returns the first match in the order the fields were added; a field with an empty value is still
// found, so contains is true for it.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (iequals_ascii(field.name, name)) return field.value;
  }
  return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& field : fields_) {
    if (iequals_ascii(field.name, name)) values.push_back(field.value);
  }
  return values;
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

// ----------------------------------------------------------------------------------- Request

Request Request::get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

// The content type travels with the body, and exchange sends it unless the headers already name
// one.
Request Request::post(std::string url, std::string bytes, std::string content_type) {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = RequestBody{std::move(bytes), std::move(content_type)};
  return request;
}

// -------------------------------------------------------------------------------- HttpClient

// What the requests of one client share. The DNS cache and the TLS sessions go through a
// curl share object, under a lock per kind of data. Connections are not shared between
// threads (libcurl does not support sharing its connection cache across threads): each easy
// handle keeps its own connections, and the client keeps its idle handles for the next
// request, so a connection is reused by whichever request takes that handle next, never by
// two at once.
struct HttpClient::Shared {
  // Idle handles kept beyond this many are closed.
  static constexpr std::size_t kMaxIdleHandles = 16;

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<EasyHandle> idle;

  Shared() {
    static std::once_flag global;
    // curl's global set-up must happen once per process, before other curl calls, however many
    // clients are created and from whichever threads.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    // Without a share object the client still works: exchange skips the share option and handles
    // keep their own DNS and TLS caches.
    if (!share) return;
    curl_lock_function lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      // curl names the kind of data, which picks the mutex, so a DNS lookup does not wait for the
      // TLS session cache. The unlock callback must compute the same index. Read and write access
      // are both taken as exclusive.
      static_cast<Shared*>(user)->locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    };
    curl_unlock_function unlock = [](CURL*, curl_lock_data data, void* user) {
      static_cast<Shared*>(user)->locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    };
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock);
    // curl keeps this raw pointer for the callbacks, so the object must not move; HttpClient holds
    // it behind a unique_ptr.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // The destructor's body runs before the members are destroyed. Without the explicit clear, the
  // share would be cleaned up while idle handles were still attached, which libcurl refuses as in
  // use.
  ~Shared() {
    // Handles go before the share they are attached to.
    idle.clear();
    if (share) curl_share_cleanup(share);
  }

  // An idle handle with its live connections, or a new one.
  EasyHandle take() {
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        // Takes the handle returned last, whose connections have been idle for the shortest time.
        EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }
  void give_back(EasyHandle handle) {
    // The handle is null after Lease::discard or a failed curl_easy_init, and then there is
    // nothing to keep. With 16 handles idle, the next one returned is closed by its unique_ptr.
    if (!handle) return;
    std::lock_guard guard(idle_mutex);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
  }
};

// Hands the handle back to the client when a send ends, however it ends.
class HttpClient::Lease {
 public:
  // Refers to the client's Shared, so a lease must end before the client does. The handle may be
  // null when curl could not create one; exchange checks for that.
  explicit Lease(Shared& shared) : shared_(shared), handle_(shared.take()) {}
  ~Lease() { shared_.give_back(std::move(handle_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return handle_.get(); }
  // Closes the handle instead of keeping it: after a failed transfer its state is not
  // trusted for the next one (a stall's speed record outlives curl_easy_reset).
  void discard() { handle_.reset(); }

 private:
  Shared& shared_;
  EasyHandle handle_;
};

HttpClient::HttpClient(std::string user_agent, HttpLimits limits)
    : user_agent_(std::move(user_agent)), limits_(limits), shared_(std::make_unique<Shared>()) {}

HttpClient::~HttpClient() = default;

// One client for the process, created on first use; C++ guarantees that concurrent first calls
// initialise it once.
HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

Result<Response> HttpClient::get(std::string url, Headers headers) const {
  auto request = Request::get(std::move(url));
  request.headers = std::move(headers);
  return send(request);
}

// Keeps just the words of a failure. A caller that must tell a timeout from a cancellation uses
// exchange.
Result<Response> HttpClient::send(const Request& request) const {
  auto reply = exchange(request);
  if (!reply) return fail(std::move(reply.error().words));
  return std::move(*reply);
}

// Runs the hops of one request until a reply is final or a failure ends the chain. A reply with an
// error status such as 404 is still a success here; require_success and send_to_service are the
// layers that judge it. An exception thrown by a request callback leaves this method as itself.
Exchange HttpClient::exchange(const Request& request) const {
  Lease handle(*shared_);
  if (!handle.get()) return failed(TransferError::Refused, "Could not start an HTTP request.");
  CURL* curl = handle.get();

  // Taken once for the chain: the request's timeout covers its hops together. The original URL is
  // kept for the origin check on later hops.
  const auto started = std::chrono::steady_clock::now();
  const auto original = parse_url(request.url);

  // What changes from hop to hop of a redirect chain.
  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  const RequestBody* body = request.body ? &*request.body : nullptr;
  int redirects = 0;

  for (;;) {
    // Drops the options of the previous hop or request, among them pointers to its buffers, but
    // keeps the handle's live connections and caches. Hence the full set of options is given again
    // on each pass.
    curl_easy_reset(curl);
    std::array<char, CURL_ERROR_SIZE> error_text{};
    Transfer transfer;
    transfer.request = &request;
    transfer.curl = curl;
    transfer.follow = request.follow_redirects;
    transfer.last_progress = std::chrono::steady_clock::now();

    if (request.timeout) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      const auto left = *request.timeout - spent;
      // With a timeout of 30000 ms and 12000 ms spent on earlier hops, this hop gets 18000 ms.
      // Nothing left must fail here, because curl reads a timeout of 0 as no limit.
      if (left <= std::chrono::milliseconds::zero()) {
        return failed(TransferError::TimedOut,
                      "The request to " + url + " timed out after " + std::to_string(request.timeout->count()) + " ms.");
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }

    const auto connect = request.connect_timeout.value_or(limits_.connect_timeout);
    // At least 1 ms, since 0 would select curl's own default connect timeout.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, connect.count())));
    const StallLimit stall = request.stall_limit.value_or(limits_.stall_limit);
    // Both stall values are raised to at least 1, because a 0 in either would switch curl's
    // low-speed check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::uint32_t>(1, stall.bytes_per_second)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, stall.window.count())));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(limits_.keep_alive_idle.count()));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(limits_.keep_alive_idle.count()));
    // The path goes out as written: a "." or ".." segment is the caller's to encode.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (shared_->share) curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
    // Keeps curl from using signals for timeouts, which is required when several threads send
    // requests.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, hop by hop
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Through a proxy tunnel, the proxy's own reply headers would otherwise reach on_header and
    // mix with the server's.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const std::string& agent = request.user_agent ? *request.user_agent : user_agent_;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.on_progress) {
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    }

    if (method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !body) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method != "POST") {
      // This changes just the verb; the body options below decide whether data goes out. A PUT
      // with a body is curl's POST sent under the name PUT. POST itself needs no override, as the
      // body options select it.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // A file body is opened again for every hop, so a repeated request sends it whole.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> body_file(nullptr, &std::fclose);
    if (body && body->file) {
      body_file.reset(std::fopen(body->file->c_str(), "rb"));
      if (!body_file) return failed(TransferError::Refused, std::strerror(errno));
      // The size is read from the open file rather than by path, so it belongs to the same file
      // that is about to be sent.
      struct stat info {};
      if (::fstat(fileno(body_file.get()), &info) != 0) return failed(TransferError::Refused, std::strerror(errno));
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // The plus sign turns the lambda into a plain function pointer, which is needed because
      // curl_easy_setopt takes variadic arguments. A return of 0 from fread tells curl that the
      // body has ended.
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buffer, std::size_t size, std::size_t count, void* file) {
        return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
      });
      curl_easy_setopt(curl, CURLOPT_READDATA, body_file.get());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    } else if (body || method == "POST") {
      static const char empty[] = "";
      // curl does not copy these bytes; they belong to the request, which outlives the loop. The
      // size is given explicitly, so a body may contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->bytes.data() : empty);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->bytes.size() : 0));
    }

    // Compared with the first URL, not the previous hop: in a chain from a to b and back to a, the
    // sensitive headers go out on the first and third hop but not on the second.
    const bool first_origin = redirects == 0 || same_origin(parse_url(url), original);
    Slist header_list;
    for (const auto& field : request.headers) {
      if (!first_origin && is_sensitive_header(field.name)) continue;
      append_header(header_list, field.name, field.value);
    }
    // Credentials are kept apart from the headers and tested against their own base URL on each
    // hop, so a redirect elsewhere is followed without them.
    if (!request.credentials.empty() && may_attach_credentials(url, request.credential_base_url)) {
      for (const auto& field : request.credentials) append_header(header_list, field.name, field.value);
    }
    if (body && !body->content_type.empty() && !request.headers.contains("Content-Type")) {
      append_header(header_list, "Content-Type", body->content_type);
    } else if (!request.headers.contains("Content-Type")) {
      // curl would name a form type for a body given without a type, and for the empty body
      // of a POST; a type comes only from the body or the headers.
      append_line(header_list, "Content-Type:");
    }
    // curl waits for "100 Continue" before large bodies; the services we speak to never send it.
    if (!request.headers.contains("Expect")) append_line(header_list, "Expect:");
    // curl keeps the pointer without copying, so header_list must live until curl_easy_perform
    // returns.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

    const CURLcode code = curl_easy_perform(curl);
    // The Transfer's own verdict comes before curl's code: when a callback stops the transfer,
    // curl reports a mere write or callback error, which would hide the cause.
    if (transfer.error) std::rethrow_exception(transfer.error);
    if (transfer.cancelled) return failed(TransferError::Cancelled, std::string(kTransferCancelled));
    if (transfer.too_large) {
      // Names the host if there is one, else the full URL. The shift turns bytes into MiB,
      // rounding down: 5242880 becomes 5.
      const auto parts = parse_url(url);
      return failed(TransferError::TooLarge, "The reply from " + (parts && !parts->host.empty() ? parts->host : url) + " is larger than " +
                  std::to_string(request.max_body_bytes >> 20) + " MiB; it was not read.");
    }
    if (code != CURLE_OK) {
      handle.discard();
      // The error buffer holds the more specific text when curl filled it; the general text for
      // the code stands in otherwise.
      std::string words = error_text[0] ? std::string(trim_http_space(error_text.data())) : curl_easy_strerror(code);
      return failed(code == CURLE_OPERATION_TIMEDOUT ? TransferError::TimedOut : TransferError::Unreachable,
                    std::move(words));
    }

    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.final_url = effective ? effective : url;

    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // Without a Location, or with following turned off, a 3xx reply goes back to the caller with
    // its body, which start_body did not discard in that case.
    if (!request.follow_redirects || !is_redirect_status(transfer.response.status) || !location) {
      return std::move(transfer.response);
    }

    // Counts before comparing: with max_redirects 5 the fifth redirect is followed and the sixth
    // refused; with 0 the first is refused.
    if (++redirects > request.max_redirects) {
      return failed(TransferError::Refused, "Too many redirects (more than " + std::to_string(request.max_redirects) + ") from " + request.url + ".");
    }
    std::string next(location);
    auto target = parse_url(next);
    // The security test looks at this hop and its target, so each step of a chain has to pass on
    // its own.
    if (!target || (target->scheme != "http" && target->scheme != "https") ||
        (request.secure_redirects_only && !is_secure_redirect(url, next))) {
      return failed(TransferError::Refused, "Refused a redirect from " + url + " to " + next + ".");
    }
    // As browsers do: 303 asks for a GET; 301 and 302 turn a POST into a GET; 307 and 308
    // repeat the request as it was.
    const long status = transfer.response.status;
    // A HEAD stays a HEAD on 303. A PUT answered by 301 or 302 is repeated as a PUT with its body,
    // since just POST is turned into a GET there.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body = nullptr;
    }
    // Replaced last, as the messages and checks above still need the address of the hop that
    // redirected.
    url = std::move(next);
  }
}

// ------------------------------------------------------------------------- status and errors

std::string describe_status(const Response& response) {
  // Gives "HTTP 404 Not Found", or "HTTP 404" when the reply carried no reason, as is usual over
  // HTTP/2.
  std::string words = "HTTP " + std::to_string(response.status);
  if (!response.reason.empty()) words += " " + response.reason;
  return words;
}

// Passes a transport failure through unchanged and turns a reply that is not ok into a failure;
// its headers and body are then lost to the caller.
Result<Response> require_success(Result<Response> result) {
  if (!result || result->ok()) return result;
  return fail("The server answered " + describe_status(*result) + ".");
}

// ------------------------------------------------------------------ web-service failures

namespace {

std::string subject(std::string_view service) {
  std::string text(service);
  // Raises an ASCII first letter so the name can open a sentence: "the service" becomes "The
  // service". Other first characters, including multi-byte ones, stay as they are.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The service's own reason in an error answer's JSON body: its `error` text, else its
// `message` text; one line, at most a sentence's length.
std::optional<std::string> service_reason(const Response& response) {
  auto parsed = json::parse(response.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  for (const char* key : {"error", "message"}) {
    auto found = parsed->find(key);
    // A key that is missing or not text is passed over, so an object under "error" still lets
    // "message" speak. The same happens for text that is blank after trimming.
    if (found == parsed->end() || !found->is_string()) continue;
    std::string text(trim_http_space(found->get_ref<const std::string&>()));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    constexpr std::size_t kMostChars = 240;
    if (text.size() > kMostChars) {
      // The limit counts bytes. The cut moves back while it would land inside a UTF-8 character:
      // if a three-byte character begins at byte 239, position 240 is a continuation byte, so 239
      // bytes are kept and "..." follows.
      std::size_t cut = kMostChars;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text = text.substr(0, cut) + "...";
    }
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

}  // namespace

std::string service_unreachable(std::string_view service) {
  return subject(service) + " could not be reached. Check your internet connection and try again.";
}

std::string service_timed_out(std::string_view service) { return subject(service) + " did not answer in time. Try again."; }

std::string service_error_answer(std::string_view service, const Response& response) {
  std::string sentence = subject(service) + " answered with an error (HTTP " + std::to_string(response.status) + ")";
  auto reason = service_reason(response);
  if (!reason) return sentence + ".";
  sentence += ": " + *reason;
  // A reason that ends its own sentence gets no second full stop; this also holds for the dots of
  // a shortened one.
  const char last = sentence.back();
  if (last != '.' && last != '!' && last != '?') sentence += '.';
  return sentence;
}

std::string service_unreadable(std::string_view service) {
  return subject(service) + " sent an answer that could not be read.";
}

// Chooses the sentence by kind and drops the technical words, except for a cancellation, whose
// words pass through. An oversized reply counts as unreadable, because the service did answer.
std::string service_transfer_failure(std::string_view service, const HttpFailure& failure) {
  switch (failure.kind) {
    case TransferError::TimedOut:
      return service_timed_out(service);
    case TransferError::TooLarge:
      return service_unreadable(service);
    case TransferError::Cancelled:
      return failure.words;
    case TransferError::Unreachable:
    case TransferError::Refused:
      break;
  }
  return service_unreachable(service);
}

// Both a failed exchange and an answer that is not ok become a finished sentence, so callers can
// show the error as it is.
Result<Response> send_to_service(const HttpClient& http, const Request& request, std::string_view service) {
  auto reply = http.exchange(request);
  if (!reply) return fail(service_transfer_failure(service, reply.error()));
  if (!reply->ok()) return fail(service_error_answer(service, *reply));
  return std::move(*reply);
}

Result<Json> service_json(std::string_view service, const Response& response) {
  auto parsed = json::parse(response.body);
  if (!parsed) return fail(service_unreadable(service));
  return std::move(*parsed);
}

// Sends, then parses; a failure of the send keeps its own sentence and is not reworded as an
// unreadable answer.
Result<Json> read_service_json(const HttpClient& http, const Request& request, std::string_view service) {
  auto reply = send_to_service(http, request, service);
  if (!reply) return fail(std::move(reply.error()));
  return service_json(service, *reply);
}

// ------------------------------------------------------------------------------- credentials

bool is_loopback_host(std::string_view host) {
  // Judges the text alone and looks up no name, so a name that merely resolves to this machine
  // does not count, apart from localhost.
  std::string name = ascii_lower(host);
  if (name == "localhost" || name == "localhost.") return true;
  // Brackets, as parse_url leaves them on an IPv6 host, admit just an IPv6 address; what is inside
  // them is not tried as IPv4.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  // In host byte order the first octet is the top byte, so the whole 127 block counts as loopback,
  // not one address of it.
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// An https target passes from any readable source. A plain http target passes just when the source
// is not https and the target is this machine, so https to http on loopback is refused too.
bool is_secure_redirect(std::string_view from, std::string_view to) {
  auto source = parse_url(from);
  auto target = parse_url(to);
  if (!source || !target || target->host.empty()) return false;
  if (target->scheme == "https") return true;
  return source->scheme != "https" && target->scheme == "http" && is_loopback_host(target->host);
}

// Host and port must equal those of the configured base, and a base that does not parse allows
// nothing. Default ports are filled in, so with a base on https and no port written, a plain http
// target of the same host has 80 against 443 and fails.
bool may_attach_credentials(std::string_view url, std::string_view configured_base_url) {
  auto target = parse_url(url);
  auto configured = parse_url(configured_base_url);
  if (!target || !configured) return false;
  if (target->host.empty() || target->host != configured->host || target->port != configured->port) return false;
  if (target->scheme == "https") return true;
  return target->scheme == "http" && is_loopback_host(target->host);
}

// ------------------------------------------------------------------------------------- URLs

Status check_web_service_address(std::string_view address) {
  const std::string_view text = trim(address);
  // A blank address passes: the rule applies to an address that was actually entered.
  if (text.empty()) return {};
  // Written out as a URL: without "//" a parser may read the rest as a host, or as a path.
  const std::string lowered = ascii_lower(text.substr(0, 8));
  if (!lowered.starts_with("https://") && !lowered.starts_with("http://")) {
    return fail(std::string(kWebServiceAddressRule));
  }
  auto parts = parse_url(text);
  if (!parts || parts->host.empty()) return fail(std::string(kWebServiceAddressRule));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return {};
  return fail(std::string(kWebServiceAddressRule));
}

std::string server_base_url(const std::optional<std::string>& market_server_url, std::string_view built_in) {
  // Unicode white space: a setting pasted from a page may end in a no-break space.
  std::string_view chosen = market_server_url ? trim(*market_server_url) : std::string_view{};
  while (!chosen.empty() && chosen.back() == '/') chosen.remove_suffix(1);
  // The trailing slashes are gone by now, so the default origin is recognised with or without one.
  // It and a blank setting both lead to the built-in address.
  if (chosen.empty() || chosen == kDefaultServerOrigin) chosen = built_in;
  return std::string(chosen);
}

// Needs a scheme in the text, as curl is not told to guess one. Scheme and host come back lowered
// so that callers can compare them directly; path, query and fragment keep their percent-encoding.
Result<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return fail("Could not read a URL.");
  const std::string text(url);
  // Spaces are allowed as a browser allows them (kept as written).
  if (auto code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE); code != CURLUE_OK) {
    return fail("\"" + text + "\" is not a valid URL (" + curl_url_strerror(code) + ").");
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* value = nullptr;
    // A part the URL does not have is an error to curl and becomes empty text here. The string
    // curl returns is its own allocation, hence the copy and curl_free.
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
  };
  UrlParts parts;
  parts.scheme = ascii_lower(part(CURLUPART_SCHEME, 0));
  parts.host = ascii_lower(part(CURLUPART_HOST, 0));
  // The flag makes curl name the scheme's port when the URL has none, for example 443 for https.
  // The port is 0 if curl offers none.
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  parts.path = part(CURLUPART_PATH, 0);
  parts.query = part(CURLUPART_QUERY, 0);
  parts.fragment = part(CURLUPART_FRAGMENT, 0);
  return parts;
}

namespace {

// The characters a form leaves as they are. This differs from url_encode, which keeps "~" and
// escapes "*".
bool form_keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

std::string form_decode_component(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // The plus test looks at the raw text, so an escaped plus survives: "a%2Bb+c" becomes "a+b
      // c", where 2B is 2 * 16 + 11 = 43. A percent sign without two hex digits after it, as in
      // "100%", stays as written.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned bytes keep the shift and mask in the range 0 to 15 for non-ASCII text too: the two
  // UTF-8 bytes of "é" become "%C3%A9".
  for (unsigned char c : text) {
    if (form_keeps(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// Keeps the order and any duplicate keys of the pairs; form_decode reads the result back. An empty
// value still gets its equals sign.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(key);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> UrlParts::query_pairs() const { return form_decode(query); }

std::string url_encode(std::string_view component) {
  // A length of 0 would make curl measure the data with strlen, and a view need not end in a zero
  // byte.
  if (component.empty()) return {};
  char* escaped = curl_easy_escape(nullptr, component.data(), static_cast<int>(component.size()));
  if (!escaped) return {};
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

std::string url_path_segment(std::string_view segment) {
  // Dots need no escaping to curl, but as a whole segment they mean "here" and "up" in a path, so
  // they are spelled out. In other segments url_encode turns a slash into "%2F", which keeps the
  // text one segment.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  return url_encode(segment);
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      // Just the first equals sign splits, so "a=b=c" gives the value "b=c". A key without one
      // gets an empty value, and empty pieces between ampersands are skipped.
      auto eq = pair.find('=');
      std::string_view key = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
      pairs.emplace_back(form_decode_component(key), form_decode_component(value));
    }
    // Must leave before the next line: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string url_decode(std::string_view component) {
  if (component.empty()) return {};
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, component.data(), static_cast<int>(component.size()), &length);
  if (!decoded) return {};
  // Built with the length from curl, because "%00" decodes to a zero byte in the middle of the
  // text. Unlike form_decode_component, this leaves a plus as a plus.
  std::string out(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return out;
}

// Like form_query but with url_encode, so a space becomes "%20" instead of a plus.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += url_encode(key);
    out += '=';
    out += url_encode(value);
  }
  return out;
}

std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return url;
  const auto mark = url.find('?');
  if (mark == std::string::npos) {
    // Adding k=v turns "/a" into "/a?k=v" and "/a?b=1" into "/a?b=1&k=v"; a text already ending in
    // "?" or "&" gets no second separator.
    url += '?';
  } else if (url.back() != '?' && url.back() != '&') {
    url += '&';
  }
  return url + query_string(pairs);
}

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(base);
  // With the slashes stripped on both sides, "a/" and "/b" join to "a/b". An empty path gives the
  // base without its trailing slash, and a path that opens with a query or fragment is attached
  // directly.
  if (path.empty()) return out;
  if (path.front() != '?' && path.front() != '#') out += '/';
  out += path;
  return out;
}

}  // namespace corvanthe
