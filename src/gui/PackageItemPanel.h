#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <filesystem>
#include <unordered_map>

#include "copyjob/PackageView.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace velmora::gui {

class ThumbnailCache;

// The description as the buyer will see it, its stored pictures shown from
// the package (scaled to the panel) and nothing fetched from the network.
class DescriptionBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit DescriptionBrowser(QWidget* parent = nullptr);
    void showItem(const copyjob::ViewItem& item);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The description's own names for its pictures → where they are.
    std::unordered_map<std::string, std::filesystem::path> pictures_;
};

// The side panel of "数据包预览": every picture of one item, its SKUs and
// its description.
class PackageItemPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kThumbnail{96, 96};

    PackageItemPanel(ThumbnailCache* thumbnails, QWidget* parent = nullptr);

    void showItem(const copyjob::ViewItem& item);
    QListWidget* pictures() const { return pictures_; }
    QTableWidget* skus() const { return skus_; }
    QTextBrowser* description() const { return description_; }

signals:
    void closeClicked();

private:
    void refreshPictures();

    ThumbnailCache* thumbnails_;
    QLabel* title_;
    QListWidget* pictures_;
    QTableWidget* skus_;
    DescriptionBrowser* description_;
};

}  // namespace velmora::gui
