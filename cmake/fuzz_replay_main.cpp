// Replays fuzz inputs without a fuzzing engine: each argument is a file or a folder (its
// regular files in name order), and every file is handed once to the target's
// LLVMFuzzerTestOneInput, in a buffer of exactly its size. A crash, a failed check of the
// harness or a sanitizer's report fails the run; so does an argument that names nothing,
// or no input at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> found;
      for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) found.push_back(it->path());
      }
      if (ec) {
        std::fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
        return 2;
      }
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(arg, ec)) {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr, "no input at %s\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  for (const fs::path& path : inputs) {
    // A buffer of its own (never null, even when empty), so a read past its end is caught.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[ec ? 0 : size]);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size))) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    LLVMFuzzerTestOneInput(data.get(), static_cast<std::size_t>(size));
    std::printf("replayed %s (%ju bytes)\n", path.c_str(), size);
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
