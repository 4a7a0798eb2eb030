#pragma once

// Process housekeeping of the long-running desktop program. Both calls are
// best effort: a failure is ignored by every caller.
namespace velmora::platform {

// Hands unused heap pages back to the system.
bool TrimWorkingSet();
// Keeps the process on the first processor.
bool RestrictToFirstProcessor();

}  // namespace velmora::platform
