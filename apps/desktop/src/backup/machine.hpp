#pragma once
// This computer's identity, recorded with every WTF snapshot: a cleaned host name, the
// system and processor words, and a short id derived from them and the configuration
// folder's path.
#include <optional>
#include <string>

#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct MachineInfo {
  std::string machine_name;
  std::string machine_os;
  std::string machine_arch;
  std::string machine_id;

  static constexpr std::string_view record_name = "MachineInfo";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MachineInfo;
    return std::make_tuple(required<&S::machine_name>("machineName"), required<&S::machine_os>("machineOs"),
                           required<&S::machine_arch>("machineArch"), required<&S::machine_id>("machineId"));
  }
};

// Where the host name may come from, in the order tried; absent sources are skipped.
struct MachineSources {
  std::optional<std::string> computername_env;
  std::optional<std::string> hostname_env;
  std::optional<std::string> etc_hostname;     // the whole file
  std::optional<std::string> hostname_output;  // standard output of `hostname` that exited 0
  DirectoryEnvironment directories;

  // Read from this process's environment, /etc/hostname and the `hostname` program.
  static MachineSources current();
};

// The host name as shown: trimmed, one trailing ".local" cut, control characters dropped,
// at most 64 characters, "Desktop" when nothing is left.
std::string clean_machine_name(std::string_view raw);

// The configuration directory's text that enters the id (empty when none is known).
std::string machine_config_dir_text(const DirectoryEnvironment& env);

MachineInfo compute_machine_info(const MachineSources& sources);

// Computed once per process on first use; every caller gets a copy.
MachineInfo current_machine_info();

}  // namespace corvanthe
