/*
 * Shows one item of a package in a side panel: its title, a grid of every picture, a table of its
 * SKUs and its description. PackageItemPanel::showItem fills each part and hands the item on to
 * DescriptionBrowser, which rewrites the description's file links into private keys and answers
 * only those keys, from the stored files, in loadResource. Picture icons come from the shared
 * ThumbnailCache; each of its ready signals sets every entry's icon again from the cache, using
 * the file path kept in the entry.
 */
#include "gui/PackageItemPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/GuiText.h"
#include "gui/ThumbnailCache.h"

namespace velmora::gui {

namespace {

// Stands for a stored picture of the description (by its number) in the
// text the browser is given, so it only ever loads those.
const QString kPictureScheme = QStringLiteral("velmora-picture");
// Description pictures are shown at most this wide.
constexpr int kDescriptionWidth = 360;
// Where the picture list keeps each picture's file (an empty one is missing).
constexpr int kPathRole = Qt::UserRole;

// The label is owned by `parent`; only its boldness differs from a plain label.
QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

DescriptionBrowser::DescriptionBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With link opening off, a click on a link in the description does not replace the shown
    // description.
    setOpenLinks(false);
}

void DescriptionBrowser::showItem(const copyjob::ViewItem& item) {
    // Keys of the item shown before must not answer for this one.
    pictures_.clear();
    QString html = FromGbk(item.description);
    int number = 0;
    for (const copyjob::ViewPicture& picture : item.descriptionPictures) {
        // Keys follow the picture's place in descriptionPictures, missing ones included: the third
        // picture becomes "velmora-picture:2".
        const QString key = QStringLiteral("%1:%2").arg(kPictureScheme).arg(number++);
        const QString name = FromGbk(picture.name);
        // A Windows drive path is written "file:///D:\…", a POSIX one "file:///home/…".
        for (const QString& prefix : {QStringLiteral("file:///"), QStringLiteral("file://")}) {
            html.replace(prefix + name, key, Qt::CaseInsensitive);
        }
        // A missing picture's link is still rewritten but gets no entry, so it shows no image
        // instead of its original address.
        if (picture.state == copyjob::PictureState::Present) {
            pictures_.emplace(key.toStdString(), picture.path);
        }
    }
    // The map is complete before setHtml, which may already ask for the images.
    setHtml(html);
}

QVariant DescriptionBrowser::loadResource(int type, const QUrl& name) {
    // Nothing from the network, no other file: a description is the
    // package's data, whoever wrote it.
    if (type != QTextDocument::ImageResource) return {};
    // Lookup is by the whole URL text, so any address other than one of this item's keys finds
    // nothing.
    const auto it = pictures_.find(name.toString().toStdString());
    if (it == pictures_.end()) return {};
    // The decoded image is bounded by 360 x 1440; a file that cannot be decoded gives a null image
    // and is then shown like a missing one.
    const QImage image =
        ThumbnailCache::Decode(FromPath(it->second), {kDescriptionWidth, 4 * kDescriptionWidth});
    return image.isNull() ? QVariant() : QVariant(image);
}

PackageItemPanel::PackageItemPanel(ThumbnailCache* thumbnails, QWidget* parent)
    : QWidget(parent), thumbnails_(thumbnails) {
    setObjectName(QStringLiteral("宝贝详情"));
    setAccessibleName(QStringLiteral("宝贝详情"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("详情标题"));
    title_->setAccessibleName(QStringLiteral("宝贝标题"));
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QPushButton(QStringLiteral("关闭详情"), this);
    close->setObjectName(QStringLiteral("关闭详情"));
    close->setAccessibleName(QStringLiteral("关闭详情"));
    close->setToolTip(QStringLiteral("关闭详情（Esc）"));
    connect(close, &QPushButton::clicked, this, &PackageItemPanel::closeClicked);

    pictures_ = new QListWidget(this);
    pictures_->setObjectName(QStringLiteral("全部图片"));
    pictures_->setAccessibleName(QStringLiteral("全部图片"));
    pictures_->setViewMode(QListView::IconMode);
    pictures_->setIconSize(kThumbnail);
    pictures_->setResizeMode(QListView::Adjust);
    pictures_->setMovement(QListView::Static);
    // Room for one row of 96-pixel thumbnails plus their captions: 136 pixels.
    pictures_->setMinimumHeight(kThumbnail.height() + 40);
    // A thumbnail that becomes ready later reaches the list through this connection.
    connect(thumbnails_, &ThumbnailCache::ready, this, &PackageItemPanel::refreshPictures);

    skus_ = new QTableWidget(0, 4, this);
    skus_->setObjectName(QStringLiteral("SKU列表"));
    skus_->setAccessibleName(QStringLiteral("SKU列表"));
    skus_->setHorizontalHeaderLabels({QStringLiteral("价格"), QStringLiteral("数量"),
                                      QStringLiteral("商家编码"), QStringLiteral("销售属性")});
    skus_->horizontalHeader()->setStretchLastSection(true);
    skus_->verticalHeader()->hide();
    // The SKU table is for reading only.
    skus_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    description_ = new DescriptionBrowser(this);
    description_->setObjectName(QStringLiteral("宝贝描述"));
    description_->setAccessibleName(QStringLiteral("宝贝描述"));

    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(Heading(QStringLiteral("图片"), this));
    layout->addWidget(pictures_);
    layout->addWidget(Heading(QStringLiteral("SKU"), this));
    layout->addWidget(skus_);
    layout->addWidget(Heading(QStringLiteral("描述"), this));
    // The description takes the spare height, twice the share of the stretchable parts above it.
    layout->addWidget(description_, 2);
}

void PackageItemPanel::showItem(const copyjob::ViewItem& item) {
    title_->setText(QStringLiteral("第%1个宝贝  %2").arg(item.record).arg(FromGbk(item.title)));
    // Clearing deletes the previous item's entries before the new ones are added.
    pictures_->clear();
    auto add = [this](const std::vector<copyjob::ViewPicture>& pictures, const QString& kind) {
        int number = 0;
        for (const copyjob::ViewPicture& picture : pictures) {
            const bool shown = picture.state == copyjob::PictureState::Present;
            // Numbering restarts for each kind: "主图1", "主图2（没有）", then "属性图1", and so on.
            auto* entry = new QListWidgetItem(QStringLiteral("%1%2").arg(kind).arg(++number) +
                                                  (shown ? QString() : QStringLiteral("（没有）")),
                                              pictures_);
            entry->setToolTip(FromGbk(picture.name));
            // An empty path marks a missing picture, which refreshPictures shows with the
            // placeholder.
            entry->setData(kPathRole, shown ? FromPath(picture.path) : QString());
        }
    };
    add(item.mainPictures, QStringLiteral("主图"));
    add(item.propertyPictures, QStringLiteral("属性图"));
    add(item.descriptionPictures, QStringLiteral("描述图"));
    refreshPictures();

    // The row count is set first, and every cell is then given a new item, so no cell of the
    // previous item remains.
    skus_->setRowCount(static_cast<int>(item.skus.size()));
    int row = 0;
    for (const copyjob::ViewSku& sku : item.skus) {
        int column = 0;
        // The order of these four texts must match the header labels.
        for (const std::string* text : {&sku.price, &sku.quantity, &sku.outerId, &sku.properties}) {
            skus_->setItem(row, column++, new QTableWidgetItem(FromGbk(*text)));
        }
        ++row;
    }
    description_->showItem(item);
}

void PackageItemPanel::refreshPictures() {
    for (int i = 0; i < pictures_->count(); ++i) {
        QListWidgetItem* entry = pictures_->item(i);
        const QString path = entry->data(kPathRole).toString();
        entry->setIcon(path.isEmpty() ? thumbnails_->placeholder() : thumbnails_->thumbnail(path));
    }
}

}  // namespace velmora::gui
