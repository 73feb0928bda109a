#pragma once
// The update check's lookups (addons/remote_check.hpp), filled in by every catalogue client.
#include "addons/remote_check.hpp"

namespace corvanthe {

struct CallContext;

// The lookups of every catalogue client over the call's services, on its clock. A client
// that is not built in leaves its lookups empty.
RemoteSources make_remote_sources(CallContext& call);

}  // namespace corvanthe
