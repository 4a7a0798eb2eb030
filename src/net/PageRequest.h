#pragma once

#include "net/RequestMailbox.h"

namespace velmora::net {

inline constexpr const char* kPageAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The worker routine of one guarded fetch: reads the request record, opens a
// session, connection and request, publishes them in a progress record, runs
// the exchange and leaves a result record. Only plain HTTP is spoken; the
// three handles stay open for the caller to close.
void PageRequest(RequestMailbox& mailbox);

}  // namespace velmora::net
