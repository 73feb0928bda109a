#pragma once
// Battle.net sign-in: the start that binds a one-shot callback listener on 127.0.0.1, the
// listener itself, the poll and cancel of the pending sign-in, and the completion of a
// sign-in that comes back as a deep link instead.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account.hpp"
#include "account/pending_login.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"

namespace corvanthe {

// What a sign-in callback link carries; exists only when `code` or `error` is present.
// `error_description` fills the `error` slot as well: of the two keys, the last one wins.
struct AuthCallbackParams {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;

  bool operator==(const AuthCallbackParams&) const = default;
};


class AppHandle;
class Runtime;
struct AuthCallbackParams;

inline constexpr std::uint64_t kBnetLoginLifeSeconds = 600;
inline constexpr std::chrono::seconds kListenerLife{600};
inline constexpr std::chrono::seconds kListenerReadTimeout{4};
inline constexpr std::size_t kListenerReadLimit = 8192;

inline constexpr std::string_view kStateMismatch = "Battle.net sign-in state did not match active session.";
inline constexpr std::string_view kSessionExpired = "Battle.net sign-in session expired.";
inline constexpr std::string_view kListenerTimedOut = "Battle.net sign-in timed out.";

struct BnetLoginStart {
  std::string authorize_url;
  std::string poll_token;
  std::string callback_url;
  std::uint64_t expires_in = kBnetLoginLifeSeconds;

  static constexpr std::string_view record_name = "BnetLoginStart";
  static constexpr auto record_fields() {
    using namespace json;
    using S = BnetLoginStart;
    return std::make_tuple(required<&S::authorize_url>("authorizeUrl"), required<&S::poll_token>("pollToken"),
                           required<&S::callback_url>("callbackUrl"), required<&S::expires_in>("expiresIn"));
  }
};

struct BnetLoginPollResult {
  std::string status;
  std::optional<CorvantheAuthStatus> auth;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "BnetLoginPollResult";
  static constexpr auto record_fields() {
    using namespace json;
    using S = BnetLoginPollResult;
    return std::make_tuple(required<&S::status>("status"), optional<&S::auth>("auth"), optional<&S::error>("error"));
  }
};

// 48 lower-case hex digits from the system's random source (mixed with the time, the
// process id and a counter). Fails when no random bytes can be had.
Result<std::string> new_bnet_login_state();

// Compares two secrets without an early exit on the first differing byte.
bool same_secret(std::string_view a, std::string_view b);

// Binds the listener, records the pending sign-in (stopping an earlier one) and spawns the
// listener task on the runtime; its deadline reads the runtime's clock.
Result<BnetLoginStart> start_bnet_oauth_login(const Store& store, const std::shared_ptr<HttpClient>& http,
                                              const std::shared_ptr<PendingBnetLoginSlot>& login, AppHandle& app,
                                              Runtime& runtime);

BnetLoginPollResult poll_bnet_oauth_login(const Store& store, const HttpClient& http, PendingBnetLoginSlot& login,
                                          std::string_view poll_token);

// Removes the pending sign-in, if any, and stops its listener.
void cancel_pending_bnet_login(PendingBnetLoginSlot& login);

// Completes the pending sign-in from a deep link's values (each trimmed and non-empty, or
// absent).
Result<CorvantheAuthStatus> complete_bnet_login_callback(const Store& store, const HttpClient& http,
                                                         PendingBnetLoginSlot& login,
                                                         const std::optional<std::string>& code,
                                                         const std::optional<std::string>& given_state,
                                                         const std::optional<std::string>& error);

// `complete_bnet_login_callback` in the shape of the deep-link code's `AuthCompletion`.
Result<Json> complete_sign_in_link(const Store& store, const std::shared_ptr<HttpClient>& http,
                                   PendingBnetLoginSlot& login, const AuthCallbackParams& params);

}  // namespace corvanthe
