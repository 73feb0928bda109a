#pragma once
// Runs one command through the corvanthe-invoke tool in a process of its own, as a script
// would, and answers the JSON it printed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "process/process.hpp"
#include "records/record.hpp"

namespace corvanthe::testing {

// The printed answer; null after a failed run, which the expectations have reported.
inline Json invoke_tool(const std::string& name, const std::string& payload) {
  auto run = run_process({CORVANTHE_INVOKE_BIN, name, payload}, RunOptions{.timeout = std::chrono::seconds(60)});
  EXPECT_TRUE(run) << run.error();
  if (!run) return Json();
  EXPECT_EQ(run->exit_code, 0) << run->err;
  auto parsed = json::parse(run->out);
  EXPECT_TRUE(parsed) << run->out << run->err;
  return parsed ? *parsed : Json();
}

}  // namespace corvanthe::testing
