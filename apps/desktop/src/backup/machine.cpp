#include "backup/machine.hpp"

#include <cstdlib>
#include <string_view>

#include "common/unicode.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "process/process.hpp"

namespace corvanthe {

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Length of the UTF-8 sequence that starts at `i` (1 for a stray byte).
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t len = 1;
  while (len < want && i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
  return len;
}

bool is_control(std::string_view ch) {
  if (ch.size() == 1) {
    const auto c = static_cast<unsigned char>(ch[0]);
    return c < 0x20 || c == 0x7F;
  }
  // U+0080 to U+009F: C2 80 .. C2 9F
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
}

}  // namespace

MachineSources MachineSources::current() {
  MachineSources sources;
  sources.computername_env = env_text("COMPUTERNAME");
  sources.hostname_env = env_text("HOSTNAME");
  if (auto file = files::read_file("/etc/hostname"); file && is_valid_utf8(*file)) sources.etc_hostname = *file;
  // `hostname` is asked only when nothing earlier answers.
  auto usable = [](const std::optional<std::string>& text) { return text && !is_blank(*text); };
  if (!usable(sources.computername_env) && !usable(sources.hostname_env) && !usable(sources.etc_hostname)) {
    if (auto ran = run_process({"hostname"}); ran && ran->success()) sources.hostname_output = lossy_utf8(ran->out);
  }
  sources.directories = DirectoryEnvironment::current();
  return sources;
}

std::string clean_machine_name(std::string_view raw) {
  std::string_view text = trim(raw);
  constexpr std::string_view suffix = ".local";
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size() && characters < 64;) {
    const std::size_t len = sequence_length(text, i);
    const std::string_view ch = text.substr(i, len);
    i += len;
    if (is_control(ch)) continue;
    out.append(ch);
    ++characters;
  }
  return out.empty() ? std::string("Desktop") : out;
}

std::string machine_config_dir_text(const DirectoryEnvironment& env) {
  auto absolute = [](const std::optional<std::string>& v) { return v && !v->empty() && v->front() == '/'; };
  if (absolute(env.xdg_config_home)) return lossy_utf8(*env.xdg_config_home);
  std::optional<std::string> home;
  if (env.home && !env.home->empty()) {
    home = env.home;
  } else if (env.passwd_home && !env.passwd_home->empty()) {
    home = env.passwd_home;
  }
  if (home) return lossy_utf8((std::filesystem::path(*home) / ".config").string());
  if (absolute(env.xdg_data_home)) return lossy_utf8(*env.xdg_data_home);
  return {};
}

MachineInfo compute_machine_info(const MachineSources& sources) {
  std::string chosen;
  for (const auto* candidate :
       {&sources.computername_env, &sources.hostname_env, &sources.etc_hostname, &sources.hostname_output}) {
    if (*candidate && !is_blank(**candidate)) {
      chosen = trimmed(**candidate);
      break;
    }
  }
  MachineInfo info;
  info.machine_name = chosen.empty() ? std::string("Desktop") : clean_machine_name(chosen);
  info.machine_os = "Linux";
  info.machine_arch = "x86_64";
  const std::string input = unicode_lower(info.machine_name) + ":" + info.machine_os + ":" + info.machine_arch + ":" +
                            machine_config_dir_text(sources.directories);
  info.machine_id = sha256_hex(input).substr(0, 12);
  return info;
}

MachineInfo current_machine_info() {
  // A function-local static: the first caller computes, concurrent callers wait for it.
  static const MachineInfo info = compute_machine_info(MachineSources::current());
  return info;
}

}  // namespace corvanthe
