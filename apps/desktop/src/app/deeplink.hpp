#pragma once
// Links that reach the program from the desktop: add-on install links in the `curseforge`
// and `corvanthe` schemes, Battle.net sign-in callbacks and guide links in `corvanthe`.
// Every parser here is a pure function of its text and never reports an error: a text that
// is no URL, or has the wrong scheme, host or keys, gives nothing.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/bnet_login.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "records/record.hpp"

namespace corvanthe {

class CommandTable;
struct AppState;

// The schemes registered with the desktop, in registration order.
inline constexpr std::array<std::string_view, 2> kDeepLinkSchemes = {"curseforge", "corvanthe"};

// Payload of "deep-link-install" and the answer of "parse_deeplink_url".
struct DeepLinkInstall {
  std::string addon_id;                // ASCII digits, never empty
  std::optional<std::string> file_id;  // ASCII digits, or absent (written as null)

  bool operator==(const DeepLinkInstall&) const = default;

  static constexpr std::string_view record_name = "DeepLinkInstall";
  static constexpr auto record_fields() {
    using namespace json;
    using S = DeepLinkInstall;
    return std::make_tuple(required<&S::addon_id>("addonId"), optional<&S::file_id>("fileId"));
  }
};

struct GuideLink {
  std::string pack_id;
  std::optional<std::string> flavor;

  bool operator==(const GuideLink&) const = default;
};

// The parts of a URL that the link readers look at. Hosts keep their letter case; the
// scheme is lower-cased.
struct LinkUrl {
  std::string scheme;
  std::optional<std::string> host;
  std::string path;
  std::optional<std::string> query;
};

// Splits a URL the way a browser reads one with a non-special scheme. Nothing for a text
// without a valid scheme or with a character that no host may hold.
std::optional<LinkUrl> parse_link_url(std::string_view text);


bool all_ascii_digits(std::string_view text);

std::optional<DeepLinkInstall> parse_deeplink(std::string_view text);
std::optional<AuthCallbackParams> parse_auth_callback_url(std::string_view text);
std::optional<GuideLink> parse_guide_link(std::string_view text);

// True when the text parses as a URL in one of `kDeepLinkSchemes`.
bool is_registered_deep_link(std::string_view text);

// Completes a pending Battle.net sign-in from a callback link; answers the new
// `CorvantheAuthStatus` as JSON, or the sentence the user reads.
using AuthCompletion = std::function<Result<Json>(AppState&, const AuthCallbackParams&)>;

// `complete_sign_in_link` over the application state's services and pending sign-in.
Result<Json> complete_app_sign_in(AppState& state, const AuthCallbackParams& params);

// Rows of "parse_deeplink_url" and "handle_auth_deeplink_url".
void add_deeplink_rows(CommandTable& table, AuthCompletion complete_sign_in);

}  // namespace corvanthe
