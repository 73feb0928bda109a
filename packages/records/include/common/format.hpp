#pragma once
// Text formatting for messages: g++ 12's standard library has no <format>, so the
// program formats through {fmt}, whose syntax is the same.
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvanthe {
using fmt::format;
}
