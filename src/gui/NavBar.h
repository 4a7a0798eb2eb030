#pragma once

#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

namespace velmora::gui {

// The custom-drawn navigation bar of the header strip: items of a picture
// and a caption in cells of 65 x 58 pixels, 5 pixels apart, with an optional
// separator line after one item. A click reports the item's number (1-based).
class NavBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 65;
    static constexpr int kCellHeight = 58;
    static constexpr int kGap = 5;
    static constexpr int kSeparatorWidth = 11;

    explicit NavBar(QWidget* parent = nullptr);

    void addItem(const QPixmap& picture, const QString& caption);
    void setSeparatorAfter(int item);
    // Shown when the mouse rests on the item.
    void setItemToolTip(int item, const QString& tip);
    QString itemToolTip(int item) const;
    int count() const { return int(items_.size()); }
    QString caption(int item) const;
    // The cell of item (1-based) in the bar's coordinates.
    QRect itemRect(int item) const;
    int itemAt(const QPoint& pos) const;
    QSize sizeHint() const override;

signals:
    void itemClicked(int item);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Item {
        QPixmap picture;
        QString caption;
        QString tip;
    };
    QVector<Item> items_;
    int separatorAfter_ = 0;
    int hovered_ = 0;
    int pressed_ = 0;
};

}  // namespace velmora::gui
