// Feeds arbitrary bytes to the market scanner and the auction readers: as an Auctionator
// file, as both Auc-Stat files, and through every scanner step from every position. Nothing
// may crash, hang or read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lua/market_scanner.hpp"
#include "market/market_readers.hpp"

using namespace corvanthe;
using namespace corvanthe::market;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ItemNameIndex names = {{"thorium ore", 10620}};
  ScanRealms realms;
  read_auctionator_database(std::string("AUCTIONATOR_PRICE_DATABASE={") + std::string(bytes), names, realms);
  read_auctionator_database(bytes, names, realms);
  read_auc_stat_simple(std::string("AucAdvancedStatSimpleData={RealmData={") + std::string(bytes), 5, realms);
  read_auc_stat_stddev(std::string("AucAdvancedStatStdDevData={RealmData={") + std::string(bytes), 5, realms);
  (void)parse_auc_stat_list(bytes);
  for (std::size_t start = 0; start < size && start < 64; ++start) {
    LuaScanCursor c{};
    c.text = bytes;
    c.pos = start;
    (void)market_lua_read_string(c);
    c.pos = start;
    (void)lua_read_key(c);
    c.pos = start;
    (void)market_lua_read_number(c);
    c.pos = start;
    (void)market_lua_read_day_map(c);
    c.pos = start;
    (void)read_auctionator_item(c);
    c.pos = start;
    market_lua_skip_value(c);
    if (c.pos > size) __builtin_trap();
  }
  return 0;
}
