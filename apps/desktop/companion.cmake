# The companion add-on suite: its files carried inside the program (a generated source of
# the core library), and its checks: every Lua file compiles under Lua 5.1, luacheck, and
# the busted suite over the simulated game in companion/spec/.
set(COMPANION_DIR ${CMAKE_CURRENT_SOURCE_DIR}/companion)
set(COMPANION_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/companion_suite_data.cpp)

# The twelve files in install order: folder, file. A file that is not there yet is left out.
set(COMPANION_ROWS
  CorvantheCompanion:CorvantheCompanion.toc CorvantheCompanion:CorvantheCompanion.lua
  CorvantheCompanion_Cooldowns:CorvantheCompanion_Cooldowns.toc CorvantheCompanion_Cooldowns:Cooldowns.lua
  CorvantheCompanion_Guide:CorvantheCompanion_Guide.toc CorvantheCompanion_Guide:Guide.lua
  CorvantheCompanion_Codex:CorvantheCompanion_Codex.toc CorvantheCompanion_Codex:Codex.lua
  CorvantheCompanion_Armory:CorvantheCompanion_Armory.toc CorvantheCompanion_Armory:Armory.lua
  CorvantheCompanion_LootCouncil:CorvantheCompanion_LootCouncil.toc CorvantheCompanion_LootCouncil:LootCouncil.lua)

set(arrays "")
set(rows "")
set(index 0)
foreach(row IN LISTS COMPANION_ROWS)
  string(REPLACE ":" ";" parts ${row})
  list(GET parts 0 folder)
  list(GET parts 1 file)
  set(path ${COMPANION_DIR}/${folder}/${file})
  if(EXISTS ${path})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} 0};\n")
    if(file MATCHES "\\.toc$")
      set(toc true)
    else()
      set(toc false)
    endif()
    string(APPEND rows "    {\"${folder}\", \"${file}\", std::string_view(kFile${index}, ${size}), ${toc}},\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()
set(COMPANION_SOURCE "// Generated from apps/desktop/companion/ by companion.cmake; do not edit.
#include \"companion/companion_suite.hpp\"

namespace corvanthe {
namespace {
${arrays}
constexpr CompanionSuiteFile kRows[] = {
${rows}};
}  // namespace

std::span<const CompanionSuiteFile> companion_suite_files() { return kRows; }

}  // namespace corvanthe
")
file(CONFIGURE OUTPUT ${COMPANION_GENERATED} CONTENT "${COMPANION_SOURCE}")
target_sources(corvanthe_core PRIVATE ${COMPANION_GENERATED})

if(CORVANTHE_BUILD_TESTS)
  file(GLOB_RECURSE COMPANION_LUA CONFIGURE_DEPENDS ${COMPANION_DIR}/*.lua)
  find_program(LUAC51 luac5.1)
  find_program(BUSTED busted)
  find_program(LUACHECK luacheck)
  find_program(LUA51 lua5.1)
  if(LUAC51)
    add_test(NAME companion_lua_compiles COMMAND ${LUAC51} -p ${COMPANION_LUA})
  endif()
  if(LUACHECK)
    add_test(NAME companion_luacheck COMMAND ${LUACHECK} --no-global -q .)
    set_tests_properties(companion_luacheck PROPERTIES WORKING_DIRECTORY ${COMPANION_DIR})
  endif()
  if(BUSTED)
    add_test(NAME companion_busted COMMAND ${BUSTED} --lua=lua5.1 --output=utfTerminal spec/)
    set_tests_properties(companion_busted PROPERTIES WORKING_DIRECTORY ${COMPANION_DIR} TIMEOUT 120)
  endif()
  target_compile_definitions(desktop_tests PRIVATE CORVANTHE_COMPANION_DIR="${COMPANION_DIR}"
    CORVANTHE_LUA51="${LUA51}")
endif()
