#include "providers/curseforge/api.hpp"

#include <array>
#include <cstdlib>

#include "common/format.hpp"
#include "common/text.hpp"

namespace corvanthe::curseforge {

namespace {

std::string decimal(std::uint64_t value) { return std::to_string(value); }

Request with_json_accept(Request request, const CurseForgeClient& client, const std::string& key) {
  request.headers.set("Accept", "application/json");
  attach_api_key(request, client, key);
  return request;
}

std::string numbers_body(std::string_view name, const std::vector<std::uint32_t>& values) {
  Json body = Json::object();
  body[std::string(name)] = Json::array();
  for (auto value : values) body[std::string(name)].push_back(value);
  return body.dump();
}

struct Messages {
  std::string_view failed;
  std::string_view unreadable;
  std::string_view refused;
  std::string_view other;  // may hold "{}" for the status
};

// The payload of an enveloped reply.
template <class T>
struct Enveloped {
  Result<T> operator()(std::string_view body) const { return read_payload<T>(body); }
};

template <class T, class Read = Enveloped<T>>
Result<T> read_outcome(Result<Response> outcome, const Messages& words, Read read = {}) {
  if (!outcome) return fail(std::string(words.failed));
  if (outcome->ok()) {
    auto payload = read(outcome->body);
    if (!payload) return fail(std::string(words.unreadable));
    return std::move(*payload);
  }
  if (outcome->status == 401 || outcome->status == 403) return fail(std::string(words.refused));
  return fail(format(fmt::runtime(words.other), outcome->status));
}

}  // namespace

std::string form_urlencode(const QueryPairs& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

QueryPairs curseforge_search_params(std::uint32_t version_type_id, const std::vector<std::uint32_t>& category_ids,
                                    std::uint32_t sort_field, std::uint32_t page_size, std::uint32_t index,
                                    const std::string& search_filter) {
  QueryPairs pairs = {
      {"gameId", decimal(kWowGameId)},        {"classId", "1"},
      {"gameVersionTypeId", decimal(version_type_id)}, {"searchFilter", search_filter},
      {"sortField", decimal(sort_field)},     {"sortOrder", "desc"},
      {"pageSize", decimal(page_size)},       {"index", decimal(index)},
  };
  if (category_ids.size() == 1) {
    pairs.emplace_back("categoryId", decimal(category_ids.front()));
  } else if (category_ids.size() > 1) {
    std::string list = "[";
    for (std::size_t i = 0; i < category_ids.size(); ++i) {
      if (i > 0) list += ',';
      list += decimal(category_ids[i]);
    }
    list += ']';
    pairs.emplace_back("categoryIds", std::move(list));
  }
  return pairs;
}

Request curseforge_get(const CurseForgeClient& client, std::string_view path, const std::string& key) {
  return with_json_accept(Request::get(join_url(client.endpoints.api, path)), client, key);
}

Request build_curseforge_mods_request(const CurseForgeClient& client, const std::vector<std::uint32_t>& mod_ids,
                                      const std::string& key) {
  return with_json_accept(
      Request::post(join_url(client.endpoints.api, "/mods"), numbers_body("modIds", mod_ids), "application/json"),
      client, key);
}

Request build_curseforge_fingerprint_request(const CurseForgeClient& client,
                                             const std::vector<std::uint32_t>& fingerprints,
                                             const std::string& key) {
  return with_json_accept(Request::post(join_url(client.endpoints.api, format("/fingerprints/{}", kWowGameId)),
                                        numbers_body("fingerprints", fingerprints), "application/json"),
                          client, key);
}

bool more_after(const CfPagination& page) {
  // CurseForge answers no page that reaches past its search window.
  const std::uint64_t next = page.index + page.result_count;
  return page.page_size > 0 && page.result_count >= page.page_size && next < page.total_count &&
         next + page.page_size <= kSearchWindow;
}

Result<CfModPage> curseforge_search_mods(const CurseForgeClient& client, const QueryPairs& query_pairs) {
  const std::string path = "/mods/search?" + form_urlencode(query_pairs);
  auto outcome = send_with_curseforge_key(client, [&](const std::string& key) {
    return curseforge_get(client, path, key);
  });
  auto reply = read_outcome<CfSearchReply>(
      std::move(outcome),
      {"Could not reach CurseForge. Please check your internet connection.",
       "Received an unexpected response from CurseForge.",
       "CurseForge rejected the API key. Check your CurseForge key in Settings.",
       "CurseForge is temporarily unavailable (status {})."},
      [](std::string_view body) -> Result<CfSearchReply> {
        auto read = json::from_text<CfSearchReply>(body);
        if (!read) return fail(std::move(read.error()));
        return std::move(*read);
      });
  if (!reply) return fail(std::move(reply.error()));
  CfModPage page;
  if (reply->pagination) {
    page.more = more_after(*reply->pagination);
  } else {
    // A reply without its block: a full page of what was asked may have more behind it.
    std::uint64_t asked = 0;
    for (const auto& [name, value] : query_pairs) {
      if (name == "pageSize") asked = std::strtoull(value.c_str(), nullptr, 10);
    }
    page.more = asked > 0 && reply->data.size() >= asked;
  }
  page.mods = std::move(reply->data);
  return page;
}

Result<CfMod> fetch_curseforge_mod(const CurseForgeClient& client, std::uint32_t mod_id) {
  const std::string path = format("/mods/{}", mod_id);
  auto outcome = send_with_curseforge_key(client, [&](const std::string& key) {
    return curseforge_get(client, path, key);
  });
  return read_outcome<CfMod>(std::move(outcome),
                             {"Could not reach CurseForge right now.", "Received invalid addon details from CurseForge.",
                              "Could not load addon details from CurseForge.",
                              "Could not load addon details from CurseForge."});
}

Result<CfFile> fetch_curseforge_file(const CurseForgeClient& client, std::uint32_t mod_id, std::uint32_t file_id) {
  const std::string path = format("/mods/{}/files/{}", mod_id, file_id);
  auto outcome = send_with_curseforge_key(client, [&](const std::string& key) {
    return curseforge_get(client, path, key);
  });
  return read_outcome<CfFile>(std::move(outcome), {"Could not reach CurseForge to fetch the addon release.",
                                                   "Received invalid release metadata from CurseForge.",
                                                   "Could not find that addon version on CurseForge.",
                                                   "Could not find that addon version on CurseForge."});
}

namespace {

// The slugs CurseForge gives each flavour's game-version type, most specific first; the
// flavour's built-in id stands in when none of them is listed.
const std::vector<std::string_view>& version_type_slugs(Flavor flavor) {
  static const std::vector<std::string_view> retail{"game", "wow-retail", "wow_retail"};
  static const std::vector<std::string_view> classic{"wow-mists-of-pandaria-classic", "wow-cataclysm-classic",
                                                     "wow-wrath-classic"};
  static const std::vector<std::string_view> era{"wow-classic", "wow_classic"};
  static const std::vector<std::string_view> anniversary{"wow-burning-crusade-classic", "wow_burning_crusade",
                                                         "wow-classic"};
  static const std::vector<std::string_view> forever{"wow-forever", "wow_forever"};
  static const std::vector<std::string_view> unknown{"game"};
  switch (flavor) {
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta: return retail;
    case Flavor::Classic:
    case Flavor::ClassicPtr: return classic;
    case Flavor::ClassicEra: return era;
    case Flavor::ClassicAnniversary: return anniversary;
    case Flavor::Forever: return forever;
    case Flavor::Unknown: break;
  }
  return unknown;
}

}  // namespace

std::uint32_t pick_version_type(const std::vector<CfVersionType>& types, Flavor flavor) {
  for (auto slug : version_type_slugs(flavor)) {
    for (const auto& type : types) {
      if (iequals_ascii(type.slug, slug)) return type.id;
    }
  }
  if (flavor == Flavor::Forever) {
    for (const auto& type : types) {
      if (ascii_lower(type.slug).find("forever") != std::string::npos ||
          ascii_lower(type.name).find("forever") != std::string::npos) {
        return type.id;
      }
    }
  }
  return fallback_version_type(flavor);
}

std::uint32_t resolve_curseforge_version_type(const CurseForgeClient& client, Flavor flavor) {
  auto outcome = send_with_curseforge_key(client, [&](const std::string& key) {
    return curseforge_get(client, format("/games/{}/version-types", kWowGameId), key);
  });
  // Whatever the status, a body that holds the list is used.
  if (!outcome) return fallback_version_type(flavor);
  auto types = read_payload<std::vector<CfVersionType>>(outcome->body);
  if (!types) return fallback_version_type(flavor);
  return pick_version_type(*types, flavor);
}

}  // namespace corvanthe::curseforge
