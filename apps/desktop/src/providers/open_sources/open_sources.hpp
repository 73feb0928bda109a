#pragma once
// WoWInterface, Tukui and GitHub as the rest of the program reaches them: their clients
// over the program's HTTP client and service addresses, their searches in the
// table of "search_addons" and their lookups in the installed-add-on scan. Their roads of
// the add-on details are in providers/details.cpp.
#include "addons/remote_check.hpp"
#include "commands/command_table.hpp"
#include "http/service_endpoints.hpp"
#include "providers/github_catalog/catalog.hpp"
#include "providers/open_sources/tukui.hpp"
#include "providers/open_sources/wowinterface.hpp"
#include "search/sources.hpp"

namespace corvanthe {

WowInterfaceService wowinterface_service(const HttpClient& http, const ServiceEndpoints& endpoints);
TukuiService tukui_service(const HttpClient& http, const ServiceEndpoints& endpoints);
GithubService github_service(const HttpClient& http, const ServiceEndpoints& endpoints);

// Fills the WoWInterface, Tukui and GitHub entries and the two GitHub recognisers.
void add_open_source_searches(SearchSources& sources);

// Fills the WoWInterface catalogue, Tukui version and GitHub release lookups and the
// curated-repository check of the scan; they hold on to the program's client, addresses and
// catalogue cache, and to the call's clock (the catalogue's cache runs on it).
void add_open_source_lookups(RemoteSources& sources, CallContext& call);

}  // namespace corvanthe
