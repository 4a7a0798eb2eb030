#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>

namespace velmora::gui {

// Small pictures of picture files, decoded on a thread of their own only
// when asked for (a view asks for the rows it paints) and kept scaled, never
// whole. A picture asked for while it is being decoded shows as a blank
// box; one that cannot be decoded as the "无图" placeholder.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    // How many scaled pictures are kept: a 1000-item package's main
    // pictures at 48×48 are about 9 MB.
    static constexpr int kKept = 2000;
    // Asked-for pictures not yet decoded; the oldest go first (their rows
    // have scrolled away and are asked for again when they come back).
    static constexpr int kWaiting = 256;

    explicit ThumbnailCache(QSize box, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    QSize box() const { return box_; }
    // The scaled picture when decoded; else a blank box and the decode is
    // started (`ready` follows).
    QPixmap thumbnail(const QString& path);
    QPixmap placeholder() const { return missing_; }
    // Whether the picture was decoded and could not be read.
    bool failed(const QString& path) const { return failed_.contains(path); }

    // The picture at `path` scaled to fit `box` while it is decoded; a null
    // image when it cannot be read.
    static QImage Decode(const QString& path, QSize box);

signals:
    // Decoded pictures have come in (one signal for a burst of them).
    void ready();

private:
    struct Waiting {
        std::mutex mutex;
        std::deque<QString> paths;
    };
    void decodeNext();
    void take(const QString& path, const QImage& image);

    QSize box_;
    QPixmap loading_;
    QPixmap missing_;
    QCache<QString, QPixmap> kept_;
    QSet<QString> failed_;
    QSet<QString> asked_;  // waiting or being decoded
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    QTimer announce_;
    QThreadPool pool_;
};

}  // namespace velmora::gui
