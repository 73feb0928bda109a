/*
 * Reads desktop links and turns them into install requests, sign-in callbacks or guide references.
 * Every reader first splits its text with parse_link_url, then judges scheme, host, path and query
 * by its own rules; the install reader runs on a `corvanthe` link only after the sign-in and guide
 * readers have declined it. The two command rows at the end expose install parsing and sign-in
 * completion to the page.
 */
#include "app/deeplink.hpp"

#include "app/app_state.hpp"

#include <algorithm>

#include "commands/command_table.hpp"
#include "http/http_client.hpp"
#include "common/text.hpp"

namespace corvanthe {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Code points that no host may hold (the opaque-host set of the URL standard).
bool forbidden_in_host(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// The query's values for the wanted keys (compared lower-cased), trimmed, empty ones
// skipped; the last accepted occurrence of a key wins.
struct QueryValue {
  std::string key;  // lower-cased
  std::string value;
};

std::vector<QueryValue> query_values(const LinkUrl& url) {
  std::vector<QueryValue> out;
  if (!url.query) return out;
  for (auto& [key, value] : form_decode(*url.query)) {
    std::string trimmed_value = trimmed(value);
    // A blank value is dropped here so that it cannot displace an earlier one: "id=5&id=" still
    // yields 5.
    if (trimmed_value.empty()) continue;
    out.push_back({ascii_lower(key), std::move(trimmed_value)});
  }
  return out;
}

// The value of the last pair whose key is one of `keys`.
std::optional<std::string> last_value(const std::vector<QueryValue>& values,
                                      std::initializer_list<std::string_view> keys) {
  // The keys rank equally and position in the query decides: "error=a&error_description=b" gives
  // "b", the reverse order gives "a".
  std::optional<std::string> found;
  for (const auto& v : values) {
    if (std::find(keys.begin(), keys.end(), v.key) != keys.end()) found = v.value;
  }
  return found;
}

bool host_is(const LinkUrl& url, std::string_view name) { return url.host && iequals_ascii(*url.host, name); }

// Looks for the ids in the query first and falls back to the numeric segments of the path. The
// host plays no part in the choice.
std::optional<DeepLinkInstall> read_install_link(const LinkUrl& url) {
  std::optional<std::string> addon_id;
  std::optional<std::string> file_id;
  for (const auto& v : query_values(url)) {
    // Values that are not plain digits are passed over, so "id=7&id=abc" still means add-on 7.
    if (!all_ascii_digits(v.value)) continue;
    if (v.key == "id" || v.key == "modid" || v.key == "addonid" || v.key == "projectid") {
      addon_id = v.value;
    } else if (v.key == "fileid") {
      file_id = v.value;
    }
  }
  if (addon_id) return DeepLinkInstall{*addon_id, file_id};

  if (!url.path.starts_with('/')) return std::nullopt;
  std::vector<std::string> numbers;
  std::string_view rest = std::string_view(url.path).substr(1);
  while (true) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // Words and empty segments are skipped: "/addons/123/files/456" leaves 123 as the add-on and
    // 456 as the file.
    if (all_ascii_digits(segment)) numbers.emplace_back(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (numbers.empty()) return std::nullopt;
  DeepLinkInstall link{numbers[0], std::nullopt};
  // A file id from the query outranks the second number in the path, even when the add-on id came
  // from the path.
  if (file_id) {
    link.file_id = file_id;
  } else if (numbers.size() > 1) {
    link.file_id = numbers[1];
  }
  return link;
}

}  // namespace

// Empty text is refused, so an accepted id has at least one digit. Length is not limited, which is
// why ids stay strings and are not converted to integers.
bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

std::optional<LinkUrl> parse_link_url(std::string_view text) {
  // Tabs and line breaks inside a URL are dropped, as browsers do.
  std::string input;
  input.reserve(text.size());
  for (char c : trim(text)) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }
  std::string_view rest = input;

  auto colon = rest.find(':');
  // The test for a colon at position 0 also guarantees that rest[0] is a character of the scheme.
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest[0])) return std::nullopt;
  for (char c : rest.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  LinkUrl url;
  url.scheme = ascii_lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);

  // The fragment goes before the query is sought, so a '?' behind a '#' does not start a query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // User information must go before the port is sought, or the colon in "user:pw@guide" would be
    // taken for a port separator.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
      std::string_view port = authority.substr(port_colon + 1);
      // An empty port, as in "guide:", is accepted. The port is only checked for digits and then
      // discarded.
      if (!port.empty() && !all_ascii_digits(port)) return std::nullopt;
      host = authority.substr(0, port_colon);
    }
    // Brackets are among the refused characters, so a bracketed IPv6 host such as "[::1]:80" makes
    // the whole link unreadable.
    if (std::any_of(host.begin(), host.end(), forbidden_in_host)) return std::nullopt;
    url.host = std::string(host);
  }
  url.path = std::string(rest);
  return url;
}

std::optional<AuthCallbackParams> parse_auth_callback_url(std::string_view text) {
  auto url = parse_link_url(text);
  if (!url || url->scheme != "corvanthe") return std::nullopt;
  bool callback = host_is(*url, "auth") || host_is(*url, "callback") ||
                  ascii_lower(url->path).find("callback") != std::string::npos;
  if (!callback) return std::nullopt;
  auto values = query_values(*url);
  AuthCallbackParams params{last_value(values, {"code"}), last_value(values, {"state"}),
                            last_value(values, {"error", "error_description"})};
  // A state on its own is not a callback. A code without a state does pass, so the completion has
  // to cope with an absent state.
  if (!params.code && !params.error) return std::nullopt;
  return params;
}

std::optional<GuideLink> parse_guide_link(std::string_view text) {
  auto url = parse_link_url(text);
  if (!url || url->scheme != "corvanthe") return std::nullopt;
  if (!host_is(*url, "guide") && !host_is(*url, "guide-pack")) return std::nullopt;
  std::optional<std::string> pack_id;
  std::optional<std::string> flavor;
  for (const auto& v : query_values(*url)) {
    // The three names are synonyms, and the last one in the query wins. Without any of them the
    // link is no guide link, while a missing flavor is passed on as absent.
    if (v.key == "id" || v.key == "pack" || v.key == "slug") pack_id = v.value;
    if (v.key == "flavor") flavor = v.value;
  }
  if (!pack_id) return std::nullopt;
  return GuideLink{*pack_id, flavor};
}

std::optional<DeepLinkInstall> parse_deeplink(std::string_view text) {
  auto url = parse_link_url(text);
  if (!url) return std::nullopt;
  if (url->scheme == "curseforge") return read_install_link(*url);
  if (url->scheme != "corvanthe") return std::nullopt;
  if (parse_auth_callback_url(text) || parse_guide_link(text)) return std::nullopt;
  return read_install_link(*url);
}

bool is_registered_deep_link(std::string_view text) {
  auto url = parse_link_url(text);
  return url && std::find(kDeepLinkSchemes.begin(), kDeepLinkSchemes.end(), url->scheme) != kDeepLinkSchemes.end();
}

void add_deeplink_rows(CommandTable& table, AuthCompletion complete_sign_in) {
  table.add("parse_deeplink_url", CommandMode::Sync,
            bind_command([](CallContext&, const std::string& url) -> Json {
              auto link = parse_deeplink(url);
              return link ? json::to_value(*link) : Json(nullptr);
            },
                         Req<std::string>{"url"}));

  table.add("handle_auth_deeplink_url", CommandMode::Async,
            bind_command(
                [complete = std::move(complete_sign_in)](CallContext& call, const std::string& url) -> CommandAnswer {
                  auto params = parse_auth_callback_url(url);
                  // A link that is no callback answers null, not an error, and leaves the window
                  // alone.
                  if (!params) return Json(nullptr);
                  auto status = complete(call.module_state<AppState>(), *params);
                  if (!status) return fail(status.error());
                  // Reached only after a completed sign-in; the event carries the same status that
                  // the caller receives.
                  call.app.show_main_window();
                  call.app.emit("corvanthe-auth-updated", *status);
                  return *status;
                },
                Req<std::string>{"url"}));
}

Result<Json> complete_app_sign_in(AppState& state, const AuthCallbackParams& params) {
  // Passes the guarded slot itself without locking it here, so the callee does its own locking.
  return complete_sign_in_link(state.store, state.http, *state.bnet_login, params);
}

}  // namespace corvanthe
