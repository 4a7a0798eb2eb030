#include "gui/CollectPage.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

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

namespace velmora::gui {
namespace {

const QString kListFilter = QStringLiteral("宝贝列表文件(*.txt)");
const QString kCsvFilter = QStringLiteral("逗号分隔符文件(*.csv)");

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent, QSize size) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setMinimumSize(size);
    return button;
}

void Show(QWidget* parent, const app::Notice& notice) {
    MessageBox::information(parent, FromGbk(notice.text), FromGbk(notice.title));
}

}  // namespace

const QString CollectPage::kSampleShopAddress = QStringLiteral("https://shop71839402.taobao.com/");

CollectPage::CollectPage(QWidget* parent) : QWidget(parent) {
    setObjectName("采集");

    addressLabel_ = new QLabel(QStringLiteral("商品地址："), this);
    addressLabel_->setObjectName("透明标签1");
    addressBox_ = new QLineEdit(QStringLiteral("请输入宝贝地址"), this);
    addressBox_->setObjectName("编辑框1");
    auto* add = Button("添加到列表", QStringLiteral("添加到列表"), this, {90, 24});
    connect(add, &QPushButton::clicked, this, &CollectPage::addToListClicked);

    auto* saveLabel = new QLabel(QStringLiteral("保存路径："), this);
    saveLabel->setObjectName("标签保存路径");
    savePathBox_ = new QLineEdit(this);
    savePathBox_->setObjectName("编辑框3");
    // SavePath is the box's text; its split follows only start-up and "更改".
    connect(savePathBox_, &QLineEdit::textEdited, this, [](const QString& text) {
        app::AppState& state = app::State();
        state.SetSaveParts(ToGbk(text), {state.SaveDir(), state.SaveBaseName()});
    });
    auto* change = Button("添加到列表2", QStringLiteral("更改"), this, {90, 24});
    connect(change, &QPushButton::clicked, this, &CollectPage::changeSavePath);

    auto* panel = new QWidget(this);
    panel->setObjectName("图片框1");
    panel->setMinimumHeight(248);
    model_ = new ItemListModel(app::Items(), this);
    listView_ = new QTableView(panel);
    listView_->setObjectName("超级列表框1");
    listView_->setModel(model_);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->verticalHeader()->hide();
    listView_->verticalHeader()->setDefaultSectionSize(20);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    const int widths[app::kColumnCount] = {500, 100, 50, 100};
    for (int c = 0; c < app::kColumnCount; ++c) listView_->setColumnWidth(c, widths[c]);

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
        listMenu_->popup(listView_->viewport()->mapToGlobal(pos));
    });

    auto* countTitle = new QLabel(QStringLiteral("宝贝数："), panel);
    countTitle->setObjectName("透明标签2");
    rowCount_ = new QLabel(QStringLiteral("0"), panel);
    rowCount_->setObjectName("透明标签4");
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
    auto* summary = Button("pms", QString(), panel, {16, 48});
    summary->setMaximumWidth(16);
    summary->setToolTip(QStringLiteral("统计"));
    auto* sample = Button("按钮9", QString(), panel, {32, 112});
    sample->setMaximumWidth(32);
    sample->setToolTip(QStringLiteral("示例店铺地址"));
    connect(remove, &QPushButton::clicked, this, &CollectPage::deleteSelectedRows);
    connect(clear, &QPushButton::clicked, this, &CollectPage::clearList);
    connect(import, &QPushButton::clicked, this, &CollectPage::importList);
    connect(exportButton, &QPushButton::clicked, this, &CollectPage::exportList);
    connect(start, &QPushButton::clicked, this, &CollectPage::startJobClicked);
    connect(pause, &QPushButton::clicked, this, &CollectPage::pauseJobClicked);
    connect(stop, &QPushButton::clicked, this, &CollectPage::stopJobClicked);
    connect(summary, &QPushButton::clicked, this, &CollectPage::summaryClicked);
    connect(sample, &QPushButton::clicked, this, &CollectPage::putSampleAddress);

    auto* commands = new QVBoxLayout;
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(countTitle);
    countRow->addWidget(rowCount_, 1);
    commands->addLayout(countRow);
    for (QPushButton* b : {remove, clear, import, exportButton}) commands->addWidget(b);
    commands->addSpacing(8);
    for (QPushButton* b : {start, pause, stop}) commands->addWidget(b);
    progress_ = new QProgressBar(panel);
    progress_->setObjectName("进度条1");
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v/%m"));
    progress_->setMaximumWidth(91);
    commands->addWidget(progress_);
    commands->addStretch();
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(listView_, 1);
    panelLayout->addWidget(summary, 0, Qt::AlignTop);
    panelLayout->addLayout(commands);
    panelLayout->addWidget(sample, 0, Qt::AlignTop);

    auto* logTabs = new QTabWidget(this);
    logTabs->setObjectName("选择夹1");
    log_ = new QPlainTextEdit(logTabs);
    log_->setObjectName("编辑框2");
    log_->setReadOnly(true);
    logTabs->addTab(log_, QStringLiteral("操作记录"));

    auto* grid = new QGridLayout;
    grid->addWidget(addressLabel_, 0, 0);
    grid->addWidget(addressBox_, 0, 1);
    grid->addWidget(add, 0, 2);
    grid->addWidget(saveLabel, 1, 0);
    grid->addWidget(savePathBox_, 1, 1);
    grid->addWidget(change, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(grid);
    layout->addWidget(panel, 3);
    layout->addWidget(logTabs, 2);
}

void CollectPage::setSavePath(const QString& path) {
    savePathBox_->setText(path);
    app::State().SetSavePath(ToGbk(path));
}

void CollectPage::appendLog(const QString& line) {
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    log_->moveCursor(QTextCursor::End);
    log_->insertPlainText(text);
    log_->moveCursor(QTextCursor::End);
}

namespace {

// Where the list and package dialogs open: the folder of the last save.
QString SaveFolder() {
    return FromGbk(app::DefaultSaveFolder());
}

}  // namespace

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
}

void CollectPage::importList() {
    const QString file = FileDialog::getOpenFileName(this, kListFilter, SaveFolder());
    if (file.isEmpty()) return;
    const app::ImportOutcome outcome = app::ImportListFile(ToGbk(file), model_->list());
    updateRowCount();
    Show(this, app::ImportNotice(outcome));
}

void CollectPage::exportList() {
    const std::vector<app::ItemRow> rows = model_->list().Snapshot();
    if (rows.empty()) return;
    const QString file =
        FileDialog::getSaveFileName(this, kListFilter, QStringLiteral("txt"), SaveFolder());
    if (file.isEmpty()) return;
    Show(this, app::ExportNotice(app::ExportListFile(ToGbk(file), rows)));
}

void CollectPage::openInSpreadsheet() {
    const std::string path = app::SpreadsheetPath();
    if (!app::WriteItemSpreadsheet(path, model_->list().Snapshot())) {
        MessageBox::information(
            this, QStringLiteral("表格文件 %1 无法写入，宝贝列表没有打开！").arg(FromGbk(path)),
            QStringLiteral("提示"));
        return;
    }
    if (!Desktop::open(QUrl::fromLocalFile(FromGbk(path)))) {
        MessageBox::information(
            this, QStringLiteral("没有找到打开表格文件的程序，文件已保存为 %1").arg(FromGbk(path)),
            QStringLiteral("提示"));
    }
}

QString CollectPage::currentCell(int column) const {
    const QModelIndex current = listView_->currentIndex();
    const bool selected = current.isValid() &&
                          listView_->selectionModel()->isRowSelected(current.row(), QModelIndex());
    return selected ? FromGbk(model_->list().Cell(current.row(), column)) : QString();
}

void CollectPage::openCurrentAddress() {
    Desktop::open(QUrl(currentCell(app::kAddress)));
}

void CollectPage::copyCurrentAddress() {
    QGuiApplication::clipboard()->setText(currentCell(app::kAddress));
}

void CollectPage::copyCurrentName() {
    QGuiApplication::clipboard()->setText(currentCell(app::kName));
}

void CollectPage::changeSavePath() {
    QString path =
        FileDialog::getSaveFileName(this, kCsvFilter, QStringLiteral("csv"), SaveFolder());
    if (path.isEmpty()) return;
    if (!path.contains(u'.')) path += QStringLiteral(".csv");
    savePathBox_->setText(path);
    const std::string gbk = ToGbk(path);
    const app::SavePathParts parts = app::SplitSavePath(gbk);
    if (parts.baseName.empty()) {
        MessageBox::information(this, QStringLiteral("请检查文件名是否正确！"),
                                QStringLiteral("提示"));
        savePathBox_->clear();
        app::State().SetSaveParts("", parts);
        return;
    }
    app::State().SetSaveParts(gbk, parts);
    app::StoreSaveFolder(app::OptionsFilePath(), app::SaveFolderOf(gbk));
}

void CollectPage::replaceList(std::vector<app::ItemRow> rows) {
    model_->list().ReplaceAll(std::move(rows));
    updateRowCount();
}

void CollectPage::putSampleAddress() {
    addressBox_->setText(kSampleShopAddress);
}

}  // namespace velmora::gui
