/*
 * Builds and runs the package preview window: a table over a sort/filter proxy of the package
 * model, a side panel for one item, a bar with the search box, the findings-only filter and three
 * buttons, and a red label for read failures. load() reads the package on a pool thread and hands
 * the result back through a queued call on the application object. There present() fills the
 * model, but only if the window still exists and the read is still the newest. updateStatus() then
 * counts rows in both the model and the filter. The layout must exist before buildBar() runs,
 * since buildBar() appends its row through layout().
 */
#include "gui/PackageViewWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include "gui/CheckFindingsWindow.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/PackageItemPanel.h"
#include "gui/PackageViewModel.h"
#include "gui/ThumbnailCache.h"
#include "platform/Process.h"

namespace velmora::gui {

namespace {

// The caption doubles as object and accessible name, so other code can find a button by its
// caption with findChild, as the screenshot code does for "问题列表…".
QPushButton* Button(const QString& caption, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(caption);
    button->setAccessibleName(caption);
    button->setToolTip(tip);
    return button;
}

}  // namespace

// The window owns both thumbnail caches: the table's at kThumbnail and the panel's at the panel's
// own size. model_ receives rowPictures_, which is declared and therefore built before it.
PackageViewWindow::PackageViewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      rowPictures_(new ThumbnailCache(kThumbnail, this)),
      panelPictures_(new ThumbnailCache(PackageItemPanel::kThumbnail, this)),
      model_(new PackageViewModel(rowPictures_, this)),
      filter_(new PackageViewFilter(this)),
      table_(new QTableView(this)),
      panel_(new PackageItemPanel(panelPictures_, this)),
      splitter_(new QSplitter(this)) {
    setObjectName(QStringLiteral("数据包预览"));
    // The window deletes itself when closed, so pointers handed out by Open() are not owned by
    // their callers.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("数据包预览"));
    resize(1100, 680);

    buildTable();
    // The panel stays hidden until showDetails() first shows it and sizes the splitter.
    panel_->hide();
    connect(panel_, &PackageItemPanel::closeClicked, this, &PackageViewWindow::escape);
    splitter_->addWidget(table_);
    splitter_->addWidget(panel_);
    // This 3:2 stretch matches the 3/5 to 2/5 split that showDetails() sets when the panel
    // appears.
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // The bar goes in right after the layout is made, so it sits above the failure label and the
    // splitter.
    buildBar();
    // Why a file could not be read, over the (then empty) table.
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("读取失败"));
    failure_->setAccessibleName(QStringLiteral("读取失败的原因"));
    failure_->setStyleSheet(QStringLiteral("color: #cc0000"));
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->hide();
    layout->addWidget(failure_);
    layout->addWidget(splitter_, 1);

    // The platform's find key focuses the search box and selects its text, so typing replaces the
    // old search.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    // Escape first closes an open panel and closes the window only when the panel is already
    // hidden (see escape()).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &PackageViewWindow::escape);
}

PackageViewWindow::~PackageViewWindow() = default;

void PackageViewWindow::buildTable() {
    filter_->setSourceModel(model_);
    // Sorted when a header is clicked; decoded pictures coming in do not
    // move rows.
    filter_->setDynamicSortFilter(false);
    table_->setObjectName(QStringLiteral("宝贝表"));
    table_->setAccessibleName(QStringLiteral("数据包里的宝贝"));
    table_->setModel(filter_);
    table_->setSortingEnabled(true);
    // Column -1 leaves the rows in package order until a header is clicked.
    table_->sortByColumn(-1, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setIconSize(kThumbnail);
    table_->setWordWrap(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows 4 px taller than the thumbnail: 48 + 4 = 52 px.
    table_->verticalHeader()->setDefaultSectionSize(kThumbnail.height() + 4);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The picture column is the thumbnail width plus 12 px, which gives 60 px.
    header->resizeSection(PackageViewModel::Picture, kThumbnail.width() + 12);
    header->resizeSection(PackageViewModel::Title, 330);
    for (int column : {PackageViewModel::Price, PackageViewModel::Quantity}) {
        header->resizeSection(column, 70);
    }
    for (int column : {PackageViewModel::MainPictures, PackageViewModel::PropertyPictures,
                       PackageViewModel::DescriptionPictures}) {
        header->resizeSection(column, 76);
    }
    header->setStretchLastSection(true);
    // Activating a row opens the panel. A change of current row only refreshes the panel when it
    // is already visible, so moving with the arrow keys never pops it open.
    connect(table_, &QTableView::activated, this, &PackageViewWindow::showDetails);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (panel_->isVisible()) showDetails();
    });
}

void PackageViewWindow::buildBar() {
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("搜索"));
    search_->setAccessibleName(QStringLiteral("搜索标题或ID"));
    search_->setPlaceholderText(QStringLiteral("搜索标题或ID（Ctrl+F）"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(230);
    search_->setMaximumWidth(300);
    // Each keystroke refilters and refreshes the "显示 N 个" count in the status line.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_->setSearch(text);
        updateStatus();
    });
    // From the box straight down into the rows it left.
    connect(search_, &QLineEdit::returnPressed, table_, qOverload<>(&QWidget::setFocus));

    onlyProblems_ = new QCheckBox(QStringLiteral("只看有问题的"), this);
    onlyProblems_->setObjectName(QStringLiteral("只看有问题的"));
    onlyProblems_->setAccessibleName(QStringLiteral("只看有问题的"));
    connect(onlyProblems_, &QCheckBox::toggled, this, [this](bool on) {
        filter_->setOnlyProblems(on);
        updateStatus();
    });

    findings_ = Button(QStringLiteral("问题列表…"),
                       QStringLiteral("上传检查的问题列表，可保存为CSV"), this);
    // Enabled only by present(), after a successful read with at least one finding.
    findings_->setEnabled(false);
    connect(findings_, &QPushButton::clicked, this, [this] {
        // An open findings window is closed before the new one replaces it in findingsWindow_. The
        // QPointer goes null once that window deletes itself.
        if (findingsWindow_) findingsWindow_->close();
        // The window is created without a parent, so it is a top-level window. The button is
        // enabled only while a package is loaded, so model_->package() is set here.
        findingsWindow_ = new CheckFindingsWindow(model_->package()->check);
        findingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        findingsWindow_->show();
    });
    folder_ = Button(QStringLiteral("打开图片文件夹"),
                     QStringLiteral("在文件管理器中打开当前宝贝的图片所在的文件夹"), this);
    // Enabled by present() once a package has been read.
    folder_->setEnabled(false);
    connect(folder_, &QPushButton::clicked, this, &PackageViewWindow::openPictureFolder);
    auto* other = Button(QStringLiteral("打开数据包…"), QStringLiteral("打开另一个数据包"), this);
    connect(other, &QPushButton::clicked, this, [this] {
        // The dialog starts in the folder of the package currently shown.
        const QString chosen = FileDialog::getOpenFileName(
            this, QStringLiteral("数据包 (*.csv);;所有文件 (*)"), QFileInfo(path_).absolutePath());
        if (!chosen.isEmpty()) load(chosen);
    });

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("状态"));
    status_->setAccessibleName(QStringLiteral("数据包状态"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bar = new QHBoxLayout;
    bar->addWidget(search_);
    bar->addWidget(onlyProblems_);
    bar->addWidget(status_, 1);
    for (QWidget* w : {static_cast<QWidget*>(findings_), static_cast<QWidget*>(folder_),
                       static_cast<QWidget*>(other)}) {
        bar->addWidget(w);
    }
    // layout() is the QVBoxLayout the constructor made.
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
    // Tab goes from the two filters into the rows, then to the buttons.
    setTabOrder(search_, onlyProblems_);
    setTabOrder(onlyProblems_, table_);
}

// The returned window deletes itself on close, so callers must not keep the raw pointer past that.
PackageViewWindow* PackageViewWindow::Open(const QString& path) {
    auto* window = new PackageViewWindow;
    window->load(path);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

PackageViewWindow* PackageViewWindow::Choose(QWidget* parent, const QString& folder) {
    const QString path =
        FileDialog::getOpenFileName(parent, QStringLiteral("数据包 (*.csv);;所有文件 (*)"), folder);
    // Cancelling the dialog opens no window and returns nullptr.
    return path.isEmpty() ? nullptr : Open(path);
}

void PackageViewWindow::OpenArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        // Arguments starting with '-' are skipped. Each remaining one opens its own window with an
        // absolute path, so a file named twice opens twice.
        if (!argument.startsWith(QLatin1Char('-'))) Open(QFileInfo(argument).absoluteFilePath());
    }
}

void PackageViewWindow::load(const QString& path) {
    path_ = path;
    // Until present() runs, loaded() is false and updateStatus() leaves the "reading" text alone.
    loaded_ = false;
    setWindowTitle(QStringLiteral("数据包预览 - %1").arg(QFileInfo(path).fileName()));
    failure_->hide();
    folder_->setEnabled(false);
    status_->setText(QStringLiteral("正在读取数据包…"));
    status_->setToolTip(path);
    // Each load takes a new number. If package B is opened while A is still being read, A carries
    // 1 and B carries 2; A's result arriving last fails the check against reads_ and is dropped.
    const int read = ++reads_;
    // Goes null if the window is deleted before the read ends. It is only tested on the GUI
    // thread.
    QPointer<PackageViewWindow> self(this);
    const std::filesystem::path file = ToPath(path);
    QThreadPool::globalInstance()->start([self, file, path, read] {
        // The program keeps to one processor: a reading thread at the
        // window's priority would hold back its answers to the desktop.
        platform::MakeBackgroundThread();
        // The result is held as a shared const package, so the queued call and then the model can
        // share it.
        auto package = std::make_shared<const copyjob::PackageView>(copyjob::ReadPackageView(file));
        // The window is looked at on the GUI thread only: it may have been
        // closed meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, package, read] {
                if (self && read == self->reads_) self->present(path, package);
            },
            Qt::QueuedConnection);
    });
}

void PackageViewWindow::present(const QString& path,
                                std::shared_ptr<const copyjob::PackageView> package) {
    // Set even for a failed read, matching loaded()'s promise.
    loaded_ = true;
    // The panel may still show an item of the previous package.
    panel_->hide();
    if (!package->failure.empty()) {
        // An empty package replaces the model so the table shows no stale rows. folder_ stays
        // disabled from load().
        model_->setPackage(std::make_shared<const copyjob::PackageView>());
        findings_->setEnabled(false);
        status_->setText(QStringLiteral("数据包打不开"));
        failure_->setText(
            QStringLiteral(
                "数据包打不开：%1\n文件：%2\n请点“打开数据包…”选择淘宝助理数据包（.csv）。")
                .arg(FromGbk(package->failure), QDir::toNativeSeparators(path)));
        failure_->show();
        return;
    }
    model_->setPackage(std::move(package));
    folder_->setEnabled(true);
    findings_->setEnabled(!model_->package()->check.findings.empty());
    // Returns to package order after any header sort of the previous package, and clears the
    // header arrow to match.
    filter_->sort(-1);
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    updateStatus();
    // Selecting the first row gives showDetails() and openPictureFolder() a current item.
    if (filter_->rowCount() > 0) table_->selectRow(0);
    table_->setFocus();
}

void PackageViewWindow::updateStatus() {
    // Nothing changes before a read ends or after a failed one, so "数据包打不开" stays visible.
    if (!loaded_ || !model_->package() || !model_->package()->failure.empty()) return;
    QString text = QStringLiteral("共 %1 个宝贝，有问题的 %2 个")
                       .arg(model_->rowCount())
                       .arg(model_->itemsWithFindings());
    // The shown count is added only when the filter hides rows. For example, 120 items with 5
    // flagged and a search leaving 7 read "共 120 个宝贝，有问题的 5 个，显示 7 个".
    if (filter_->rowCount() != model_->rowCount()) {
        text += QStringLiteral("，显示 %1 个").arg(filter_->rowCount());
    }
    status_->setText(text);
}

void PackageViewWindow::showDetails() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return;
    // current is a proxy index; mapping it to the source gives the model row, which is also the
    // item's index in the package.
    panel_->showItem(model_->item(filter_->mapToSource(current).row()));
    if (!panel_->isVisible()) {
        panel_->show();
        // The split is set only when the panel first appears. For example, a width of 1100 gives
        // 660 and 440 in integer arithmetic.
        splitter_->setSizes({width() * 3 / 5, width() * 2 / 5});
    }
}

void PackageViewWindow::escape() {
    if (panel_->isVisible()) {
        panel_->hide();
        table_->setFocus();
    } else {
        close();
    }
}

void PackageViewWindow::openPictureFolder() {
    const copyjob::PackageView* package = model_->package();
    if (!package) return;
    // The folder defaults to the package's picture folder.
    QString folder = FromPath(package->pictureFolder);
    const QModelIndex current = table_->currentIndex();
    if (current.isValid()) {
        // An item with description pictures only has them in a folder of its own.
        const copyjob::ViewItem& item = model_->item(filter_->mapToSource(current).row());
        // The item's own folder is used only when it has description pictures and neither main nor
        // property ones.
        if (item.mainPictures.empty() && item.propertyPictures.empty() &&
            !item.descriptionPictures.empty()) {
            folder = FromPath(item.descriptionPictures.front().path.parent_path());
        }
    }
    folder = QDir::toNativeSeparators(folder);
    // A missing folder gets a message instead of a call to the opener.
    if (!QFileInfo(folder).isDir()) {
        MessageBox::information(this, QStringLiteral("图片文件夹不存在：\n%1").arg(folder),
                                QStringLiteral("提示"));
        return;
    }
    // The third argument is the message shown when no program opens the folder.
    Desktop::open(this, QUrl::fromLocalFile(folder),
                  QStringLiteral("没有找到打开文件夹的程序，图片在：\n%1").arg(folder));
}

}  // namespace velmora::gui
