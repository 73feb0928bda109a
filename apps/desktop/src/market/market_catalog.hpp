#pragma once
// The quick catalog of market items carried inside the program: two fixed tables, the
// staples (53 rows) and the extended list (67 rows), 120 items in stored order.
// "get_market_catalog" returns it whole; the market's item lookups walk the staples
// first, then the extended list, each in row order.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvanthe::market_catalog {

struct CatalogItem {
  std::uint32_t item_id;
  std::string_view name;
  std::string_view category;
};

// Every item: the staples followed by the extended list.
std::span<const CatalogItem> items();

std::span<const CatalogItem> staples();
std::span<const CatalogItem> extended();

// The first item with this id, staples first.
std::optional<CatalogItem> find_by_id(std::uint32_t item_id);

}  // namespace corvanthe::market_catalog

namespace corvanthe::market_catalog {

// The first item whose ASCII-lower-cased name equals `lowered` (staples first).
std::optional<CatalogItem> find_by_name(std::string_view lowered);
// Every item whose ASCII-lower-cased name contains `lowered`, in catalogue order.
std::vector<CatalogItem> find_containing(std::string_view lowered);

}  // namespace corvanthe::market_catalog
