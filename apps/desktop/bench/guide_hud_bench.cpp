// Writes CorvantheGuideData.lua of the carried guide, then runs the Lua side of the guide
// module's benchmark on it under lua5.1 (guide_hud_bench.lua beside this file).
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "common/files.hpp"
#include "guide/dataset.hpp"
#include "guide/lua_files.hpp"

#ifndef CORVANTHE_DESKTOP_SOURCE_DIR
#define CORVANTHE_DESKTOP_SOURCE_DIR "apps/desktop"
#endif

// With an argument, the data file is also copied there.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("cv-guide-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto loaded = corvanthe::load_builtin_dataset(dir);
  const fs::path data = dir / "CorvantheGuideData.lua";
  if (auto written = corvanthe::files::write_atomic(data, corvanthe::write_guide_data_lua(loaded.dataset, "builtin-forever-1-60"));
      !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  const std::string source = CORVANTHE_DESKTOP_SOURCE_DIR;
  const std::string command = "lua5.1 '" + source + "/bench/guide_hud_bench.lua' '" + source + "/companion' '" +
                              data.string() + "'";
  const int status = std::system(command.c_str());
  if (argc > 1) fs::copy_file(data, argv[1], fs::copy_options::overwrite_existing);
  fs::remove_all(dir);
  return status == 0 ? 0 : 1;
}
