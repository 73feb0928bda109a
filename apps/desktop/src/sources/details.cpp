/*
 * Answers the detail view's two commands by sending each to the add-on's own provider.
 * `details_source` maps a provider to a pair of functions, one for details and one for the
 * changelog; the two command functions pack their arguments and the current config into a
 * `DetailsRequest` and call the matching half. Providers without a pair of their own get the local
 * one.
 */
#include "sources/details.hpp"

#include <utility>

#include "providers/curseforge/details.hpp"
#include "providers/github_catalog/release.hpp"
#include "providers/open_sources/open_sources.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

namespace {

// Details of a local add-on are an error, while its changelog below is an empty text that counts
// as success.
Result<AddonDetails> local_details(CallContext&, const DetailsRequest&) {
  return fail("Details aren't available for local-only addons.");
}

Result<std::string> local_changelog(CallContext&, const DetailsRequest&, const std::optional<std::string>&) {
  return std::string();
}

// The lambdas capture nothing and build the service from the call they are given, so the pair can
// be kept apart from any call. The file id is ignored: the changelog is asked for by add-on id
// alone.
DetailsSource wowinterface_details() {
  return {[](CallContext& call, const DetailsRequest& request) {
            return wowinterface_addon_details(wowinterface_service(*call.http, call.endpoints), request.external_id);
          },
          [](CallContext& call, const DetailsRequest& request, const std::optional<std::string>&) {
            return wowinterface_addon_changelog(wowinterface_service(*call.http, call.endpoints), request.external_id);
          }};
}

DetailsSource tukui_details() {
  return {[](CallContext& call, const DetailsRequest& request) {
            return tukui_addon_details(tukui_service(*call.http, call.endpoints), request.external_id);
          },
          [](CallContext& call, const DetailsRequest& request, const std::optional<std::string>&) {
            return tukui_addon_changelog(tukui_service(*call.http, call.endpoints), request.external_id);
          }};
}

// Unlike the two sources above, GitHub is also given the client's flavor, for the details and for
// the changelog.
DetailsSource github_details() {
  return {[](CallContext& call, const DetailsRequest& request) {
            return github_addon_details(github_service(*call.http, call.endpoints), request.external_id, request.client.flavor);
          },
          [](CallContext& call, const DetailsRequest& request, const std::optional<std::string>&) {
            return github_addon_changelog(github_service(*call.http, call.endpoints), request.external_id, request.client.flavor);
          }};
}

}  // namespace

// CurseForge's functions already have the right signatures and need no wrapper. `Local` breaks out
// to the return at the end, which also catches a value outside the enum.
DetailsSource details_source(AddonProvider provider) {
  switch (provider) {
    case AddonProvider::CurseForge:
      return {curseforge::curseforge_addon_details, curseforge::curseforge_addon_changelog};
    case AddonProvider::WowInterface:
      return wowinterface_details();
    case AddonProvider::TukUi:
      return tukui_details();
    case AddonProvider::GitHub:
      return github_details();
    case AddonProvider::Local:
      break;
  }
  return {local_details, local_changelog};
}

Result<AddonDetails> get_addon_details(CallContext& call, WowClient client, AddonProvider provider,
                                       std::string external_id) {
  // The config is loaded for each call, so a changed setting counts from the next request on.
  DetailsRequest request{std::move(client), std::move(external_id), load_config(call.store)};
  return details_source(provider).details(call, request);
}

Result<std::string> get_addon_changelog(CallContext& call, WowClient client, AddonProvider provider,
                                        std::string external_id, std::optional<std::string> file_id) {
  DetailsRequest request{std::move(client), std::move(external_id), load_config(call.store)};
  return details_source(provider).changelog(call, request, file_id);
}

// The argument binders stand in the order of the functions' parameters after the `CallContext`.
// "fileId" may be absent.
void add_details_rows(CommandTable& table) {
  table.add("get_addon_details", CommandMode::Async,
            bind_command(get_addon_details, Req<WowClient>{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}));
  table.add("get_addon_changelog", CommandMode::Async,
            bind_command(get_addon_changelog, Req<WowClient>{"client"}, Req<AddonProvider>{"provider"},
                         Req<std::string>{"externalId"}, Opt<std::string>{"fileId"}));
}

}  // namespace corvanthe
