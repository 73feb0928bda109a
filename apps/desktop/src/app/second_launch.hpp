#pragma once
// What the running instance does with the arguments of a second launch, decided without
// touching the window: which sign-ins to complete, which install links to announce, and
// whether the launch's lone link is also broadcast to the interface as "deep-link://new-url".
//
// A lone link reaches the program on two roads: the broadcast (which the interface answers
// with "handle_auth_deeplink_url" and "parse_deeplink_url") and the per-argument handling
// here. To act on it once, a lone link that the argument handling already acts on (a
// sign-in callback or an install link) is not broadcast; any other lone link in a
// registered scheme still is.
#include <optional>
#include <string>
#include <vector>

#include "app/deeplink.hpp"

namespace corvanthe {

struct SecondLaunchPlan {
  std::optional<std::string> broadcast;       // the one URL of "deep-link://new-url"
  std::vector<AuthCallbackParams> sign_ins;   // in argument order
  std::vector<DeepLinkInstall> installs;      // payloads of "deep-link-install", in order
};

// The launch's link when, after the program path, there is exactly one argument and it is a
// URL in a registered scheme (trimmed of surrounding blanks).
std::optional<std::string> lone_deep_link(const std::vector<std::string>& argv);

// The arguments a restart runs the program with: `argv` without the links it was started
// from (every argument that is a URL in a registered scheme), so that a program first opened
// by an install or sign-in link does not act on that link again. The program path stays first.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv);

// `argv` is the second process's full argument list, program path first.
SecondLaunchPlan plan_second_launch(const std::vector<std::string>& argv);

}  // namespace corvanthe
