/*
 * Embeds three JSON guide files in the program's read-only data at build time and hands out each
 * as a view over those bytes. Nothing is opened or copied at run time, so the views need no owner.
 */
#include "guide/carried_data.hpp"

// CORVANTHE_GUIDE_DATA_DIR names the folder of the files; CORVANTHE_GUIDE_DATA_DIGEST (their
// digest at configure time) makes this unit's preprocessed text change with the data, so a
// compiler cache never hands back an object built from older files.
#ifndef CORVANTHE_GUIDE_DATA_DIR
#error "CORVANTHE_GUIDE_DATA_DIR must name the folder of the carried guide data"
#endif

// `.incbin` places the file between two labels, and their distance is its length. The zero byte
// comes after the end label, so it terminates the text without being counted. `.popsection`
// returns to the section the compiler was writing to. The labels are global, so each symbol must
// be unique in the linked program.
#define CORVANTHE_EMBED(symbol, file)                                       \
  asm(".pushsection .rodata\n"                                               \
      ".balign 16\n"                                                         \
      ".hidden " #symbol "_begin\n"                                          \
      ".globl " #symbol "_begin\n" #symbol "_begin:\n"                       \
      ".incbin \"" CORVANTHE_GUIDE_DATA_DIR "/" file "\"\n"                  \
      ".hidden " #symbol "_end\n"                                            \
      ".globl " #symbol "_end\n" #symbol "_end:\n"                           \
      ".byte 0\n"                                                            \
      ".popsection\n");                                                      \
  extern "C" const char symbol##_begin[];                                    \
  extern "C" const char symbol##_end[];

CORVANTHE_EMBED(corvanthe_forever_guide, "forever_guide.json")
CORVANTHE_EMBED(corvanthe_forever_guide_30_60, "forever_guide_30_60.json")
CORVANTHE_EMBED(corvanthe_class_guides, "forever_class_guides.json")

namespace corvanthe {

[[maybe_unused]] static constexpr const char* kDataDigest = CORVANTHE_GUIDE_DATA_DIGEST;

// The size comes from the labels, not from a search for a zero byte: a 10-byte file gives a view
// of 10.
std::string_view carried_forever_guide_text() {
  return {corvanthe_forever_guide_begin,
          static_cast<std::size_t>(corvanthe_forever_guide_end - corvanthe_forever_guide_begin)};
}

std::string_view carried_forever_guide_30_60_text() {
  return {corvanthe_forever_guide_30_60_begin,
          static_cast<std::size_t>(corvanthe_forever_guide_30_60_end - corvanthe_forever_guide_30_60_begin)};
}

std::string_view carried_class_guides_text() {
  return {corvanthe_class_guides_begin,
          static_cast<std::size_t>(corvanthe_class_guides_end - corvanthe_class_guides_begin)};
}

}  // namespace corvanthe
