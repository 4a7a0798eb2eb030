#pragma once

#include <string>

#include "app/CredentialDocument.h"
#include "gui/StartSequence.h"

class QAbstractButton;

namespace velmora::gui {

// Runs `loader` for `service` on a thread of its own while this thread's
// event loop keeps turning, so the window on screen paints, moves and
// answers the desktop however long the service takes. A click on `cancel`
// (when given) ends the wait at once with CredentialFailure::Cancelled; the
// abandoned fetch ends on its own time-out and its answer is dropped.
app::CredentialLoad LoadOffThread(const CredentialLoader& loader, const std::string& service,
                                  QAbstractButton* cancel);

}  // namespace velmora::gui
