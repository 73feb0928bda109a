/*
 * Sorts a launch's argument list into sign-ins and installs by trying each argument with the two
 * link parsers, and strips or singles out registered links for restart and broadcast.
 */
#include "app/second_launch.hpp"

#include "common/text.hpp"

namespace corvanthe {

std::optional<std::string> lone_deep_link(const std::vector<std::string>& argv) {
  if (argv.size() != 2 || !is_registered_deep_link(argv[1])) return std::nullopt;
  return trimmed(argv[1]);
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0 && is_registered_deep_link(argv[i])) continue;
    kept.push_back(argv[i]);
  }
  return kept;
}

SecondLaunchPlan plan_second_launch(const std::vector<std::string>& argv) {
  SecondLaunchPlan plan;
  bool acted_on_lone = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    bool acted = false;
    if (auto params = parse_auth_callback_url(argv[i])) {
      plan.sign_ins.push_back(std::move(*params));
      acted = true;
    } else if (auto install = parse_deeplink(argv[i])) {
      plan.installs.push_back(std::move(*install));
      acted = true;
    }
    // Index 1 is the one position a lone link can have. With {path, install link} the install is
    // queued and `broadcast` stays empty; with {path, link, link} there is no lone link to begin
    // with.
    if (i == 1 && acted) acted_on_lone = true;
  }
  auto lone = lone_deep_link(argv);
  if (lone && !acted_on_lone) plan.broadcast = std::move(lone);
  return plan;
}

}  // namespace corvanthe
