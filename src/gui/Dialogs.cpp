#include "gui/Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace velmora::gui {
namespace {

bool g_recording = false;
QList<MessageBox::Shown> g_shown;
QList<MessageBox::Shown> g_asked;
QList<bool> g_answers;
std::optional<QString> g_nextFileName;
QString g_lastFolder;
std::function<bool(const QUrl&)> g_opener;

// The file list of a file dialog with its size, type and date columns in
// the program's (Chinese) locale.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3) {
            return QIdentityProxyModel::data(index, role);
        }
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : chinese.formattedDataSize(info.size());
            case 2:
                if (info.isDir()) return QStringLiteral("文件夹");
                return info.suffix().isEmpty()
                           ? QStringLiteral("文件")
                           : QStringLiteral("%1 文件").arg(info.suffix().toUpper());
            default:
                return chinese.toString(info.lastModified(), QLocale::ShortFormat);
        }
    }
};

std::optional<QString> TakeNextFileName() {
    std::optional<QString> name = g_nextFileName;
    g_nextFileName.reset();
    return name;
}

// A box as narrow as a short text ("已经保存！") leaves the window manager
// no room for its title beside the title bar's icon and buttons: the box
// is widened to hold the title and that room. Openbox's default theme
// spends 68 pixels of a 208-pixel box's title bar on the icon and the three
// buttons (Xvfb, measured on a screenshot); 100 leaves the title its margins.
void FitTitle(QMessageBox& box) {
    constexpr int kTitleBarRoom = 100;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& text, const QString& title) {
    if (g_recording) {
        g_shown.append({text, title});
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // A path or address in the text is there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    FitTitle(box);
    box.exec();
}

void MessageBox::setRecording(bool on) {
    g_recording = on;
    g_shown.clear();
    g_asked.clear();
    g_answers.clear();
}

bool MessageBox::question(QWidget* parent, const QString& text, const QString& title) {
    if (g_recording) {
        g_asked.append({text, title});
        return g_answers.isEmpty() ? true : g_answers.takeFirst();
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void MessageBox::setAnswers(QList<bool> answers) {
    g_answers = std::move(answers);
}

QList<MessageBox::Shown> MessageBox::takeAsked() {
    QList<Shown> asked;
    asked.swap(g_asked);
    return asked;
}

QList<MessageBox::Shown> MessageBox::takeShown() {
    QList<Shown> shown;
    shown.swap(g_shown);
    return shown;
}

void FileDialog::prepare(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
}

namespace {

// Open or save: a file chosen in the dialog, empty for Cancel. The test seam
// answers in place of the dialog.
QString ChooseFile(QWidget* parent, const QString& filter, const QString& folder,
                   QFileDialog::AcceptMode mode, const QString& defaultSuffix) {
    g_lastFolder = folder;
    if (auto next = TakeNextFileName()) return *next;
    QFileDialog dialog(parent, QString(), folder, filter);
    FileDialog::prepare(dialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QString FileDialog::getOpenFileName(QWidget* parent, const QString& filter,
                                    const QString& folder) {
    return ChooseFile(parent, filter, folder, QFileDialog::AcceptOpen, QString());
}

QString FileDialog::getSaveFileName(QWidget* parent, const QString& filter,
                                    const QString& defaultSuffix, const QString& folder) {
    return ChooseFile(parent, filter, folder, QFileDialog::AcceptSave, defaultSuffix);
}

void FileDialog::setNextFileName(const QString& name) {
    g_nextFileName = name;
}

QString FileDialog::lastFolder() {
    return g_lastFolder;
}

void Desktop::open(QWidget* parent, const QUrl& url, const QString& failureMessage) {
    QPointer<QWidget> owner(parent);
    auto fail = [owner, failureMessage] {
        MessageBox::information(owner, failureMessage, QStringLiteral("提示"));
    };
    if (g_opener) {
        if (!g_opener(url)) fail();
        return;
    }
    // Only web addresses and files go to the opener: an address from an
    // imported list could be anything, an option of the opener among it.
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                     !url.host().isEmpty();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if ((!web && !url.isLocalFile()) || opener.isEmpty()) {
        fail();
        return;
    }
    // The opener tells by its status whether it found a program; Qt's own
    // hand-over only tells whether the opener started.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments(
        {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0) fail();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         fail();
                         process->deleteLater();
                     });
    process->start();
}

void Desktop::setOpener(std::function<bool(const QUrl&)> opener) {
    g_opener = std::move(opener);
}

}  // namespace velmora::gui
