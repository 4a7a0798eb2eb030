#include "gui/CredentialWait.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <mutex>
#include <thread>

#include "app/Endpoints.h"

namespace velmora::gui {
namespace {

// Shared by the wait and the loading thread, which may outlive the wait.
struct PendingLoad {
    std::mutex mutex;
    bool done = false;
    app::CredentialLoad load;
};

// How often the wait looks for the answer: well inside the 50 ms a window
// has to answer the desktop, and nothing next to a fetch's duration.
constexpr int kPollMs = 20;

}  // namespace

app::CredentialLoad LoadOffThread(const CredentialLoader& loader, const std::string& service,
                                  QAbstractButton* cancel) {
    if (!loader) return {};
    auto pending = std::make_shared<PendingLoad>();
    std::thread([pending, loader, service] {
        app::CredentialLoad load = loader(service);
        std::lock_guard lock(pending->mutex);
        pending->load = std::move(load);
        pending->done = true;
    }).detach();

    QEventLoop loop;
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        std::lock_guard lock(pending->mutex);
        if (pending->done) loop.quit();
    });
    QMetaObject::Connection onCancel;
    if (cancel) {
        onCancel = QObject::connect(cancel, &QAbstractButton::clicked, &loop, [&] {
            cancelled = true;
            loop.quit();
        });
    }
    poll.start(kPollMs);
    loop.exec();
    poll.stop();
    QObject::disconnect(onCancel);

    std::lock_guard lock(pending->mutex);
    if (cancelled && !pending->done) {
        app::CredentialLoad load;
        load.failure = app::CredentialFailure::Cancelled;
        load.address = app::CredentialDocumentAddress(service);
        return load;
    }
    return std::move(pending->load);
}

}  // namespace velmora::gui
