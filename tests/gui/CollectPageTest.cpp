/*
 * Drives CollectPage through its buttons (found by object name), list menu, keyboard and log view,
 * and checks the effects on app::Items(), app::State(), files and the boxes shown. Each slot opens
 * a ProgramScope whose folder scope.path resolves into, and the page writes its temp.xlsx there.
 * gui::FileDialog::setNextFileName answers the next dialog, with an empty string cancelling it,
 * and gui::MessageBox::takeShown drains the boxes shown since the last call. OpenedUrls and
 * FakeOpener record what the page hands to the desktop's opener. List files hold GBK lines of
 * name||ID||price||address.
 */
#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <tuple>

#include "GuiTestSupport.h"
#include "app/SettingsFile.h"
#include "gui/CollectPage.h"
#include "gui/ItemListModel.h"
#include "platform/Host.h"

using namespace velmora;
using velmora::gui::CollectPage;

class CollectPageTest : public QObject {
    Q_OBJECT

private:
    // The name is stored as GBK bytes, the encoding the list holds names in; price, address and ID
    // are passed as given.
    static void Add(const char* name, const char* price, const char* address, const char* id) {
        app::Items().Append({platform::Gbk(name), price, address, id});
    }
    // Reads names back from a snapshot converted from GBK, so comparisons use Qt strings.
    static QStringList Names() {
        QStringList names;
        for (const auto& row : app::Items().Snapshot()) names << gui::FromGbk(row.name);
        return names;
    }
    // The count is read from the label the user sees, not from the model.
    static QString RowCount(CollectPage& page) {
        return page.findChild<QLabel*>(QStringLiteral("透明标签4"))->text();
    }
    static void Press(CollectPage& page, const char* name) {
        auto* button = page.findChild<QPushButton*>(QString::fromUtf8(name));
        if (!button) qFatal("missing button %s", name);
        button->click();
    }
    // The current index follows the last row selected, using NoUpdate so that moving it does not
    // change the selection just made.
    static void SelectOnly(CollectPage& page, std::initializer_list<int> rows) {
        QItemSelectionModel* selection = page.listView()->selectionModel();
        selection->clearSelection();
        for (int row : rows) {
            selection->select(page.model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selection->setCurrentIndex(page.model()->index(row, 0), QItemSelectionModel::NoUpdate);
        }
    }
    // A missing item ends the run through qFatal, so a renamed menu entry fails at once instead of
    // through a null pointer.
    static QAction* MenuItem(CollectPage& page, const QString& text) {
        for (QAction* a : page.listMenu()->actions()) {
            if (a->text() == text) return a;
        }
        qFatal("missing menu item");
    }

private slots:
    // Object names and captions are checked together; the narrow buttons' captions put a newline
    // after each character.
    void buttonsAndMenu() {
        ProgramScope scope;
        CollectPage page;
        const QList<QPair<const char*, QString>> buttons = {{"按钮6", "删除"},
                                                            {"按钮7", "清空"},
                                                            {"添加到列表1", "导入列表"},
                                                            {"按钮8", "导出列表"},
                                                            {"开始", "生成数据包"},
                                                            {"暂停按钮", "暂停"},
                                                            {"停止按钮", "停止"},
                                                            {"pms", "统\n计"},
                                                            {"按钮9", "示\n例\n地\n址"},
                                                            {"添加到列表2", "更改"},
                                                            {"添加到列表", "添加到列表"}};
        for (const auto& [name, caption] : buttons) {
            auto* b = page.findChild<QPushButton*>(QString::fromUtf8(name));
            QVERIFY2(b, name);
            QCOMPARE(b->text(), caption);
        }
        // The two narrow buttons say what they do when the mouse rests on
        // them; the summary waits for a finished job.
        for (const char* name : {"pms", "按钮9"}) {
            QVERIFY(!page.findChild<QPushButton*>(QString::fromUtf8(name))->toolTip().isEmpty());
        }
        // The summary button starts disabled, with no finished job yet.
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("pms"))->isEnabled());
        QStringList items;
        // Separators are written as "-" so the whole menu layout compares as one list.
        for (QAction* a : page.listMenu()->actions()) items << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(items, (QStringList{"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-",
                                     "复制宝贝地址", "复制宝贝名称", "删除选中宝贝", "-"}));
        QCOMPARE(page.listMenu()->title(), QStringLiteral("列表菜单"));
        QCOMPARE(page.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("宝贝地址"));
        QCOMPARE(RowCount(page), QStringLiteral("0"));
    }

    // Two rows share the name X, and deleting the selection must remove the third row (ID 3) while
    // keeping the first (ID 1), so removal goes by position, not by name. The menu item then
    // deletes two rows at once, and a press with nothing selected changes nothing.
    void deleteRemovesExactlyTheSelectedRows() {
        ProgramScope scope;
        CollectPage page;
        Add("X", "", "u1", "1");
        Add("Y", "", "u2", "2");
        Add("X", "", "u3", "3");
        QCOMPARE(RowCount(page), QStringLiteral("3"));
        SelectOnly(page, {2});
        Press(page, "按钮6");
        QCOMPARE(Names(), (QStringList{"X", "Y"}));
        QCOMPARE(app::Items().Cell(0, app::kId), std::string("1"));
        QCOMPARE(RowCount(page), QStringLiteral("2"));

        Add("Z", "", "u4", "4");
        SelectOnly(page, {0, 2});
        MenuItem(page, QStringLiteral("删除选中宝贝"))->trigger();
        QCOMPARE(Names(), (QStringList{"Y"}));

        page.listView()->selectionModel()->clearSelection();
        Press(page, "按钮6");
        QCOMPARE(Names(), (QStringList{"Y"}));
    }

    // Clearing asks nothing: no box is recorded, and the count label follows at once.
    void clearEmptiesWithoutAsking() {
        ProgramScope scope;
        CollectPage page;
        Add("A", "", "", "1");
        Add("B", "", "", "2");
        Press(page, "按钮7");
        QCOMPARE(app::Items().Count(), 0);
        QCOMPARE(RowCount(page), QStringLiteral("0"));
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
    }

    // Export writes GBK lines ending in CRLF, with an empty price as nothing between separators,
    // and shows one success box.
    void exportThenImport() {
        ProgramScope scope;
        CollectPage page;
        Add("A", "9.9", "U", "1");
        Add("B", "", "V", "2");
        gui::FileDialog::setNextFileName(scope.path("list.txt"));
        Press(page, "按钮8");
        QCOMPARE(scope.readFile("list.txt"), QByteArray("A||1||9.9||U\r\nB||2||||V\r\n"));
        auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("宝贝列表已经成功导出！"));
        QCOMPARE(shown[0].title, QStringLiteral("信息："));

        // Import replaces the list instead of appending, so the row "old" is gone. The success box
        // has a different title from the export's.
        Press(page, "按钮7");
        Add("old", "", "", "9");
        gui::FileDialog::setNextFileName(scope.path("list.txt"));
        Press(page, "添加到列表1");
        QCOMPARE(Names(), (QStringList{"A", "B"}));
        QCOMPARE(app::Items().Cell(1, app::kPrice), std::string());
        QCOMPARE(app::Items().Cell(1, app::kAddress), std::string("V"));
        QCOMPARE(RowCount(page), QStringLiteral("2"));
        shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("已经成功导入宝贝列表！"));
        QCOMPARE(shown[0].title, QStringLiteral("温馨提示："));
    }

    // A cancelled dialog leaves the list and shows nothing.
    void importSkipsBadLinesAndCancelChangesNothing() {
        ProgramScope scope;
        CollectPage page;
        Add("old", "", "", "9");
        gui::FileDialog::setNextFileName(QString());  // cancel
        Press(page, "添加到列表1");
        QCOMPARE(Names(), (QStringList{"old"}));
        QVERIFY(gui::MessageBox::takeShown().isEmpty());

        scope.writeFile("bad.txt",
                        "A||1||9.9||\r\nB||2||3||V||W\r\n" + GbkBytes("宝贝||3||1||U") + "\r\n");
        gui::FileDialog::setNextFileName(scope.path("bad.txt"));
        Press(page, "添加到列表1");
        // Too few parts: skipped; more than four: the last three are ID,
        // price and address, the rest is the name.
        QCOMPARE(Names(), (QStringList{"B||2", "宝贝"}));

        // An empty file still replaces the list, leaving it empty, and counts as a successful
        // import. So two success boxes have been shown since the cancel: one for bad.txt and one
        // for this file.
        scope.writeFile("empty.txt", "");
        gui::FileDialog::setNextFileName(scope.path("empty.txt"));
        Press(page, "添加到列表1");
        QCOMPARE(app::Items().Count(), 0);
        QCOMPARE(RowCount(page), QStringLiteral("0"));
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].text, QStringLiteral("已经成功导入宝贝列表！"));
    }

    // A file that cannot be opened shows a box other than the success one and leaves the list as
    // it was.
    void importThatCannotOpenKeepsTheList() {
        ProgramScope scope;
        CollectPage page;
        Add("old", "", "", "9");
        gui::FileDialog::setNextFileName(scope.path("missing.txt"));
        Press(page, "添加到列表1");
        QCOMPARE(Names(), (QStringList{"old"}));
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text != QStringLiteral("已经成功导入宝贝列表！"));
    }

    // A device or a FIFO nobody writes to has no end: the import refuses it
    // at once and the list stays.
    void importOfAFileWithoutAnEndKeepsTheList() {
        ProgramScope scope;
        CollectPage page;
        Add("old", "", "", "9");
        const QString fifo = scope.path("fifo");
        // mkfifo must succeed for the second case to run. Nothing opens the FIFO's write end, so a
        // blocking read of it would never return.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Both paths must be refused with the not-a-list message; /dev/zero would otherwise yield
        // bytes without end.
        for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
            gui::FileDialog::setNextFileName(path);
            Press(page, "添加到列表1");
            QCOMPARE(Names(), (QStringList{"old"}));
            const auto shown = gui::MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].text.startsWith(QStringLiteral("这不是宝贝列表文件")),
                     qPrintable(shown[0].text));
        }
    }

    // With nothing listed, export writes no file and shows no box, even with a name queued.
    void exportOfEmptyListDoesNothingAndFailedWriteSaysSo() {
        ProgramScope scope;
        CollectPage page;
        gui::FileDialog::setNextFileName(scope.path("never.txt"));
        Press(page, "按钮8");
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        gui::FileDialog::setNextFileName(QString());  // the unused answer is dropped
        Add("A", "", "", "1");
        Press(page, "按钮8");  // cancelled
        QVERIFY(!QFileInfo::exists(scope.path("never.txt")));
        QVERIFY(gui::MessageBox::takeShown().isEmpty());

        // A folder that does not exist makes the write fail, with a box other than the success
        // one.
        gui::FileDialog::setNextFileName(scope.path("no/such/folder/list.txt"));
        Press(page, "按钮8");
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text != QStringLiteral("宝贝列表已经成功导出！"));
    }

    // chosen is the dialog's answer; box, dir and base are the save path, folder and base name
    // expected afterwards; warned marks a refused name. A name without a dot gets .csv, and the
    // base name stops at the first dot, so "a.b.txt" gives "a". A dot only in a folder name, or a
    // name that is only an extension, empties the box but keeps the folder, and warns.
    void changeSavePath_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("warned");
        QTest::newRow("no dot") << "/out/data"
                                << "/out/data.csv"
                                << "/out/"
                                << "data" << false;
        QTest::newRow("with dot") << "/out/a.b.txt"
                                  << "/out/a.b.txt"
                                  << "/out/"
                                  << "a" << false;
        QTest::newRow("dot in folder") << "/my.dir/data"
                                       << ""
                                       << "/my.dir/"
                                       << "" << true;
        QTest::newRow("leading dot") << "/out/.csv"
                                     << ""
                                     << "/out/"
                                     << "" << true;
    }

    // The page starts from /tool/csv1.csv, so each row also checks that the earlier value is
    // replaced.
    void changeSavePath() {
        QFETCH(QString, chosen);
        QFETCH(QString, box);
        QFETCH(QString, dir);
        QFETCH(QString, base);
        QFETCH(bool, warned);
        ProgramScope scope;
        CollectPage page;
        page.setSavePath("/tool/csv1.csv");
        gui::FileDialog::setNextFileName(chosen);
        Press(page, "添加到列表2");
        QCOMPARE(page.savePathBox()->text(), box);
        QCOMPARE(gui::FromPath(app::State().SavePath()), box);
        QCOMPARE(gui::FromPath(app::State().SaveDir()), dir);
        QCOMPARE(gui::FromPath(app::State().SaveBaseName()), base);
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(shown[0].text, QStringLiteral("请检查文件名是否正确！"));
            QCOMPARE(shown[0].title, QStringLiteral("提示"));
        }
    }

    // Cancelling keeps both the box text and the base name of the earlier path.
    void changeSavePathCancelled() {
        ProgramScope scope;
        CollectPage page;
        page.setSavePath("/tool/csv1.csv");
        gui::FileDialog::setNextFileName(QString());
        Press(page, "添加到列表2");
        QCOMPARE(page.savePathBox()->text(), QStringLiteral("/tool/csv1.csv"));
        QCOMPARE(app::State().SaveBaseName(), std::string("csv1"));
    }

    // Copy and open act on the selected second row; the name reaches the clipboard as Unicode
    // decoded from its GBK bytes.
    void copyAndOpenUseTheCurrentRow() {
        ProgramScope scope;
        CollectPage page;
        OpenedUrls opened;
        Add("A", "", "https://item.taobao.com/item.htm?id=1", "1");
        Add("宝贝B", "", "https://item.taobao.com/item.htm?id=2", "2");
        SelectOnly(page, {1});
        MenuItem(page, QStringLiteral("复制宝贝地址"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://item.taobao.com/item.htm?id=2"));
        MenuItem(page, QStringLiteral("复制宝贝名称"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("宝贝B"));
        MenuItem(page, QStringLiteral("用IE打开宝贝链接"))->trigger();
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl("https://item.taobao.com/item.htm?id=2")}));

        // With no selection, copying a name puts an empty string on the clipboard rather than the
        // last row's name.
        page.listView()->selectionModel()->clearSelection();
        MenuItem(page, QStringLiteral("复制宝贝名称"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        MenuItem(page, QStringLiteral("导出宝贝列表"))->trigger();  // no action
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
    }

    // The list is written as temp.xlsx in the program directory and then handed to the opener. An
    // xlsx file is a zip archive, hence the "PK" start. The list itself is left unchanged.
    void spreadsheetIsWrittenThenOpened() {
        ProgramScope scope;
        CollectPage page;
        OpenedUrls opened;
        Add("A", "1", "U", "1");
        MenuItem(page, QStringLiteral("用EXCEL打开宝贝列表"))->trigger();
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(scope.path("temp.xlsx"))}));
        QVERIFY(scope.readFile("temp.xlsx").startsWith("PK"));
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
        QCOMPARE(app::Items().Count(), 1);

        // A place that cannot be written gives a message and changes nothing.
        QFile::remove(scope.path("temp.xlsx"));
        // A folder with the file's name makes the write fail, so nothing is opened and one box
        // appears.
        QDir().mkpath(scope.path("temp.xlsx"));
        opened.urls.clear();
        MenuItem(page, QStringLiteral("用EXCEL打开宝贝列表"))->trigger();
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(gui::MessageBox::takeShown().size(), 1);
        QCOMPARE(app::Items().Count(), 1);
    }

    // Every path the page takes keeps the bytes of its name, whatever GBK
    // holds: the save-path box (pasted), "更改", the list dialogs and the
    // spreadsheet in the program directory.
    void everyPathKeepsItsName_data() {
        // The names mix scripts, an emoji and a space, and most of them cannot be written in GBK.
        QTest::addColumn<QString>("name");
        for (const char* name : {"ö", "한", "😀", "淺表", "a b"}) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
    }

    // The program directory is moved into a folder whose name holds the character, so temp.xlsx
    // and the list files all pass through such names.
    void everyPathKeepsItsName() {
        QFETCH(QString, name);
        ProgramScope scope;
        const QString folder = scope.path(QStringLiteral("d") + name);
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub ") + name));
        app::SetProgramDirectoryOverride(gui::ToPath(folder));
        CollectPage page;

        const QString pasted = folder + QStringLiteral("/pkg") + name + QStringLiteral(".csv");
        // Pasting into the box must update the state's path and base name at once, without leaving
        // the box.
        QGuiApplication::clipboard()->setText(pasted);
        page.savePathBox()->selectAll();
        page.savePathBox()->paste();
        QCOMPARE(app::State().SavePath(), gui::ToPath(pasted));
        QCOMPARE(gui::FromPath(app::State().SaveBaseName()), QStringLiteral("pkg") + name);

        const QString subFolder = folder + QStringLiteral("/sub ") + name;
        const QString chosen = subFolder + QStringLiteral("/x") + name + QStringLiteral(".csv");
        gui::FileDialog::setNextFileName(chosen);
        Press(page, "添加到列表2");
        QCOMPARE(app::State().SavePath(), gui::ToPath(chosen));
        QCOMPARE(gui::FromPath(app::State().SaveBaseName()), QStringLiteral("x") + name);
        // Remembered for the next dialog and the next start.
        QCOMPARE(gui::FromPath(app::DefaultSaveFolder(gui::UsualSaveFolder())), subFolder);
        // The next "更改" proposes the package's current name there.
        gui::FileDialog::setNextFileName(QString());
        Press(page, "添加到列表2");
        QCOMPARE(gui::FileDialog::lastFolder(),
                 subFolder + QStringLiteral("/x") + name + QStringLiteral(".csv"));
        QCOMPARE(app::State().SavePath(), gui::ToPath(chosen));

        // Export and import through a file whose name holds the character must round-trip row A.
        Add("A", "1", "U", "1");
        const QString list = folder + QStringLiteral("/list ") + name + QStringLiteral(".txt");
        gui::FileDialog::setNextFileName(list);
        Press(page, "按钮8");
        QVERIFY(QFile::exists(list));
        Press(page, "按钮7");
        gui::FileDialog::setNextFileName(list);
        Press(page, "添加到列表1");
        QCOMPARE(Names(), QStringList{"A"});

        OpenedUrls opened;
        // Drains earlier boxes, so the check below sees only the spreadsheet's.
        gui::MessageBox::takeShown();
        MenuItem(page, QStringLiteral("用EXCEL打开宝贝列表"))->trigger();
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/temp.xlsx"))}));
        QFile sheet(folder + QStringLiteral("/temp.xlsx"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        QVERIFY(sheet.readAll().startsWith("PK"));
        QVERIFY(gui::MessageBox::takeShown().isEmpty());
    }

    // The button fills the address box with kSampleShopAddress until setSampleAddress overrides
    // it; an empty override brings back the constant.
    void sampleAddressAndLog() {
        ProgramScope scope;
        CollectPage page;
        Press(page, "按钮9");
        QCOMPARE(page.addressBox()->text(), CollectPage::kSampleShopAddress);
        QVERIFY(CollectPage::kSampleShopAddress.contains(QStringLiteral(".taobao.com")));
        // Lines arrive ending in CRLF and are shown and kept with plain newlines, so shownLog and
        // fullLog agree while the view is not full.
        page.appendLog(QStringLiteral("2013年12月4日9时  first\r\n"));
        page.appendLog(QStringLiteral("2013年12月4日9时  second\r\n"));
        QVERIFY(page.findChild<QListView*>(QStringLiteral("编辑框2")));
        QCOMPARE(page.shownLog(),
                 QStringLiteral("2013年12月4日9时  first\n2013年12月4日9时  second\n"));
        QCOMPARE(page.fullLog(), page.shownLog());
        // In the trial "示例地址" is one of its shops.
        page.setSampleAddress(QStringLiteral("http://127.0.0.2:8600/"));
        Press(page, "按钮9");
        QCOMPARE(page.addressBox()->text(), QStringLiteral("http://127.0.0.2:8600/"));
        page.setSampleAddress(QString());
        QCOMPARE(page.sampleAddress(), CollectPage::kSampleShopAddress);
        // "复制" takes the messages without their time stamps (every form of
        // it), so an address pastes as it is.
        page.appendLog(QStringLiteral("2013年12月4日9时5分7秒  http://127.0.0.2:8600/\r\n"
                                      "2013年12月4日9时5分  a\r\n2013年12月4日  b 2013年12月4日\r\n"));
        // Rows 2 to 4 are the three lines just appended. Copying strips a leading stamp whether it
        // ends at seconds, minutes or the day, but a date later in the line stays.
        for (int row = 2; row < 5; ++row) {
            page.logView()->selectionModel()->select(page.logView()->model()->index(row, 0),
                                                      QItemSelectionModel::Select);
        }
        page.copySelectedLog();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("http://127.0.0.2:8600/\na\nb 2013年12月4日\n"));
    }

    // Names show their HTML character references decoded; the list keeps
    // the bytes it was given.
    void namesShowEntitiesDecoded_data() {
        // Named, decimal and hex references are decoded a single time. &copy without a semicolon,
        // &#0 and the lone surrogate &#xD800 stay as written.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << QStringLiteral("A&amp;B &lt;新&gt; &quot;x&quot;")
                               << QStringLiteral("A&B <新> \"x\"");
        QTest::newRow("numbers") << QStringLiteral("&#26149;&#x590F;") << QStringLiteral("春夏");
        QTest::newRow("once only") << QStringLiteral("&amp;amp;") << QStringLiteral("&amp;");
        QTest::newRow("not references") << QStringLiteral("a & b &copy &#0; &#xD800;")
                                        << QStringLiteral("a & b &copy &#0; &#xD800;");
    }

    // The name reaches Add as UTF-8 through qPrintable and is stored as GBK. The view shows the
    // decoded text, while the cell must equal gui::ToGbk of the raw name.
    void namesShowEntitiesDecoded() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        ProgramScope scope;
        CollectPage page;
        Add(qPrintable(name), "1", "U", "1");
        QCOMPARE(page.listView()->model()->index(0, 0).data().toString(), shown);
        QCOMPARE(app::Items().Cell(0, app::kName), gui::ToGbk(name));
    }

    // The page must be shown and exposed so key events reach the focused widgets.
    void keyboard() {
        ProgramScope scope;
        CollectPage page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Enter in the address box presses "添加到列表".
        QSignalSpy add(&page, &CollectPage::addToListClicked);
        page.addressBox()->setFocus();
        QTest::keyClick(page.addressBox(), Qt::Key_Return);
        QCOMPARE(add.count(), 1);

        // All four rows get ID 1, so only the names tell them apart.
        for (const char* name : {"A", "B", "C", "D"}) Add(name, "", "U", "1");
        // Ctrl+A selects every row; Delete removes the selection as "删除" does.
        page.listView()->setFocus();
        QTest::keyClick(page.listView(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(page.listView()->selectionModel()->selectedRows().size(), 4);
        SelectOnly(page, {1, 3});
        // Delete with focus on the list removes the second and fourth rows, B and D.
        QTest::keyClick(page.listView(), Qt::Key_Delete);
        QCOMPARE(Names(), (QStringList{"A", "C"}));
        QCOMPARE(RowCount(page), QStringLiteral("2"));
        // Delete in another box deletes no rows.
        SelectOnly(page, {0});
        page.savePathBox()->setFocus();
        // Delete in the save path box edits the box; the selected first row stays.
        QTest::keyClick(page.savePathBox(), Qt::Key_Delete);
        QCOMPARE(app::Items().Count(), 2);
    }

    void logShowsTheLatestLinesAndKeepsThemAll() {
        ProgramScope scope;
        CollectPage page;
        // Appending kLogLinesShown + 500 lines in one batch, then "last", makes the view drop its
        // oldest 501, while fullLog keeps lines + 1 entries.
        const int lines = CollectPage::kLogLinesShown + 500;
        QString batch;
        for (int i = 1; i <= lines; ++i) batch += QStringLiteral("line %1\r\n").arg(i);
        page.appendLog(batch);
        page.appendLog(QStringLiteral("last\r\n"));
        QCOMPARE(page.logView()->model()->rowCount(), CollectPage::kLogLinesShown);
        QVERIFY(page.shownLog().endsWith(QStringLiteral("line %1\nlast\n").arg(lines)));
        QVERIFY(!page.shownLog().contains(QStringLiteral("line 1\n")));
        QCOMPARE(page.fullLog().count(u'\n'), lines + 1);
        QVERIFY(page.fullLog().startsWith(QStringLiteral("line 1\nline 2\n")));
        // A batch larger than the view keeps the view at its size.
        page.appendLog(batch + batch);
        // Two more batches add 2 * lines to fullLog, giving 3 * lines + 1, while the view stays at
        // kLogLinesShown.
        QCOMPARE(page.logView()->model()->rowCount(), CollectPage::kLogLinesShown);
        QCOMPARE(page.fullLog().count(u'\n'), 3 * lines + 1);

        // Its menu: the box's own commands, then copy all, save, clear.
        std::unique_ptr<QMenu> menu(page.createLogMenu());
        // createLogMenu hands over a menu the caller owns, held here by unique_ptr.
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        QVERIFY(items.contains(QStringLiteral("保存记录...")));
        QVERIFY(items.contains(QStringLiteral("清空")));
        QVERIFY(items.contains(QStringLiteral("复制全部记录")));
        QVERIFY(items.contains(QStringLiteral("复制")));
        // Fires every action with the given text.
        auto trigger = [&](const QString& text) {
            for (QAction* a : menu->actions()) {
                if (a->text() == text) a->trigger();
            }
        };
        trigger(QStringLiteral("复制全部记录"));
        QCOMPARE(QGuiApplication::clipboard()->text(), page.fullLog());
        gui::FileDialog::setNextFileName(scope.path("log.txt"));
        trigger(QStringLiteral("保存记录..."));
        QCOMPARE(QString::fromUtf8(scope.readFile("log.txt")), page.fullLog());
        // A place that cannot be written says so.
        QDir().mkpath(scope.path("dir.txt"));
        // A folder named dir.txt makes saving fail; the box must name that path.
        gui::FileDialog::setNextFileName(scope.path("dir.txt"));
        trigger(QStringLiteral("保存记录..."));
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains(scope.path("dir.txt")));
        // Selected lines copy as text, in their order.
        page.logView()->selectionModel()->select(page.logView()->model()->index(1, 0),
                                                  QItemSelectionModel::Select);
        // The second row is selected before the first, yet the copy comes out in view order.
        page.logView()->selectionModel()->select(page.logView()->model()->index(0, 0),
                                                  QItemSelectionModel::Select);
        page.copySelectedLog();
        const QStringList rows = page.shownLog().split(u'\n');
        QCOMPARE(QGuiApplication::clipboard()->text(), rows[0] + "\n" + rows[1] + "\n");
        // Clearing empties the full log as well as the view.
        trigger(QStringLiteral("清空"));
        QVERIFY(page.shownLog().isEmpty());
        QVERIFY(page.fullLog().isEmpty());
    }

    // The desktop's opener missing, or failing (it ends with a non-zero
    // status): the box with the address or the file to copy.
    void openersThatFailSaySo_data() {
        // opener is the exit status FakeOpener gives, with -1 meaning no opener. Each action is
        // tried with the opener missing, failing and working.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("opener");
        QTest::addColumn<QString>("message");
        const QString web = QStringLiteral("没有找到打开网址的程序");
        const QString sheet = QStringLiteral("没有找到打开表格文件的程序");
        for (const auto& [name, action, message] :
             {std::tuple{"address", QStringLiteral("用IE打开宝贝链接"), web},
              std::tuple{"spreadsheet", QStringLiteral("用EXCEL打开宝贝列表"), sheet}}) {
            QTest::addRow("%s, no opener", name) << action << -1 << message;
            QTest::addRow("%s, opener fails", name) << action << 3 << message;
            QTest::addRow("%s, opener works", name) << action << 0 << QString();
        }
    }

    // The argument and the box may arrive after trigger returns, so both are polled for up to two
    // seconds. In the working case, a 100 ms wait gives a late box time to appear before checking
    // that there is none. The box must name the address or the file, so the user can open it by
    // hand.
    void openersThatFailSaySo() {
        QFETCH(QString, action);
        QFETCH(int, opener);
        QFETCH(QString, message);
        ProgramScope scope;
        FakeOpener desktop(opener);
        CollectPage page;
        const QString address = QStringLiteral("https://item.taobao.com/item.htm?id=1");
        Add("A", "", address.toUtf8().constData(), "1");
        SelectOnly(page, {0});
        MenuItem(page, action)->trigger();
        const QString opened = action.contains(QStringLiteral("IE")) ? address : scope.path("temp.xlsx");
        if (opener >= 0) QTRY_COMPARE_WITH_TIMEOUT(desktop.argument(), opened, 2000);
        QList<gui::MessageBox::Shown> shown;
        if (message.isEmpty()) {
            QTest::qWait(100);
        } else {
            // shown grows inside the polled expression, so boxes taken while waiting are kept.
            QTRY_VERIFY_WITH_TIMEOUT(!(shown += gui::MessageBox::takeShown()).isEmpty(), 2000);
        }
        shown += gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);
        if (message.isEmpty()) return;
        QVERIFY(shown[0].text.contains(message));
        QVERIFY(shown[0].text.contains(opened));
    }

    // Only web addresses go to the opener: an imported list's cell could be
    // anything.
    void onlyWebAddressesReachTheOpener() {
        // An address that is not a web address, here one shaped like a command-line option, gets a
        // box naming it and never reaches the opener.
        ProgramScope scope;
        FakeOpener opener(0);
        CollectPage page;
        Add("A", "", "--help", "1");
        SelectOnly(page, {0});
        MenuItem(page, QStringLiteral("用IE打开宝贝链接"))->trigger();
        const auto shown = gui::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains(QStringLiteral("--help")));
        QTest::qWait(100);
        QVERIFY(opener.argument().isEmpty());
    }
};

QTEST_MAIN(CollectPageTest)
#include "CollectPageTest.moc"
