#pragma once
// Fallible operations answer either a value or the sentence the user reads.
#include <expected>
#include <string>
#include <utility>

namespace corvanthe {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace corvanthe
