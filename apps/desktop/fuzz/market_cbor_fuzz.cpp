// Feeds arbitrary bytes to the decoder of Auctionator's packed (CBOR) realm values. Nothing
// may crash, hang or reserve memory beyond what the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "market/market_readers.hpp"

using namespace corvanthe::market;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ItemNameIndex names = {{"thorium ore", 10620}};
  RealmItemMap map;
  std::optional<CborStop> stop;
  decode_auctionator_cbor(bytes, names, map, &stop);
  if (stop && stop->offset > size) __builtin_trap();
  return 0;
}
