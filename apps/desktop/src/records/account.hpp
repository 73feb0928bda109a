/*
 * Defines the user and the session that wraps it; each lists its members with their JSON keys for
 * the record layer.
 */
#pragma once
// The signed-in session with the product's web service, kept in the settings.
#include <cstdint>
#include <string>

#include "records/record.hpp"

namespace corvanthe {

struct CorvantheAuthUser {
  std::int64_t id = 0;
  std::string bnet_sub;
  std::string battletag;
  std::int64_t created_at = 0;

  static constexpr std::string_view record_name = "CorvantheAuthUser";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CorvantheAuthUser;
    // `createdAt` may be missing and then stays 0. The other three keys must be present, or
    // reading the user fails, and with it the session that contains it.
    return std::make_tuple(required<&S::id>("id"), required<&S::bnet_sub>("bnetSub"),
                           required<&S::battletag>("battletag"), defaulted<&S::created_at>("createdAt"));
  }
};

struct CorvantheAuthSession {
  std::string token;
  CorvantheAuthUser user;
  std::uint64_t logged_in_at = 0;

  static constexpr std::string_view record_name = "CorvantheAuthSession";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CorvantheAuthSession;
    return std::make_tuple(required<&S::token>("token"), required<&S::user>("user"),
                           required<&S::logged_in_at>("loggedInAt"));
  }
};

}  // namespace corvanthe
