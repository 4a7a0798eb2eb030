#pragma once

// Process housekeeping of the long-running desktop program. Every call is
// best effort: a failure is ignored by every caller.
namespace velmora::platform {

// Hands unused heap pages back to the system.
bool TrimWorkingSet();
// Keeps the process on the first processor.
bool RestrictToFirstProcessor();
// The window's program calls this once: from then on work threads give way
// to the window's thread. The job's workers, downloads and crawlers share the
// first processor with the window, and a window that waits for them to yield
// answers the desktop late. The command line leaves its workers as they are.
void LowerWorkThreads();
// Called by each work thread as it starts; gives way when asked to above.
bool MakeBackgroundThread();

}  // namespace velmora::platform
