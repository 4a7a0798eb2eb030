#include "gui/ThumbnailCache.h"

#include <QImageReader>
#include <QPainter>

#include "platform/Process.h"

namespace velmora::gui {

namespace {

QPixmap Box(QSize size, bool crossed) {
    QPixmap box(size);
    box.fill(QColor(0xF2, 0xF2, 0xF2));
    if (crossed) {
        QPainter painter(&box);
        painter.setPen(QColor(0xB0, 0xB0, 0xB0));
        painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
        painter.drawText(box.rect(), Qt::AlignCenter, QStringLiteral("无图"));
    }
    return box;
}

}  // namespace

ThumbnailCache::ThumbnailCache(QSize box, QObject* parent)
    : QObject(parent),
      box_(box),
      loading_(Box(box, false)),
      missing_(Box(box, true)),
      kept_(kKept) {
    // One decoder: the GUI thread and the package reader keep the other core.
    pool_.setMaxThreadCount(1);
    announce_.setSingleShot(true);
    announce_.setInterval(30);
    connect(&announce_, &QTimer::timeout, this, &ThumbnailCache::ready);
}

ThumbnailCache::~ThumbnailCache() {
    {
        std::lock_guard lock(waiting_->mutex);
        waiting_->paths.clear();
    }
    // A decode under way hands its picture to this object: let it end first.
    pool_.waitForDone();
}

QPixmap ThumbnailCache::thumbnail(const QString& path) {
    if (const QPixmap* kept = kept_.object(path)) return *kept;
    if (failed_.contains(path)) return missing_;
    if (!asked_.contains(path)) {
        asked_.insert(path);
        {
            std::lock_guard lock(waiting_->mutex);
            waiting_->paths.push_back(path);
            if (static_cast<int>(waiting_->paths.size()) > kWaiting) {
                asked_.remove(waiting_->paths.front());
                waiting_->paths.pop_front();
            }
        }
        pool_.start([this] { decodeNext(); });
    }
    return loading_;
}

void ThumbnailCache::decodeNext() {
    // Decoding gives way to the window's thread, which paints what comes.
    platform::MakeBackgroundThread();
    QString path;
    {
        std::lock_guard lock(waiting_->mutex);
        if (waiting_->paths.empty()) return;
        // The newest first: the rows on screen now.
        path = waiting_->paths.back();
        waiting_->paths.pop_back();
    }
    const QImage image = Decode(path, box_);
    QMetaObject::invokeMethod(
        this, [this, path, image] { take(path, image); }, Qt::QueuedConnection);
}

void ThumbnailCache::take(const QString& path, const QImage& image) {
    asked_.remove(path);
    if (image.isNull()) {
        failed_.insert(path);
    } else {
        kept_.insert(path, new QPixmap(QPixmap::fromImage(image)));
    }
    if (!announce_.isActive()) announce_.start();
}

QImage ThumbnailCache::Decode(const QString& path, QSize box) {
    QImageReader reader(path);
    // The package's pictures are all ".tbi": the bytes tell the kind.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        // JPEG is decoded straight at the small size, the others scaled
        // while read: the whole picture is never kept.
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    return reader.read();
}

}  // namespace velmora::gui
