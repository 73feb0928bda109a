/*
 * Signs in to Battle.net through the browser. Starting opens a loopback port, stores a record
 * under a random state and spawns a listener thread, which exchanges the code from the browser's
 * redirect for a session and marks the record; polling reads that record. One locked slot holds at
 * most one sign-in, and a listener changes the record only while it carries the listener's own
 * state, so a replaced sign-in leaves its successor alone. A callback can also arrive through
 * complete_bnet_login_callback, which on success empties the slot and stops the listener. Network
 * calls run without the slot's lock.
 */
#include "account/bnet_login.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "account/sign_in_page.hpp"
#include "account/stop_signal.hpp"
#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace {

using LoginSlot = Guarded<std::optional<PendingBnetLogin>>;

// Goes into each new state, so two drawn in the same nanosecond still hash different input.
std::atomic<std::uint64_t> sign_in_counter{1};

// Writes the lowest `bytes` bytes, least significant first: 0x1234 in 4 bytes becomes 34 12 00 00.
template <class T>
void append_le(std::string& out, T value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xff)));
    value >>= 8;
  }
}

// Must be called before anything else can change errno.
std::string errno_text() { return std::strerror(errno); }

// A record that a callback carrying `given` may complete: it has that state and has not
// expired, by its status or by the clock.
bool record_accepts(const std::optional<PendingBnetLogin>& record, std::string_view given) {
  if (!record || !same_secret(record->state, given)) return false;
  if (record->status == "expired") return false;
  // The second of expiry itself still counts as valid; poll_bnet_oauth_login draws the same line
  // with its `expires_at < now`.
  return record->expires_at >= unix_now();
}

// Changes the record only while it still belongs to the sign-in with `token`.
void update_own_record(LoginSlot& slot, std::string_view token, const std::function<void(PendingBnetLogin&)>& change) {
  // The change runs under the slot's lock, so it should only set fields. Page writes and network
  // calls belong outside it.
  auto record = slot.lock();
  if (*record && same_secret((*record)->state, token)) change(**record);
}

enum class Wait { Ready, Stopped, TimedOut, Failed };

// Waits until `fd` is readable, the stop signal fires or `deadline` passes on `clock`. The
// wait is cut into short slices so a clock moved by hand is noticed soon.
Wait wait_readable(int fd, const StopReceiver& stop, const Clock& clock, Clock::TimePoint deadline) {
  for (;;) {
    const auto left = deadline - clock.now();
    if (left <= Clock::Duration::zero()) return Wait::TimedOut;
    const auto slice = std::min<Clock::Duration>(left, std::chrono::milliseconds(100));
    // At least 1 ms: a remainder of 0.4 ms would be cut to 0, and poll would return at once, over
    // and over, until the deadline.
    const int millis = static_cast<int>(std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
    pollfd entries[2] = {{stop.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = ::poll(entries, 2, millis);
    if (ready < 0) {
      // The time left is worked out anew at the top of the loop, so interruptions do not lengthen
      // the wait.
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    // Tested first, so a stop wins when both descriptors report in the same poll.
    if (entries[0].revents != 0) return Wait::Stopped;
    if (entries[1].revents & (POLLERR | POLLNVAL)) return Wait::Failed;
    // A hang-up counts as ready too; the read that follows then sees the end of the stream.
    if (entries[1].revents != 0) return Wait::Ready;
  }
}

// A value is empty both when the query lacks its key and when it was blank.
struct CallbackValues {
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> code;
};

std::optional<CallbackValues> read_callback_query(std::string_view path) {
  // A request line carries only a path, so a scheme and host are put in front for parse_url;
  // nothing is sent to that address.
  auto url = parse_url("http://127.0.0.1" + std::string(path));
  if (!url) return std::nullopt;
  CallbackValues values;
  for (auto& [key, value] : form_decode(url->query)) {
    std::optional<std::string>* slot = key == "state" ? &values.state
                                       : key == "error" ? &values.error
                                       : key == "code"  ? &values.code
                                                        : nullptr;
    if (!slot) continue;
    std::string kept = trimmed(value);
    // A blank value does not erase an earlier one: "code=a&code=" keeps "a", while "code=a&code=b"
    // ends with "b".
    if (!kept.empty()) *slot = std::move(kept);
  }
  return values;
}

// The request line's target: the second piece of the first line, "/" when there is none.
std::string request_path(std::string_view bytes) {
  // The bytes may not be valid UTF-8. The pieces below are views into this string, so the chosen
  // one is copied on return.
  const std::string text = lossy_utf8(bytes);
  std::string_view line(text);
  if (auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    std::size_t start = at;
    while (at < line.size() && !blank(line[at])) ++at;
    if (at > start) pieces.push_back(line.substr(start, at - start));
  }
  // "GET /auth/callback?code=x HTTP/1.1" splits into three pieces, and the second is the target.
  return pieces.size() >= 2 ? std::string(pieces[1]) : std::string("/");
}

// What the thread needs after the starting call has returned. The socket belongs to it and closes
// with it, and the client and slot are shared, but `app` and `clock` are plain pointers that must
// outlive the thread.
struct Listener {
  UniqueFd socket;
  std::string token;
  StopReceiver stop;
  AppHandle* app;
  std::shared_ptr<HttpClient> http;
  Store store;
  std::shared_ptr<LoginSlot> login;
  Clock* clock;
  Clock::TimePoint deadline;  // fixed when the listener is made; it never moves
};

// Listen goes back to waiting for another connection; End finishes the listener thread.
enum class Next { Listen, End };

Next handle_callback(Listener& self, int connection, std::string_view path) {
  auto values = read_callback_query(path);
  if (!values) return Next::Listen;

  bool accepted = false;
  // The callback must carry this listener's own state, and the slot must still hold an unexpired
  // record for it. The lock is released after this check, before the exchange.
  if (values->state && same_secret(*values->state, self.token)) {
    accepted = record_accepts(*self.login->lock(), self.token);
  }
  // A mismatch does not end the sign-in: an old browser tab may have called, and the right
  // callback can still come.
  if (!accepted) {
    write_sign_in_page(connection, render_sign_in_page(false, "State Mismatch",
                                                       "This Battle.net sign-in callback did not match the active "
                                                       "Corvanthe session. Please start sign-in again from Corvanthe."));
    return Next::Listen;
  }
  // Looked at before the code, so a callback with both counts as an error and no exchange is
  // tried.
  if (values->error) {
    write_sign_in_page(connection, render_sign_in_page(false, "Battle.net Sign-In Cancelled", *values->error));
    update_own_record(*self.login, self.token, [&](PendingBnetLogin& record) {
      record.status = "error";
      record.error = *values->error;
    });
    return Next::End;
  }
  if (!values->code) return Next::Listen;

  // Stores the session before the record turns "complete", so a poll that sees "complete" can read
  // the session from the store.
  auto status = exchange_bnet_login_code(*self.http, self.store, *values->code);
  if (!status) {
    write_sign_in_page(connection, render_sign_in_page(false, "Sign-In Failed", status.error()));
    update_own_record(*self.login, self.token, [&](PendingBnetLogin& record) {
      record.status = "error";
      record.error = status.error();
    });
    return Next::End;
  }
  const std::string name = status->user ? status->user->battletag : std::string("Battle.net Account");
  write_sign_in_page(connection,
                     render_sign_in_page(true, "Signed in as " + name,
                                         "Corvanthe is now linked to your Battle.net account. You can close this "
                                         "browser tab."));
  // Marked before the window and the event, so a poll prompted by either finds the sign-in
  // finished.
  update_own_record(*self.login, self.token, [](PendingBnetLogin& record) {
    record.status = "complete";
    record.error.reset();
  });
  self.app->show_main_window();
  self.app->emit("corvanthe-auth-updated", json::to_value(*status));
  return Next::End;
}

// Serves one accepted connection: one read of at most 8192 bytes within 4 s.
Next serve(Listener& self, int connection) {
  // A connection that sends nothing, such as one a browser opens in advance, holds the listener
  // only for the read timeout.
  switch (wait_readable(connection, self.stop, *self.clock, self.clock->now() + kListenerReadTimeout)) {
    case Wait::Ready: break;
    case Wait::Stopped: return Next::End;
    case Wait::TimedOut:
    case Wait::Failed: return Next::Listen;
  }
  std::string buffer(kListenerReadLimit, '\0');
  ssize_t got;
  do {
    // The accepted socket is a blocking one, since accept4 gets no SOCK_NONBLOCK. This flag keeps
    // the thread from hanging here, beyond the reach of the stop signal, if the data is no longer
    // there.
    got = ::recv(connection, buffer.data(), buffer.size(), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Next::Listen;
  buffer.resize(static_cast<std::size_t>(got));

  // Only the first line of what arrived is used; headers and a body are ignored.
  const std::string path = request_path(buffer);
  if (path.size() >= 12 && path.starts_with("/favicon.ico")) {
    write_all_ignoring_errors(connection, kFaviconResponse);
    return Next::Listen;
  }
  // Compared as a prefix because the query follows the path in the same piece.
  if (path.size() >= 14 && path.starts_with("/auth/callback")) return handle_callback(self, connection, path);
  write_all_ignoring_errors(connection, kNotFoundResponse);
  return Next::Listen;
}

void run_bnet_callback_listener(Listener self) {
  for (;;) {
    // The same fixed deadline is used each round, so stray connections cannot prolong the
    // listener's life.
    const Wait waited = wait_readable(self.socket.get(), self.stop, *self.clock, self.deadline);
    // The record is left alone here: whoever sends the stop replaces or removes it under the lock.
    if (waited == Wait::Stopped) return;
    int accepted = -1;
    if (waited == Wait::Ready) {
      accepted = ::accept4(self.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
      // With these errors only one connection or call was lost and the listening socket still
      // works. With other errors, a failed wait or a time-out, `accepted` stays negative and the
      // sign-in expires below.
      if (accepted < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)) {
        continue;
      }
    }
    if (accepted < 0) {
      update_own_record(*self.login, self.token, [](PendingBnetLogin& record) {
        // A result already recorded, such as an error, is not overwritten by the time-out.
        if (record.status != "pending") return;
        record.status = "expired";
        record.error = std::string(kListenerTimedOut);
      });
      return;
    }
    // Closes the connection at the end of each round, also when the listener ends.
    UniqueFd connection(accepted);
    if (serve(self, connection.get()) == Next::End) return;
  }
}

}  // namespace

// For equal lengths the time taken does not show where the texts differ. Two empty texts are equal
// and are settled before CRYPTO_memcmp, since empty views may hold null pointers.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> new_bnet_login_state() {
  unsigned char random[24];
  // Without random bytes the state would rest on the time, process id and counter, which can be
  // guessed, so the sign-in fails instead.
  if (RAND_bytes(random, sizeof random) != 1) {
    return fail("Could not draw a random Battle.net sign-in state; sign-in is not started.");
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 counts as 0.
  const unsigned __int128 t = nanos > 0 ? static_cast<unsigned __int128>(nanos) : 0;
  std::string message;
  append_le(message, t, 16);
  append_le(message, static_cast<std::uint32_t>(::getpid()), 4);
  append_le(message, sign_in_counter.fetch_add(1), 8);
  message.append(reinterpret_cast<const char*>(random), sizeof random);
  OPENSSL_cleanse(random, sizeof random);
  // The hash covers 16 + 4 + 8 + 24 = 52 bytes. Its first 48 hex digits stand for 24 bytes, or 192
  // bits.
  return sha256_hex(message).substr(0, 48);
}

Result<BnetLoginStart> start_bnet_oauth_login(const Store& store, const std::shared_ptr<HttpClient>& http,
                                              const std::shared_ptr<PendingBnetLoginSlot>& login, AppHandle& app,
                                              Runtime& runtime) {
  // Non-blocking, so accept4 returns EAGAIN when a reported connection has gone, instead of
  // holding the thread past a stop or its deadline.
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return fail("Failed binding local OAuth callback listener: " + errno_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system choose a free port, which getsockname reads back below for the callback
  // address.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Listening begins before the sign-in address is handed out, so a browser that connects before
  // the thread runs waits in the queue.
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 16) != 0) {
    return fail("Failed binding local OAuth callback listener: " + errno_text());
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail("Failed reading local callback port: " + errno_text());
  }
  const std::string callback_url = "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/auth/callback";

  auto token = new_bnet_login_state();
  if (!token) return fail(std::move(token.error()));
  const std::string server = server_base_url(store);
  const std::string authorize_url = server + "/auth/login?app_callback=" + percent_encode_query_value(callback_url) +
                                    "&state=" + percent_encode_query_value(*token);
  // The last step here that returns a failure. The slot is untouched until now, so a failed start
  // leaves an earlier sign-in running.
  auto channel = make_stop_channel();
  if (!channel) return fail(std::move(channel.error()));

  PendingBnetLogin record;
  record.stop = std::move(channel->sender);
  record.state = *token;
  record.expires_at = unix_now() + kBnetLoginLifeSeconds;
  {
    // The old listener is stopped and its record replaced under one lock, so a poll never finds
    // the slot empty in between.
    auto slot = login->lock();
    if (*slot) (*slot)->stop.send();
    *slot = std::move(record);
  }

  // The listener owns its socket and is handed on by moving, so the lambda holds it through a
  // shared pointer and the thread moves it out.
  auto listener = std::make_shared<Listener>(Listener{std::move(socket), *token, std::move(channel->receiver), &app,
                                                      http, store, login, &runtime.clock(),
                                                      runtime.clock().now() + kListenerLife});
  // A thread of its own: the listener waits up to its life for the browser, and must hold
  // no worker of the task pool meanwhile.
  runtime.spawn_thread("sign-in", [listener] { run_bnet_callback_listener(std::move(*listener)); });
  // The state doubles as the token that poll_bnet_oauth_login expects.
  return BnetLoginStart{authorize_url, *token, callback_url, kBnetLoginLifeSeconds};
}

BnetLoginPollResult poll_bnet_oauth_login(const Store& store, const HttpClient& http, PendingBnetLoginSlot& login,
                                          std::string_view poll_token) {
  const std::uint64_t now = unix_now();
  const std::string token = trimmed(poll_token);
  // Taken out under the lock so that fetch_auth_status, which goes to the network, can run after
  // it is released.
  std::optional<std::pair<std::string, std::optional<std::string>>> copy;
  {
    auto slot = login.lock();
    if (*slot && same_secret((*slot)->state, token)) {
      auto& record = **slot;
      // Only a pending sign-in can expire here; "complete" and "error" keep their result however
      // late the poll comes. The record stays in the slot, so a repeated poll gets the same
      // answer.
      if (record.status == "pending" && record.expires_at < now) {
        record.status = "expired";
        record.error = std::string(kSessionExpired);
      }
      copy.emplace(record.status, record.error);
    }
  }
  if (copy) {
    if (copy->first == "complete") return {"complete", fetch_auth_status(http, store, false), std::nullopt};
    return {copy->first, std::nullopt, copy->second};
  }
  // No record has this token: it was cancelled, replaced, or finished by
  // complete_bnet_login_callback, which empties the slot. A stored session therefore counts as
  // complete.
  auto status = fetch_auth_status(http, store, false);
  if (status.logged_in) return {"complete", std::move(status), std::nullopt};
  return {"expired", std::nullopt, std::string(kSessionExpired)};
}

void cancel_pending_bnet_login(PendingBnetLoginSlot& login) {
  std::optional<PendingBnetLogin> taken;
  {
    auto slot = login.lock();
    taken = std::move(*slot);
    // Needed because an optional that was moved from still holds a value; without the reset the
    // slot would not read as empty.
    slot->reset();
  }
  // Nothing is pending when the slot was empty, and the call then does nothing.
  if (taken) taken->stop.send();
}

Result<CorvantheAuthStatus> complete_bnet_login_callback(const Store& store, const HttpClient& http,
                                                         PendingBnetLoginSlot& login,
                                                         const std::optional<std::string>& code,
                                                         const std::optional<std::string>& given_state,
                                                         const std::optional<std::string>& error) {
  auto given = [](const std::optional<std::string>& value) -> std::optional<std::string> {
    // Blank values count as absent, as in read_callback_query.
    if (!value || is_blank(*value)) return std::nullopt;
    return trimmed(*value);
  };
  const auto state_value = given(given_state);
  const auto code_value = given(code);
  const auto error_value = given(error);

  if (!state_value) return fail(std::string(kStateMismatch));
  {
    auto slot = login.lock();
    // The check and the error written below share one lock, so the error cannot land on a sign-in
    // started in between.
    if (!record_accepts(*slot, *state_value)) return fail(std::string(kStateMismatch));
    if (error_value) {
      (*slot)->status = "error";
      (*slot)->error = *error_value;
      return fail(*error_value);
    }
  }
  // Checked after the state, so a callback with a foreign state learns only of the mismatch.
  if (!code_value) return fail("Missing Battle.net callback code.");
  // A failed exchange leaves the sign-in pending: the user can still finish it in the
  // browser, where the loopback listener takes the code.
  auto status = exchange_bnet_login_code(http, store, *code_value);
  if (!status) return fail(std::move(status.error()));
  std::optional<PendingBnetLogin> taken;
  {
    auto slot = login.lock();
    // The slot was unlocked during the exchange, so another sign-in may have taken it; its state
    // differs, and it is left running.
    if (*slot && same_secret((*slot)->state, *state_value)) {
      taken = std::move(*slot);
      slot->reset();
    }
  }
  // Ends the listener, which has nothing left to wait for.
  if (taken) taken->stop.send();
  return status;
}

// Passes the link's parameters on; the checks of state, error and code all happen in
// complete_bnet_login_callback.
Result<Json> complete_sign_in_link(const Store& store, const std::shared_ptr<HttpClient>& http,
                                   PendingBnetLoginSlot& login, const AuthCallbackParams& params) {
  auto status = complete_bnet_login_callback(store, *http, login, params.code, params.state, params.error);
  if (!status) return fail(std::move(status.error()));
  return json::to_value(*status);
}

}  // namespace corvanthe
