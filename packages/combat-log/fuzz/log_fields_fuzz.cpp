// Fuzzes the field splitter and the field readers: every field is a slice of the event text,
// a shortened split is the start of the whole one, and no reader fails on any field or index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "combat_log/line.hpp"

using namespace corvanthe::combat_log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Fields fields = split_log_fields(text);
  if (fields.empty()) std::abort();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view f = fields[i];
    if (f.data() < text.data() || f.data() + f.size() > text.data() + text.size()) std::abort();
    (void)parse_flag_text(f);
    (void)parse_spell_id(f);
    (void)parse_amount(f);
    (void)looks_like_unit_id(f);
    (void)npc_id_from_guid(f);
    (void)split_name_realm(f);
    const std::size_t s = locate_suffix_index(fields, i);
    if (s != i && s != i + 13 && s != i + 16 && s != i + 17 && s != i + 18 && s != i + 19) std::abort();
    if (s >= fields.size() && s != i) std::abort();
    for (const LogLayout layout : {LogLayout{}, LogLayout{13, 0}, LogLayout{16, 1}, LogLayout{0, LogLayout::kByShape}}) {
      for (const SuffixKind kind : {SuffixKind::Damage, SuffixKind::Heal}) {
        const SuffixPlace place = locate_suffix(fields, i, kind, layout);
        if (!place.fits) continue;
        // A place that fits holds its whole suffix, the block it names before it.
        if (place.block_start() != i || place.critical() >= fields.size()) std::abort();
        // A settled length, or an 18-field block under one.
        if (layout.block != LogLayout::kByShape && place.block != layout.block &&
            (layout.block == 0 || place.block != 18))
          std::abort();
        (void)read_damage_suffix(fields, place);
        (void)read_heal_suffix(fields, place);
      }
    }
  }
  (void)locate_suffix_index(fields, fields.size() + 3);
  (void)header_layout(fields);
  // Splitting fewer fields gives the first ones of the whole split.
  for (std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{11}, fields.size() / 2 + 1}) {
    Fields some;
    split_log_fields_append(text, some, most);
    if (some.size() != std::min(most, fields.size())) std::abort();
    for (std::size_t i = 0; i < some.size(); ++i) {
      if (some[i].data() != fields[i].data() || some[i].size() != fields[i].size()) std::abort();
    }
  }
  if (auto parts = split_log_line(trim(text))) {
    if (parts->first.size() + parts->second.size() > size) std::abort();
  }
  return 0;
}
