/*
 * Lays out, paints and tracks the mouse over the navigation bar, each item in a fixed cell whose
 * place comes from its 1-based number alone. Painting, hit testing, tooltips and the size hint all
 * go through itemRect, so a layout change made there moves all of them together. Hover and press
 * are kept as item numbers, 0 meaning none, and a click is reported only when the left button is
 * released over the item it was pressed on.
 */
#include "gui/NavBar.h"

#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace velmora::gui {

NavBar::NavBar(QWidget* parent) : QWidget(parent) {
    setObjectName("NavBar");
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NavBar::addItem(const QPixmap& picture, const QString& caption) {
    items_.append({picture, caption, QString()});
    updateGeometry();
    update();
}

void NavBar::setSeparatorAfter(int item) {
    separatorAfter_ = item;
    updateGeometry();
    update();
}

void NavBar::setItemToolTip(int item, const QString& tip) {
    // Numbers outside 1..count() are ignored, so a tip set before its item is added is lost.
    if (item >= 1 && item <= count()) items_[item - 1].tip = tip;
}

QString NavBar::itemToolTip(int item) const {
    return item >= 1 && item <= count() ? items_[item - 1].tip : QString();
}

// Tooltip events are consumed here either way, so the base handler never shows the bar's own
// toolTip; over a gap or a tipless item any shown tip is hidden.
bool NavBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int item = itemAt(help->pos());
        if (item != 0 && !itemToolTip(item).isEmpty()) {
            QToolTip::showText(help->globalPos(), itemToolTip(item), this, itemRect(item));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

QString NavBar::caption(int item) const {
    return item >= 1 && item <= count() ? items_[item - 1].caption : QString();
}

QRect NavBar::itemRect(int item) const {
    // Cells are 70 pixels apart, and items after the separator move 11 further: with the separator
    // after item 3, item 3 starts at x 140 and item 4 at 3 * 70 + 11 = 221.
    int x = (item - 1) * (kCellWidth + kGap);
    if (separatorAfter_ > 0 && item > separatorAfter_) x += kSeparatorWidth;
    return QRect(x, (height() - kCellHeight) / 2, kCellWidth, kCellHeight);
}

int NavBar::itemAt(const QPoint& pos) const {
    for (int i = 1; i <= count(); ++i) {
        if (itemRect(i).contains(pos)) return i;
    }
    return 0;
}

QSize NavBar::sizeHint() const {
    if (items_.isEmpty()) return QSize(0, kCellHeight);
    // The width ends at the last cell's right edge: 7 items, separator after 6, put item 7 at 431,
    // its right edge at 495, width 496.
    return QSize(itemRect(count()).right() + 1, kCellHeight);
}

void NavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    for (int i = 1; i <= count(); ++i) {
        const QRect cell = itemRect(i);
        // A pressed item is shaded more strongly (alpha 110) than a hovered one (55), and pressing
        // wins when both apply.
        if (i == pressed_ || i == hovered_) {
            QColor back = pal.color(QPalette::Highlight);
            back.setAlpha(i == pressed_ ? 110 : 55);
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 6, 6);
        }
        const Item& item = items_[i - 1];
        // Larger pictures are drawn squeezed into at most 36 x 36, 3 pixels below the cell's top;
        // the caption fills the rest of the cell below it.
        const QSize pic = item.picture.size().boundedTo(QSize(36, 36));
        const QRect picRect(cell.center().x() - pic.width() / 2, cell.top() + 3, pic.width(),
                            pic.height());
        p.drawPixmap(picRect, item.picture);
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(QRect(cell.left(), picRect.bottom() + 1, cell.width(),
                         cell.bottom() - picRect.bottom()),
                   Qt::AlignHCenter | Qt::AlignVCenter, item.caption);
        if (i == separatorAfter_) {
            // The line sits in the space between the cells: after item 3, whose right edge is 204,
            // it falls at 204 + 2 + 5 + 1 = 212, between 205 and item 4 at 221.
            const int x = cell.right() + kGap / 2 + kSeparatorWidth / 2 + 1;
            p.setPen(QPen(pal.color(QPalette::Mid), 1));
            p.drawLine(x, cell.top() + 6, x, cell.bottom() - 6);
        }
    }
}

void NavBar::mouseMoveEvent(QMouseEvent* event) {
    const int item = itemAt(event->position().toPoint());
    if (item != hovered_) {
        hovered_ = item;
        update();
    }
}

void NavBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A press outside every cell stores 0, so no click can follow it.
    pressed_ = itemAt(event->position().toPoint());
    update();
}

void NavBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int item = itemAt(event->position().toPoint());
    const int pressed = pressed_;
    pressed_ = 0;
    update();
    // pressed_ is cleared before the signal, so a release away from the pressed item cancels the
    // click and the highlight is gone whatever the slot does.
    if (item != 0 && item == pressed) emit itemClicked(item);
}

void NavBar::leaveEvent(QEvent*) {
    // No move event arrives after the mouse leaves, so the hover highlight is cleared here.
    hovered_ = 0;
    update();
}

}  // namespace velmora::gui
