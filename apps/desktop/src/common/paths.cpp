/*
 * Checks untrusted path text and resolves it to real locations. The work is split in two: checks
 * on the text alone, which count how deep the segments lead, and `follow`, which walks the
 * segments through the file system and expands symbolic links itself, so that paths that do not
 * exist yet can be resolved as well. resolve_inside needs both, since text cannot show where a
 * link leads; containment is then decided component by component on the real paths.
 */
#include "common/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/format.hpp"

namespace corvanthe::paths {

namespace fs = std::filesystem;

namespace {

// The same bound on links followed as the kernel's.
constexpr int kMaxLinks = 40;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Splits at "/", keeping empty segments.
std::vector<std::string_view> split(std::string_view text) {
  // "a//b" gives "a", "" and "b", "a/" gives "a" and "", and the empty text gives one empty
  // segment; resolve_inside depends on seeing these to refuse them.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::optional<std::string> read_link(const fs::path& link) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without reporting it, so a result that fills the buffer may be
    // incomplete. A target of exactly 256 bytes is therefore read again with 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Resolves the segments of `rest` from the folder `base`, which is already real: "." is
// dropped, ".." goes up (never above "/"), a symbolic link is replaced by its target,
// and a segment that does not exist is kept as it stands. The answer is what the
// operating system would reach through the same path.
Result<fs::path> follow(fs::path base, std::string_view rest) {
  // Holds the segments still to walk as owned strings, because those of a link's target must
  // outlive the local text they are split from.
  std::deque<std::string> pending;
  for (auto part : split(rest)) pending.emplace_back(part);
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Going up only after links are expanded matters: with /a/l linking to /b/c, "l/../x" from
      // /a gives /b/x, not /a/x.
      base = base.parent_path();
      continue;
    }
    fs::path next = base / part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // Counts links over the whole path, so a link that leads back to itself ends here instead of
      // looping forever.
      if (++links > kMaxLinks) return fail(format("Too many symbolic links in the path {}", next.string()));
      auto target = read_link(next);
      if (!target) return fail(format("Could not read the symbolic link {}: {}", next.string(), std::strerror(errno)));
      // A relative target starts from the folder that holds the link, which `base` still is at
      // this point.
      if (target->starts_with('/')) base = "/";
      auto parts = split(*target);
      // The target's segments go in front, so they are walked before whatever followed the link.
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    base = std::move(next);
  }
  return base;
}

// Comparing whole components keeps /data/app2 out of /data/app, which a plain text prefix would
// let in. A path equal to the root counts as within.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root written with a trailing "/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

Status check_name(std::string_view name) {
  if (name.empty()) return fail("The name is empty");
  if (has_nul(name)) return fail("The name contains a NUL character");
  if (name == "." || name == "..") return fail(format("The name \"{}\" is not allowed", name));
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return fail(format("The name \"{}\" contains a path separator", name));
  }
  return {};
}

// The text is checked first, without touching the disk, and the result is checked again once links
// are resolved. A path such as "." or "a/.." is accepted and answers the root itself.
Result<fs::path> resolve_inside(const fs::path& root, std::string_view relative) {
  if (has_nul(relative)) return fail("The path contains a NUL character");
  if (relative.empty()) return fail("The path is empty");
  if (relative.starts_with('/')) return fail(format("The path \"{}\" is absolute", relative));
  std::string_view body = relative;
  // Removes a single "/", so "a//" still ends in an empty segment and is refused below.
  if (body.ends_with('/')) body.remove_suffix(1);
  int depth = 0;
  for (auto part : split(body)) {
    if (part.empty()) return fail(format("The path \"{}\" has an empty segment", relative));
    if (part == ".") continue;
    // "a/../b" counts 1, 0, 1 and passes; "a/../../b" counts 1, 0, -1 and is refused, even if
    // later segments would lead back in.
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return fail(format("The path \"{}\" leads outside its folder", relative));
  }

  std::error_code error;
  const fs::path absolute_root = fs::absolute(root, error);
  if (error) return fail(format("Could not resolve the folder {}: {}", root.string(), error.message()));
  // The root is made real too; if it were reached through a link, the resolved path would not
  // match it component by component.
  auto real_root = follow("/", absolute_root.string());
  if (!real_root) return fail(std::move(real_root.error()));
  auto resolved = follow(*real_root, body);
  if (!resolved) return fail(std::move(resolved.error()));
  // Catches what the depth count cannot: a link inside the root, one segment deep, whose target
  // lies elsewhere.
  if (!is_within(*resolved, *real_root)) return fail(format("The path \"{}\" leads outside its folder", relative));
  return resolved;
}

Result<fs::path> checked_absolute(std::string_view text) {
  if (has_nul(text)) return fail("The path contains a NUL character");
  if (text.empty()) return fail("The path is empty");
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(text), error);
  if (error) return fail(format("Could not resolve the path {}: {}", text, error.message()));
  return follow("/", absolute.string());
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
  if (has_nul(path.native()) || has_nul(folder.native())) return false;
  std::error_code error;
  // Unlike `follow`, canonical fails when a component is missing, which makes a path that does not
  // exist count as not inside.
  const fs::path real = fs::canonical(path, error);
  if (error) return false;
  const fs::path real_folder = fs::canonical(folder, error);
  if (error) return false;
  auto a = real.begin();
  for (auto b = real_folder.begin(); b != real_folder.end(); ++b, ++a) {
    if (a == real.end() || *a != *b) return false;
  }
  return true;
}

// Judges the text alone and never looks at links on disk. Unlike resolve_inside it accepts the
// empty name and skips empty segments.
bool is_safe_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.starts_with('/')) return false;
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    // Without another "/", find answers npos and min turns that into the end of the name; `start`
    // then becomes size + 1 and ends the loop.
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace corvanthe::paths
