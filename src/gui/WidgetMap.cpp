/*
 * Builds a text map of every visible top-level window and its visible named controls, and keeps a
 * file matching it. WidgetMapText writes one line per window and then one per control, each with a
 * screen box and its text flattened by OneLine. PublishWidgetMap's timer rebuilds the text every
 * kCheckMs and writes the file only when the text differs from the last one written.
 */
#include "gui/WidgetMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "gui/GuiText.h"
#include "platform/Files.h"

namespace velmora::gui {
namespace {

constexpr int kCheckMs = 200;

QString OneLine(QString text) {
    // CRLF is folded first, so "a\r\nb" becomes one "\n" marker with no stray carriage return left
    // behind.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\\n"));
    // Tabs separate the map's fields, so none may stay inside a text.
    text.replace(u'\t', u' ');
    return text;
}

QString Box(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString ControlText(const QWidget* widget) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(widget)) return b->text();
    if (const auto* e = qobject_cast<const QLineEdit*>(widget)) return e->text();
    if (const auto* l = qobject_cast<const QLabel*>(widget)) return l->text();
    if (const auto* p = qobject_cast<const QProgressBar*>(widget)) return p->text();
    return {};
}

}  // namespace

QString WidgetMapText() {
    QString text;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        // Message boxes and menus have no name of ours: their class's.
        const QString name = window->objectName().isEmpty()
                                 ? QString::fromLatin1(window->metaObject()->className())
                                 : window->objectName();
        text += name + u'\t' + Box(window->frameGeometry()) + u'\t' +
                OneLine(window->windowTitle()) + u'\n';
        for (const QWidget* control : window->findChildren<QWidget*>()) {
            // A button without a name of ours (a message box's) goes by its
            // caption.
            QString controlName = control->objectName();
            // Qt's own internal widgets carry a "qt_" name and are treated as unnamed.
            if (controlName.isEmpty() || controlName.startsWith(QStringLiteral("qt_"))) {
                const auto* button = qobject_cast<const QAbstractButton*>(control);
                controlName = button ? OneLine(button->text()) : QString();
            }
            // Windows of their own (a summary over the main window) have
            // lines of their own.
            if (controlName.isEmpty() || !control->isVisible() || control->isWindow()) continue;
            // The top-left is mapped to screen coordinates, so controls inside nested widgets
            // still get global positions.
            const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
            text += name + u'/' + controlName + u'\t' + Box(r) + u'\t' +
                    OneLine(ControlText(control)) + u'\n';
        }
    }
    return text;
}

std::unique_ptr<QObject> PublishWidgetMap(const QString& file) {
    auto timer = std::make_unique<QTimer>();
    auto last = std::make_shared<QString>();
    // The last written text lives in a shared string captured by the lambda, so it outlives this
    // function and lasts as long as the connection.
    QObject::connect(timer.get(), &QTimer::timeout, [file, last] {
        const QString text = WidgetMapText();
        if (text == *last) return;
        // A failed write is tried again at the next check.
        if (platform::WriteFileBytes(ToPath(file), text.toStdString(), nullptr, false))
            *last = text;
    });
    // The returned unique_ptr owns the timer; destroying it stops the checks.
    timer->start(kCheckMs);
    return timer;
}

}  // namespace velmora::gui
