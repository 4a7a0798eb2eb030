#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AppState.h"
#include "app/ItemList.h"
#include "app/ProgramDir.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "platform/Files.h"

// Every test case gets a fresh program directory, an empty item list, a
// clean program state, and message boxes that are recorded, not shown.
class ProgramScope {
public:
    ProgramScope() {
        velmora::app::SetProgramDirectoryOverride(
            velmora::gui::ToGbk(QDir(dir_.path()).absolutePath()));
        velmora::app::Items().Clear();
        velmora::app::AppState& state = velmora::app::State();
        state.SetInputMode("");
        state.picFailMode = 0;
        state.packageFormat = 0;
        state.SetSavePath("");
        velmora::gui::MessageBox::setRecording(true);
    }
    ~ProgramScope() {
        velmora::app::SetProgramDirectoryOverride("");
        velmora::app::Items().Clear();
        velmora::gui::Desktop::setOpener(nullptr);
    }

    QString path(const QString& name = {}) const {
        return name.isEmpty() ? dir_.path() : QDir(dir_.path()).filePath(name);
    }
    void writeFile(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

// Records what the program hands the desktop to open, instead of opening it.
class OpenedUrls {
public:
    OpenedUrls() {
        velmora::gui::Desktop::setOpener([this](const QUrl& url) {
            urls << url;
            return true;
        });
    }
    ~OpenedUrls() { velmora::gui::Desktop::setOpener(nullptr); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    QList<QUrl> urls;
};

// GBK bytes of a UTF-8 literal.
inline QByteArray GbkBytes(const char* utf8) {
    return QByteArray::fromStdString(velmora::platform::Utf8ToGbk(utf8));
}
