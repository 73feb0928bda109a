#include "lua/armory_records.hpp"

#include "common/sorted_json.hpp"

namespace corvanthe {

void write_outgoing_armory_character_json(std::string& out, const OutgoingArmoryCharacter& character) {
  out += json::to_compact(character, json::FloatForm::Shortest);
}

std::string armory_character_compact(const OutgoingArmoryCharacter& character) {
  return json::to_compact(character, json::FloatForm::Shortest);
}

std::string armory_character_pretty(const OutgoingArmoryCharacter& character) {
  return json::to_pretty(character, json::FloatForm::Shortest);
}

Json armory_character_document(const OutgoingArmoryCharacter& character) {
  return with_sorted_keys(json::to_value(character));
}

Result<OutgoingArmoryCharacter> read_armory_character(std::string_view text) {
  return json::from_text<OutgoingArmoryCharacter>(text);
}

}  // namespace corvanthe
