/*
 * Builds the collect tab: an address row, a save-path row, the item table over the shared list
 * app::Items(), a column of list commands, a progress row and a log tab. List commands work on the
 * model's list directly and then refresh the count label; start, pause and summary clicks go to
 * their own members, and stop emits stopJobClicked or stopCrawlClicked. jobActive_ and
 * crawlActive_, set from outside, decide whether stop is enabled and what it does. The save path
 * lives in app::State() and is set from box edits, setSavePath and changeSavePath. The log is held
 * twice: fullLog_ keeps every line for copying and saving, while logLines_ shows at most
 * kLogLinesShown of them.
 */
#include "gui/CollectPage.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppState.h"
#include "app/ItemList.h"
#include "app/ListFile.h"
#include "app/SavePath.h"
#include "app/SettingsFile.h"
#include "app/ProgramDir.h"
#include "app/Spreadsheet.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/ItemListModel.h"
#include "gui/LogModel.h"
#include "gui/PackageViewWindow.h"

namespace velmora::gui {
namespace {

const QString kListFilter = QStringLiteral("宝贝列表文件(*.txt)");
const QString kCsvFilter = QStringLiteral("逗号分隔符文件(*.csv)");
const QString kLogFilter = QStringLiteral("文本文件(*.txt)");

// Gives the button an object name and a minimum size but no place; each caller adds it to a
// layout.
QPushButton* Button(const QString& name, const QString& caption, QWidget* parent, QSize size) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setMinimumSize(size);
    return button;
}

// Notice text and title are GBK bytes, converted to QString before they are shown.
void Show(QWidget* parent, const app::Notice& notice) {
    MessageBox::information(parent, FromGbk(notice.text), FromGbk(notice.title));
}

}  // namespace

const QString CollectPage::kSampleShopAddress = QStringLiteral("https://shop71839402.taobao.com/");

CollectPage::CollectPage(QWidget* parent) : QWidget(parent) {
    setObjectName("采集");
    // The builders run in this order, and the list panel is built before updateStopButton, which
    // needs stop_ from buildListCommands.
    QGridLayout* addressRows = buildAddressRows();
    QWidget* panel = buildListPanel();
    QHBoxLayout* progressRow = buildProgressRow();
    QTabWidget* logTabs = buildLogTabs();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(addressRows);
    layout->addWidget(panel, 3);
    layout->addLayout(progressRow);
    layout->addWidget(logTabs, 2);
    // Both activity flags start false, so the stop button starts disabled and without a tooltip.
    updateStopButton();
}

QGridLayout* CollectPage::buildAddressRows() {
    addressLabel_ = new QLabel(QStringLiteral("商品地址："), this);
    addressLabel_->setObjectName("透明标签1");
    addressBox_ = new QLineEdit(QStringLiteral("请输入宝贝地址"), this);
    addressBox_->setObjectName("编辑框1");
    auto* add = Button("添加到列表", QStringLiteral("添加到列表"), this, {90, 24});
    add->setToolTip(QStringLiteral("识别地址并把宝贝加入列表（回车）"));
    connect(add, &QPushButton::clicked, this, &CollectPage::addToListClicked);
    // Pressing Enter in the address box does the same as the button.
    connect(addressBox_, &QLineEdit::returnPressed, this, &CollectPage::addToListClicked);

    auto* saveLabel = new QLabel(QStringLiteral("保存路径："), this);
    saveLabel->setObjectName("标签保存路径");
    savePathBox_ = new QLineEdit(this);
    savePathBox_->setObjectName("编辑框3");
    // SavePath is the box's text, typed or pasted; its split (and so the
    // picture folder's name) always follows it.
    connect(savePathBox_, &QLineEdit::textEdited, this,
            [](const QString& text) { app::State().SetSavePath(ToPath(text)); });
    auto* change = Button("添加到列表2", QStringLiteral("更改"), this, {90, 24});
    connect(change, &QPushButton::clicked, this, &CollectPage::changeSavePath);
    // Beside the path it is most often about: the package a job just wrote.
    auto* openPackageButton = Button("打开数据包", QStringLiteral("打开数据包…"), this, {90, 24});
    openPackageButton->setToolTip(QStringLiteral("查看一个数据包里的宝贝、图片和问题"));
    connect(openPackageButton, &QPushButton::clicked, this, &CollectPage::openPackage);

    auto* grid = new QGridLayout;
    grid->addWidget(addressLabel_, 0, 0);
    grid->addWidget(addressBox_, 0, 1);
    grid->addWidget(add, 0, 2);
    grid->addWidget(saveLabel, 1, 0);
    grid->addWidget(savePathBox_, 1, 1);
    grid->addWidget(change, 1, 2);
    grid->addWidget(openPackageButton, 1, 3);
    return grid;
}

QWidget* CollectPage::buildListPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("图片框1");
    // No fixed minimum: the panel is at least as high as its commands.
    buildListView(panel);
    buildListMenu();
    const ListCommands commands = buildListCommands(panel);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(listView_, 1);
    panelLayout->addWidget(commands.summary, 0, Qt::AlignTop);
    panelLayout->addLayout(commands.column);
    panelLayout->addWidget(commands.sample, 0, Qt::AlignTop);
    return panel;
}

void CollectPage::buildListView(QWidget* panel) {
    // The model wraps the shared list; every list command below goes through model_->list() so
    // that the view sees the change.
    model_ = new ItemListModel(app::Items(), this);
    listView_ = new QTableView(panel);
    listView_->setObjectName("超级列表框1");
    listView_->setMinimumHeight(120);
    listView_->setModel(model_);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->verticalHeader()->hide();
    listView_->verticalHeader()->setDefaultSectionSize(20);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The name takes what the other columns leave, so price and ID stay in
    // sight at any width; the address is the narrow column it always was.
    QHeaderView* header = listView_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    const QFontMetrics metrics = listView_->fontMetrics();
    const int digits = metrics.horizontalAdvance(QStringLiteral("0"));
    // Widths follow the font: if "0" is 7 pixels wide, price gets 7*8+16 = 72 pixels and ID gets
    // 7*13+16 = 107.
    listView_->setColumnWidth(app::kPrice, digits * 8 + 16);
    listView_->setColumnWidth(app::kAddress, 50);
    listView_->setColumnWidth(app::kId, digits * 13 + 16);
    // Stretch on the name alone, with the last section not stretched, gives all spare width to the
    // name column.
    header->setSectionResizeMode(app::kName, QHeaderView::Stretch);
    // Delete takes the selected rows as "删除" does; Ctrl+A (select all) is
    // the view's own.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, listView_);
    // As a widget shortcut, Delete fires only while the table has focus, so in the address box it
    // still deletes text.
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &CollectPage::deleteSelectedRows);
}

CollectPage::ListCommands CollectPage::buildListCommands(QWidget* panel) {
    auto* countTitle = new QLabel(QStringLiteral("宝贝数："), panel);
    countTitle->setObjectName("透明标签2");
    rowCount_ = new QLabel(QStringLiteral("0"), panel);
    rowCount_->setObjectName("透明标签4");
    // The count follows inserts, removals and resets made anywhere; the list commands also refresh
    // it themselves.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model_, signal, this, &CollectPage::updateRowCount);
    }
    connect(model_, &QAbstractItemModel::modelReset, this, &CollectPage::updateRowCount);

    auto* remove = Button("按钮6", QStringLiteral("删除"), panel, {72, 24});
    auto* clear = Button("按钮7", QStringLiteral("清空"), panel, {72, 24});
    auto* import = Button("添加到列表1", QStringLiteral("导入列表"), panel, {72, 24});
    auto* exportButton = Button("按钮8", QStringLiteral("导出列表"), panel, {72, 24});
    auto* start = Button("开始", QStringLiteral("生成数据包"), panel, {91, 30});
    auto* pause = Button("暂停按钮", QStringLiteral("暂停"), panel, {91, 30});
    auto* stop = Button("停止按钮", QStringLiteral("停止"), panel, {91, 30});
    remove->setToolTip(QStringLiteral("删除选中的宝贝（Delete）"));
    start->setToolTip(QStringLiteral("把列表中的宝贝复制成数据包"));
    // Captions written top to bottom: the two buttons are narrow and tall.
    auto* summary = Button("pms", QStringLiteral("统\n计"), panel, {24, 48});
    summary->setMaximumWidth(24);
    summary->setToolTip(QStringLiteral("上次采集的统计：下载总数、成功、失败（采集结束后可用）"));
    // The summary button starts disabled, and nothing on this page enables it.
    summary->setEnabled(false);
    auto* sample = Button("按钮9", QStringLiteral("示\n例\n地\n址"), panel, {32, 112});
    sample->setMaximumWidth(32);
    sampleButton_ = sample;
    // This needs sampleButton_, assigned just above; an empty address selects kSampleShopAddress.
    setSampleAddress(QString());
    stop_ = stop;
    connect(remove, &QPushButton::clicked, this, &CollectPage::deleteSelectedRows);
    connect(clear, &QPushButton::clicked, this, &CollectPage::clearList);
    connect(import, &QPushButton::clicked, this, &CollectPage::importList);
    connect(exportButton, &QPushButton::clicked, this, &CollectPage::exportList);
    connect(start, &QPushButton::clicked, this, &CollectPage::startJobClicked);
    connect(pause, &QPushButton::clicked, this, &CollectPage::pauseJobClicked);
    // When a job and a crawl are both active, stop ends the job; with neither active the click
    // does nothing.
    connect(stop, &QPushButton::clicked, this, [this] {
        if (jobActive_) {
            emit stopJobClicked();
        } else if (crawlActive_) {
            emit stopCrawlClicked();
        }
    });
    connect(summary, &QPushButton::clicked, this, &CollectPage::summaryClicked);
    connect(sample, &QPushButton::clicked, this, &CollectPage::putSampleAddress);

    auto* commands = new QVBoxLayout;
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(countTitle);
    countRow->addWidget(rowCount_, 1);
    commands->addLayout(countRow);
    // Two groups in the column: list editing above, job control below, parted by 8 pixels of
    // space.
    for (QPushButton* b : {remove, clear, import, exportButton}) commands->addWidget(b);
    commands->addSpacing(8);
    for (QPushButton* b : {start, pause, stop}) commands->addWidget(b);
    commands->addStretch();
    return {commands, summary, sample};
}

void CollectPage::buildListMenu() {
    listMenu_ = new QMenu(QStringLiteral("列表菜单"), this);
    listMenu_->setObjectName("列表菜单");
    listMenu_->addAction(QStringLiteral("导出宝贝列表"));  // has never had an action
    listMenu_->addAction(QStringLiteral("用IE打开宝贝链接"), this,
                         &CollectPage::openCurrentAddress);
    listMenu_->addAction(QStringLiteral("用EXCEL打开宝贝列表"), this,
                         &CollectPage::openInSpreadsheet);
    listMenu_->addSeparator();
    listMenu_->addAction(QStringLiteral("复制宝贝地址"), this, &CollectPage::copyCurrentAddress);
    listMenu_->addAction(QStringLiteral("复制宝贝名称"), this, &CollectPage::copyCurrentName);
    listMenu_->addAction(QStringLiteral("删除选中宝贝"), this, &CollectPage::deleteSelectedRows);
    listMenu_->addSeparator();
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The request gives a position in viewport coordinates, which popup needs as global ones.
        listMenu_->popup(listView_->viewport()->mapToGlobal(pos));
    });
}

QHBoxLayout* CollectPage::buildProgressRow() {
    // Before the first job the bar is empty and shows no count.
    progress_ = new QProgressBar(this);
    progress_->setObjectName("进度条1");
    // A range of 0..1 with value 0 and an empty format shows an empty bar with no percentage.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QString());
    progressCounts_ = new QLabel(this);
    progressCounts_->setObjectName("进度说明");
    // The label is made wide enough for four-digit counts, so it does not change width as the
    // counts grow.
    progressCounts_->setMinimumWidth(progressCounts_->fontMetrics().horizontalAdvance(
        QStringLiteral("成功 0000 / 失败 0000")));
    crawlBusy_ = new QProgressBar(this);
    crawlBusy_->setObjectName("读取列表");
    crawlBusy_->setRange(0, 0);  // busy: the number of pages is not the point
    crawlBusy_->setTextVisible(false);
    crawlBusy_->setFixedWidth(60);
    crawlBusy_->setToolTip(QStringLiteral("正在读取宝贝列表，可按“停止”结束"));
    crawlBusy_->hide();
    crawlPages_ = new QLabel(this);
    crawlPages_->setObjectName("读取页数");
    crawlPages_->hide();
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(progressCounts_);
    progressRow->addWidget(crawlBusy_);
    progressRow->addWidget(crawlPages_);

    return progressRow;
}

QTabWidget* CollectPage::buildLogTabs() {
    auto* logTabs = new QTabWidget(this);
    logTabs->setObjectName("选择夹1");
    // The model keeps only the last kLogLinesShown lines for display; fullLog_ keeps everything.
    logLines_ = new LogModel(kLogLinesShown, this);
    log_ = new QListView(logTabs);
    log_->setObjectName("编辑框2");
    log_->setModel(logLines_);
    log_->setUniformItemSizes(true);
    log_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = createLogMenu();
        // A new menu is built on every request and freed when it closes, so Copy's enabled state
        // reflects the selection at that moment.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(log_->viewport()->mapToGlobal(pos));
    });
    auto* copyKey = new QShortcut(QKeySequence::Copy, log_);
    copyKey->setContext(Qt::WidgetShortcut);
    // As a widget shortcut, Ctrl+C copies log lines only while the log has focus.
    connect(copyKey, &QShortcut::activated, this, &CollectPage::copySelectedLog);
    logTabs->addTab(log_, QStringLiteral("操作记录"));

    return logTabs;
}

QMenu* CollectPage::createLogMenu() {
    auto* menu = new QMenu(QStringLiteral("记录菜单"), this);
    menu->setObjectName("记录菜单");
    QAction* copy = menu->addAction(QStringLiteral("复制"), this, &CollectPage::copySelectedLog);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(log_->selectionModel()->hasSelection());
    QAction* all = menu->addAction(QStringLiteral("全选"), log_, &QAbstractItemView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    menu->addAction(QStringLiteral("复制全部记录"), this, &CollectPage::copyLog);
    menu->addAction(QStringLiteral("保存记录..."), this, &CollectPage::saveLog);
    menu->addAction(QStringLiteral("清空"), this, &CollectPage::clearLog);
    return menu;
}

QString CollectPage::shownLog() const {
    return logLines_->text();
}

void CollectPage::copySelectedLog() {
    QModelIndexList rows = log_->selectionModel()->selectedRows();
    // Selected rows come back in click order; sorting copies them in the order they are shown.
    std::sort(rows.begin(), rows.end());
    QString text;
    // The messages without their time stamps and leading blanks: a copied
    // address pastes into the address box as it is.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d+年\\d+月\\d+日(\\d+时)?(\\d+分)?(\\d+秒)?\\s*"));
    for (const QModelIndex& row : rows) {
        text += logLines_->line(row.row()).remove(stamp) + u'\n';
    }
    QGuiApplication::clipboard()->setText(text);
}

void CollectPage::clearLog() {
    logLines_->clear();
    // Both stores are cleared, so copying or saving after clearing yields nothing from before.
    fullLog_.clear();
}

void CollectPage::copyLog() {
    // This copies fullLog_, including lines already dropped from the shown model.
    QGuiApplication::clipboard()->setText(fullLog_);
}

void CollectPage::saveLog() {
    QString path = FileDialog::getSaveFileName(this, kLogFilter, QStringLiteral("txt"));
    if (path.isEmpty()) return;
    QFile file(path);
    // The log is saved as UTF-8; a failed open, a short write or a failed flush each show the path
    // and the reason.
    const QByteArray bytes = fullLog_.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        MessageBox::information(this,
                                QStringLiteral("记录文件 %1 无法写入：%2").arg(path, file.errorString()),
                                QStringLiteral("提示"));
    }
}

void CollectPage::setJobActive(bool active) {
    jobActive_ = active;
    // Stop's state follows at once; the caller must clear the flag when the job ends.
    updateStopButton();
}

void CollectPage::setCrawlActive(bool active) {
    crawlActive_ = active;
    crawlBusy_->setVisible(active);
    crawlPages_->setVisible(active);
    // The busy bar and the page count are shown only while a crawl runs.
    updateStopButton();
}

void CollectPage::updateStopButton() {
    stop_->setEnabled(jobActive_ || crawlActive_);
    stop_->setToolTip(jobActive_     ? QStringLiteral("停止采集，不写数据包")
                      : crawlActive_ ? QStringLiteral("停止读取宝贝列表，已读到的宝贝留在列表中")
                                     : QString());
}

void CollectPage::setSavePath(const QString& path) {
    // setText does not fire textEdited, so the state is updated here as well.
    savePathBox_->setText(path);
    app::State().SetSavePath(ToPath(path));
}

void CollectPage::appendLog(const QString& lines) {
    QString text = lines;
    // CRLF becomes LF first; text that is empty after that adds nothing to either store.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.isEmpty()) return;
    fullLog_ += text;
    // fullLog_ keeps the final newline, but the shown lines must not: "a\nb\n" is stored whole and
    // shown as the two lines "a" and "b".
    if (text.endsWith(u'\n')) text.chop(1);
    // Follows the end unless the seller scrolled up to read.
    QScrollBar* bar = log_->verticalScrollBar();
    // Measured before the append, because appending raises the maximum and the bar would no longer
    // read as at the end.
    const bool atEnd = bar->value() >= bar->maximum();
    logLines_->append(text.split(u'\n'));
    if (atEnd) log_->scrollToBottom();
}

namespace {

// Where the list and package dialogs open: the folder of the last save.
QString SaveFolder() {
    return FromPath(app::DefaultSaveFolder(UsualSaveFolder()));
}

}  // namespace

std::filesystem::path UsualSaveFolder() {
    // The Documents folder plus a fixed subfolder; SaveFolder hands it to app::DefaultSaveFolder.
    return ToPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                  QStringLiteral("/Velmora数据包"));
}

void CollectPage::updateRowCount() {
    rowCount_->setText(QString::number(model_->rowCount()));
}

void CollectPage::deleteSelectedRows() {
    // Exactly the selected rows go, also when other rows share their names.
    std::vector<int> rows;
    for (const QModelIndex& index : listView_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    model_->list().RemoveRows(std::move(rows));
    updateRowCount();
}

void CollectPage::clearList() {
    model_->list().Clear();
    updateRowCount();
    // listCleared is emitted only after the model is empty and the count reads 0.
    emit listCleared();
}

void CollectPage::importList() {
    const QString file = FileDialog::getOpenFileName(this, kListFilter, SaveFolder());
    if (file.isEmpty()) return;
    // The import goes into the model's list, then the count is refreshed before the outcome notice
    // appears.
    const app::ImportOutcome outcome = app::ImportListFile(ToPath(file), model_->list());
    updateRowCount();
    Show(this, app::ImportNotice(outcome));
}

void CollectPage::exportList() {
    const std::vector<app::ItemRow> rows = model_->list().Snapshot();
    // With an empty list, no dialog opens and no notice is shown.
    if (rows.empty()) return;
    const QString file =
        FileDialog::getSaveFileName(this, kListFilter, QStringLiteral("txt"), SaveFolder());
    if (file.isEmpty()) return;
    Show(this, app::ExportNotice(app::ExportListFile(ToPath(file), rows)));
}

void CollectPage::openInSpreadsheet() {
    const std::filesystem::path path = app::SpreadsheetPath();
    // The current list is written to the spreadsheet path first; if that fails, nothing is opened.
    if (!app::WriteItemSpreadsheet(path, model_->list().Snapshot())) {
        MessageBox::information(
            this, QStringLiteral("表格文件 %1 无法写入，宝贝列表没有打开！").arg(FromPath(path)),
            QStringLiteral("提示"));
        return;
    }
    // The second text is shown when no program opens the file, and tells the seller where it was
    // saved.
    Desktop::open(this, QUrl::fromLocalFile(FromPath(path)),
                  QStringLiteral("没有找到打开表格文件的程序，文件已保存为 %1").arg(FromPath(path)));
}

QString CollectPage::currentCell(int column) const {
    const QModelIndex current = listView_->currentIndex();
    // Only a current row that is also selected counts; otherwise the result is empty, so open does
    // nothing and the copy actions put empty text on the clipboard.
    const bool selected = current.isValid() &&
                          listView_->selectionModel()->isRowSelected(current.row(), QModelIndex());
    return selected ? FromGbk(model_->list().Cell(current.row(), column)) : QString();
}

void CollectPage::openCurrentAddress() {
    const QString address = currentCell(app::kAddress);
    if (address.isEmpty()) return;
    Desktop::open(
        this, QUrl(address),
        QStringLiteral("没有找到打开网址的程序，请把地址复制到浏览器中打开：\n%1").arg(address));
}

void CollectPage::copyCurrentAddress() {
    QGuiApplication::clipboard()->setText(currentCell(app::kAddress));
}

void CollectPage::copyCurrentName() {
    QGuiApplication::clipboard()->setText(currentCell(app::kName));
}

void CollectPage::openPackage() {
    PackageViewWindow::Choose(this, SaveFolder());
}

void CollectPage::changeSavePath() {
    // The dialog proposes the package's current name in the save folder.
    const QString name = QFileInfo(savePathBox_->text()).fileName();
    const QString folder = SaveFolder();
    QString path = FileDialog::getSaveFileName(this, kCsvFilter, QStringLiteral("csv"),
                                               name.isEmpty() ? folder : QDir(folder).filePath(name));
    if (path.isEmpty()) return;
    // ".csv" is added only when the chosen path has no "." anywhere: "pkg" becomes "pkg.csv",
    // while "pkg.txt" is left as it is.
    if (!path.contains(u'.')) path += QStringLiteral(".csv");
    savePathBox_->setText(path);
    const std::filesystem::path chosen = ToPath(path);
    const app::SavePathParts parts = app::SplitSavePath(chosen);
    // With no base name there is no picture folder name, so the box is cleared and the state gets
    // an empty path.
    if (parts.baseName.empty()) {
        MessageBox::information(this, QStringLiteral("请检查文件名是否正确！"),
                                QStringLiteral("提示"));
        savePathBox_->clear();
        app::State().SetSaveParts("", parts);
        return;
    }
    app::State().SetSaveParts(chosen, parts);
    // The folder is stored only when the chosen name was accepted.
    app::StoreSaveFolder(app::OptionsFilePath(), app::SaveFolderOf(chosen));
}

void CollectPage::replaceList(std::vector<app::ItemRow> rows) {
    // The whole list is replaced through the model, and the count is refreshed afterwards.
    model_->list().ReplaceAll(std::move(rows));
    updateRowCount();
}

void CollectPage::putSampleAddress() {
    addressBox_->setText(sample_);
}

void CollectPage::setSampleAddress(const QString& address) {
    // An empty address falls back to the built-in sample; the tooltip always shows the address the
    // button will put in the box.
    sample_ = address.isEmpty() ? kSampleShopAddress : address;
    sampleButton_->setToolTip(QStringLiteral("填入示例店铺地址 %1").arg(sample_));
}

}  // namespace velmora::gui
