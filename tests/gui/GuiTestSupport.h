#pragma once

#include <QDir>
#include <QElapsedTimer>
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
    ProgramScope() : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
        // The documents folder (default packages) inside the test's folder.
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral(".config"))));
        velmora::app::SetProgramDirectoryOverride(
            velmora::gui::ToPath(QDir(dir_.path()).absolutePath()));
        velmora::app::Items().Clear();
        velmora::app::AppState& state = velmora::app::State();
        state.SetInputMode("");
        state.picFailMode = 0;
        state.packageFormat = 0;
        state.SetSavePath("");
        velmora::gui::MessageBox::setRecording(true);
    }
    ~ProgramScope() {
        qputenv("HOME", home_);
        if (config_.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", config_);
        }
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
    QByteArray home_;
    QByteArray config_;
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

// The desktop's opener (xdg-open) as a script that ends with `status` and
// leaves its argument in a file; status -1: no opener at all. PATH holds only
// the script's folder while this lives.
class FakeOpener {
public:
    explicit FakeOpener(int status) : path_(qgetenv("PATH")) {
        velmora::gui::Desktop::setOpener(nullptr);
        if (status >= 0) {
            QFile script(dir_.filePath(QStringLiteral("xdg-open")));
            if (script.open(QIODevice::WriteOnly)) {
                script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp'\n"
                                            "/bin/mv '%1.tmp' '%1'\nexit %2\n")
                                 .arg(argumentFile())
                                 .arg(status)
                                 .toUtf8());
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        qputenv("PATH", dir_.path().toUtf8());
    }
    ~FakeOpener() { qputenv("PATH", path_); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    QString argumentFile() const { return dir_.filePath(QStringLiteral("argument")); }
    // What the opener was given; empty until it ran.
    QString argument() const {
        QFile file(argumentFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};
