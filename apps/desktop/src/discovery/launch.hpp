#pragma once
// Starting the game through the Battle.net launcher: the desktop opens a `battlenet://`
// link for the client's product code; the program itself starts no game process.
#include <string>

#include "common/result.hpp"
#include "records/client.hpp"

namespace corvanthe {

// The launcher's product code for a client. A code read from `.build.info` (forever
// clients) is used only when it is made of ASCII letters, digits and `_`, so the link
// carries nothing but the code.
std::string battlenet_product_code(const WowClient& client);

// Body of "launch_wow_client": hands "battlenet://{code}" to xdg-open without waiting.
// Answers "Opening Battle.net for {name}..." once the opener started.
Result<std::string> launch_wow_client(const WowClient& client);

}  // namespace corvanthe
