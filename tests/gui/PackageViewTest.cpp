#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include "GuiTestSupport.h"
#include "PackageFixture.h"
#include "gui/CollectPage.h"
#include "gui/PackageItemPanel.h"
#include "gui/PackageViewModel.h"
#include "gui/PackageViewWindow.h"

using namespace velmora;
using gui::PackageViewModel;
using gui::PackageViewWindow;

namespace {

// Items 7, 23 and 41 carry the planted faults of the 72-item package.
constexpr int kNoMain = 7, kPriceOut = 23, kCut = 41;

QString Cell(PackageViewWindow& window, int sourceRow, int column, int role = Qt::DisplayRole) {
    return window.model()->index(sourceRow, column).data(role).toString();
}

// The item number (1-based) shown in the table's row.
int ItemAt(PackageViewWindow& window, int row) {
    return window.filter()->mapToSource(window.filter()->index(row, 0)).row() + 1;
}

QList<int> ShownItems(PackageViewWindow& window) {
    QList<int> items;
    for (int row = 0; row < window.filter()->rowCount(); ++row) items << ItemAt(window, row);
    return items;
}

// Whether the row's picture is the decoded one (the placeholder is a grey box).
bool ShowsPicture(PackageViewWindow& window, int sourceRow) {
    const QPixmap pixmap =
        window.model()->index(sourceRow, 0).data(Qt::DecorationRole).value<QPixmap>();
    return !pixmap.isNull() &&
           pixmap.toImage().pixelColor(4, pixmap.height() / 2) != QColor(0xF2, 0xF2, 0xF2);
}

void Load(PackageViewWindow& window, const QString& path) {
    window.load(path);
    QTRY_VERIFY_WITH_TIMEOUT(window.loaded(), 10000);
}

}  // namespace

class PackageViewTest : public QObject {
    Q_OBJECT

private:
    ProgramScope* scope_ = nullptr;
    QString planted_;

private slots:
    void init() {
        scope_ = new ProgramScope;
        PackageFixture fixture;
        fixture.noMainPicture = {kNoMain};
        fixture.priceOut = {kPriceOut};
        fixture.cutPicture = {kCut};
        planted_ = fixture.write(scope_->path());
    }
    void cleanup() {
        delete scope_;
        scope_ = nullptr;
    }

    void everyItemHasItsRowAndTheFaultsTheirs() {
        PackageViewWindow window;
        window.show();
        Load(window, planted_);
        QCOMPARE(window.model()->rowCount(), 72);
        QCOMPARE(window.status()->text(), QStringLiteral("共 72 个宝贝，有问题的 3 个"));
        QCOMPARE(Cell(window, 0, PackageViewModel::Title), PackageFixture::Title(1));
        QCOMPARE(Cell(window, 0, PackageViewModel::Price), QStringLiteral("11.50"));
        QCOMPARE(Cell(window, 0, PackageViewModel::Quantity), QStringLiteral("10"));
        for (int item = 1; item <= 72; ++item) {
            const int row = item - 1;
            const QString findings = Cell(window, row, PackageViewModel::Findings);
            const QString main = Cell(window, row, PackageViewModel::MainPictures);
            QCOMPARE(Cell(window, row, PackageViewModel::PropertyPictures),
                     QStringLiteral("1 / 1"));
            QCOMPARE(Cell(window, row, PackageViewModel::DescriptionPictures),
                     QStringLiteral("1 / 1"));
            if (item == kNoMain) {
                QVERIFY2(findings.startsWith(QStringLiteral("图片文件不存在（m")),
                         qPrintable(findings));
                QCOMPARE(main, QStringLiteral("1 / 2"));
            } else if (item == kPriceOut) {
                QCOMPARE(findings, QStringLiteral("价格不在0.01到100000000之间（0）"));
                QCOMPARE(main, QStringLiteral("2 / 2"));
            } else if (item == kCut) {
                QVERIFY2(findings.startsWith(QStringLiteral("图片打不开或不完整（m")),
                         qPrintable(findings));
                QCOMPARE(main, QStringLiteral("1 / 2"));
            } else {
                QVERIFY2(findings.isEmpty(),
                         qPrintable(QStringLiteral("%1: %2").arg(item).arg(findings)));
                QCOMPARE(main, QStringLiteral("2 / 2"));
            }
        }
        // In red, the whole text as the tip.
        const QModelIndex price = window.model()->index(kPriceOut - 1, PackageViewModel::Findings);
        QCOMPARE(price.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0xCC, 0, 0));
        QCOMPARE(price.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("价格不在0.01到100000000之间（0）"));

        // The rows on screen get their pictures; a missing or cut one stays a placeholder.
        window.table()->scrollTo(window.filter()->index(kNoMain - 1, 0),
                                 QAbstractItemView::PositionAtTop);
        QTRY_VERIFY(ShowsPicture(window, kNoMain));
        QTest::qWait(100);
        QVERIFY(!ShowsPicture(window, kNoMain - 1));
        window.table()->scrollTo(window.filter()->index(kCut - 1, 0),
                                 QAbstractItemView::PositionAtTop);
        QTRY_VERIFY(ShowsPicture(window, kCut));
        QVERIFY(!ShowsPicture(window, kCut - 1));

        auto* only = window.findChild<QCheckBox*>(QStringLiteral("只看有问题的"));
        only->click();
        QCOMPARE(ShownItems(window), (QList<int>{kNoMain, kPriceOut, kCut}));
        QCOMPARE(window.status()->text(), QStringLiteral("共 72 个宝贝，有问题的 3 个，显示 3 个"));
        only->click();
        QCOMPARE(window.filter()->rowCount(), 72);
    }

    void theSearchBoxFindsTitlesAndIds() {
        PackageViewWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Load(window, planted_);
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        auto* search = window.findChild<QLineEdit*>(QStringLiteral("搜索"));
        QTRY_VERIFY(search->hasFocus());
        const struct {
            QString text;
            QList<int> items;
        } cases[] = {
            {QStringLiteral("041号"), {41}},
            {QString::fromStdString(PackageFixture::Id(23)), {23}},
            {QStringLiteral("测试宝贝07"), {70, 71, 72}},
            {QStringLiteral("没有这个"), {}},
        };
        for (const auto& c : cases) {
            search->setText(c.text);
            QCOMPARE(ShownItems(window), c.items);
        }
        // With the filter: items with findings among those found.
        search->setText(QStringLiteral("测试宝贝02"));
        window.findChild<QCheckBox*>(QStringLiteral("只看有问题的"))->click();
        QCOMPARE(ShownItems(window), QList<int>{kPriceOut});
    }

    void eachColumnSorts() {
        PackageViewWindow window;
        Load(window, planted_);
        const struct {
            int column;
            Qt::SortOrder order;
            QList<int> first;  // the items at the top
        } cases[] = {
            {PackageViewModel::Title, Qt::DescendingOrder, {72, 71}},
            {PackageViewModel::Price, Qt::AscendingOrder, {kPriceOut, 1}},
            {PackageViewModel::Price, Qt::DescendingOrder, {72, 71}},
            {PackageViewModel::Quantity, Qt::DescendingOrder, {6, 13}},
            {PackageViewModel::MainPictures, Qt::DescendingOrder, {kNoMain, kCut}},
            {PackageViewModel::Picture, Qt::AscendingOrder, {kNoMain, kCut}},
            {PackageViewModel::Findings, Qt::DescendingOrder, {kNoMain, kPriceOut}},
        };
        for (const auto& c : cases) {
            // From the package's order: equal keys keep the order they had.
            window.filter()->sort(-1);
            window.table()->sortByColumn(c.column, c.order);
            QCOMPARE(QList<int>({ItemAt(window, 0), ItemAt(window, 1)}), c.first);
        }
    }

    void enterShowsTheDetailsAndEscGoesBack() {
        QPointer<PackageViewWindow> window = new PackageViewWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Load(*window, planted_);
        QTableView* table = window->table();
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Return);
        gui::PackageItemPanel* panel = window->panel();
        QVERIFY(panel->isVisible());
        // Two main pictures, one sale-property picture, one of the description.
        QCOMPARE(panel->pictures()->count(), 4);
        QCOMPARE(panel->pictures()->item(0)->text(), QStringLiteral("主图1"));
        QCOMPARE(panel->skus()->rowCount(), 2);
        QCOMPARE(panel->skus()->item(0, 0)->text(), QStringLiteral("13.50"));
        QCOMPARE(panel->skus()->item(1, 3)->text(), QStringLiteral("白色"));
        QVERIFY(panel->description()->toPlainText().contains(PackageFixture::Title(3)));
        // Its stored picture is shown; nothing else is loaded.
        QVERIFY(!panel->description()
                     ->loadResource(QTextDocument::ImageResource,
                                    QUrl(QStringLiteral("velmora-picture:0")))
                     .isNull());
        QVERIFY(panel->description()
                    ->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(planted_))
                    .isNull());
        // Moving on while the panel is open shows the next item.
        QTest::keyClick(table, Qt::Key_Down);
        QVERIFY(panel->skus()->item(0, 0)->text() == QStringLiteral("14.50"));
        // A missing picture is listed as missing.
        table->selectRow(kNoMain - 1);
        QCOMPARE(panel->pictures()->item(0)->text(), QStringLiteral("主图1（没有）"));

        QTest::keyClick(table, Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
        QVERIFY(window);
        QTest::keyClick(table, Qt::Key_Escape);
        QTRY_VERIFY(!window);
    }

    void theFolderButtonOpensThePictures() {
        PackageViewWindow window;
        Load(window, planted_);
        OpenedUrls opened;
        window.findChild<QPushButton*>(QStringLiteral("打开图片文件夹"))->click();
        QCOMPARE(opened.urls,
                 QList<QUrl>{QUrl::fromLocalFile(scope_->path(QStringLiteral("pkg")))});
        // A folder that is gone: the seller is told where it should be.
        QDir(scope_->path(QStringLiteral("pkg"))).removeRecursively();
        window.findChild<QPushButton*>(QStringLiteral("打开图片文件夹"))->click();
        QCOMPARE(opened.urls.size(), 1);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(QStringLiteral("图片文件夹不存在")));
    }

    void readsEveryLayoutAndSaysWhyAFileIsNoPackage_data() {
        QTest::addColumn<QByteArray>("bytes");  // empty: a layout-4 package of three items
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("failure");
        QTest::newRow("layout 4") << QByteArray()
                                  << QStringList{PackageFixture::Title(1), PackageFixture::Title(2),
                                                 PackageFixture::Title(3)}
                                  << QString();
        // The listing tool's own tab-separated UTF-16 form, its columns in another order.
        const QString tabbed = QStringLiteral(
            "version 1.00\r\nnum_id\ttitle\tprice\tnum\tpicture\r\n"
            "宝贝名称\t数字ID\t宝贝价格\t宝贝数量\t新图片\r\n"
            "1\t\"甲，乙\"\t5\t1\t\r\n2\t丙\t6\t2\tx:1:0:|;\r\n");
        QByteArray utf16("\xFF\xFE", 2);
        utf16.append(reinterpret_cast<const char*>(tabbed.utf16()), tabbed.size() * 2);
        QTest::newRow("tabbed UTF-16")
            << utf16 << QStringList{QStringLiteral("甲，乙"), QStringLiteral("丙")} << QString();
        QTest::newRow("not a package")
            << QByteArray("a,b\r\n1,2\r\n") << QStringList() << QStringLiteral("不是数据包");
        QTest::newRow("a file that is gone")
            << QByteArray("gone") << QStringList() << QStringLiteral("文件打不开");
    }
    void readsEveryLayoutAndSaysWhyAFileIsNoPackage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, titles);
        QFETCH(QString, failure);
        QString path = scope_->path(QStringLiteral("read.csv"));
        if (bytes.isEmpty()) {
            PackageFixture four;
            four.items = 3;
            four.format = 4;
            path = four.write(scope_->path(), QStringLiteral("four"));
        } else if (bytes != "gone") {
            scope_->writeFile(QStringLiteral("read.csv"), bytes);
        }
        PackageViewWindow window;
        Load(window, path);
        QStringList shown;
        for (int row = 0; row < window.model()->rowCount(); ++row)
            shown << Cell(window, row, PackageViewModel::Title);
        QCOMPARE(shown, titles);
        if (failure.isEmpty()) {
            QVERIFY(window.status()->text().startsWith(
                QStringLiteral("共 %1 个宝贝").arg(titles.size())));
        } else {
            // What failed, where, and the way on.
            QCOMPARE(window.status()->text(), QStringLiteral("数据包打不开"));
            const QString why = window.findChild<QLabel*>(QStringLiteral("读取失败"))->text();
            QVERIFY2(why.startsWith(QStringLiteral("数据包打不开：") + failure), qPrintable(why));
            QVERIFY(why.contains(QDir::toNativeSeparators(path)));
            QVERIFY(why.contains(QStringLiteral("打开数据包…")));
            QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("打开图片文件夹"))->isEnabled());
        }
    }

    void theWaysInOpenTheView() {
        gui::CollectPage page;
        gui::FileDialog::setNextFileName(planted_);
        page.findChild<QPushButton*>(QStringLiteral("打开数据包"))->click();
        // `velmora PACKAGE.csv`; options are not packages.
        PackageViewWindow::OpenArguments({planted_, QStringLiteral("-style")});
        QList<PackageViewWindow*> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* view = qobject_cast<PackageViewWindow*>(w)) windows << view;
        }
        QCOMPARE(windows.size(), 2);
        for (PackageViewWindow* view : windows) {
            QTRY_VERIFY(view->loaded());
            QCOMPARE(view->model()->rowCount(), 72);
            QCOMPARE(view->windowTitle(), QStringLiteral("数据包预览 - pkg.csv"));
            view->close();
        }
    }

    void everyControlHasAName() {
        PackageViewWindow window;
        window.show();
        Load(window, planted_);
        window.showDetails();
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisible()) continue;
            if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
                continue;  // a view's viewport
            auto* button = qobject_cast<QAbstractButton*>(w);
            const QString name =
                w->accessibleName().isEmpty() && button ? button->text() : w->accessibleName();
            QVERIFY2(!name.isEmpty(), w->metaObject()->className());
        }
    }
};

QTEST_MAIN(PackageViewTest)
#include "PackageViewTest.moc"
