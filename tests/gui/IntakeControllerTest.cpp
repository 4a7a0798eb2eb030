#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "../net/LoopbackServer.h"
#include "GuiTestSupport.h"
#include "gui/CollectPage.h"
#include "gui/GuiHost.h"
#include "gui/IntakeController.h"
#include "gui/MainWindow.h"
#include "intake/ListingCrawler.h"
#include "platform/Host.h"

using namespace velmora;

namespace {

// A shop whose listing has two pages of two 旺铺 items each, and one item page.
std::string Answer(const std::string& request) {
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    if (target.rfind("/item.htm", 0) == 0) {
        return test::HttpAnswer(200, "<script>itemId:\"42\",</script><title>One item</title>");
    }
    if (target.rfind("/search.htm", 0) != 0) return test::HttpAnswer(404, "none");
    const std::string page = target.substr(target.size() - 1);
    std::string body = platform::Gbk("共搜索到<span>4</span>个符合条件的商品。") +
                       "<span class=\"page-info\">1/2</span>" + platform::Gbk("排序");
    for (int i = 1; i <= 2; ++i) {
        const std::string id = page + std::to_string(i);
        body += "<a class=\"item-name\" href=\"x?id=" + id + "\" target=\"_blank\">T" + id +
                "</a><span class=\"c-price\">" + id + "</span>";
    }
    return test::HttpAnswer(200, body + platform::Gbk("到第"));
}

// A shop of 20 listing pages, each answered after a while, so a crawl is
// still running when the test looks at it.
test::Reply SlowShop(const std::string& request) {
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    if (target.find("pageNum=") == std::string::npos) {
        return test::Reply(test::HttpAnswer(
            200, platform::Gbk("共搜索到<span>40</span>个符合条件的商品。") +
                     "<span class=\"page-info\">1/20</span>"));
    }
    return test::Reply(test::HttpAnswer(200, "no items"), 400);
}

// A shop of eight listing pages of two items each; every page comes after
// 40 ms, so the crawl's pages land while the window is busy elsewhere.
test::Reply EightPageShop(const std::string& request) {
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    if (target.rfind("/search.htm", 0) != 0) return test::Reply(test::HttpAnswer(404, "none"));
    const std::size_t at = target.find("pageNum=");
    const std::string page = at == std::string::npos ? "1" : target.substr(at + 8, 1);
    std::string body = platform::Gbk("共搜索到<span>16</span>个符合条件的商品。") +
                       "<span class=\"page-info\">1/8</span>" + platform::Gbk("排序");
    for (int i = 1; i <= 2; ++i) {
        const std::string id = page + std::to_string(i);
        body += "<a class=\"item-name\" href=\"x?id=" + id + "\" target=\"_blank\">T" + id +
                "</a><span class=\"c-price\">" + id + "</span>";
    }
    return test::Reply(test::HttpAnswer(200, body + platform::Gbk("到第")), 40);
}

}  // namespace

class IntakeControllerTest : public QObject {
    Q_OBJECT

private:
    struct Window {
        gui::MainWindow window;
        gui::GuiHost host{&window};
        Window() { platform::SetHost(&host); }
        ~Window() {
            intake::WaitForCrawls(2000);
            platform::SetHost(nullptr);
        }
        QLineEdit* box() { return window.collectPage()->addressBox(); }
        QPushButton* button() {
            return window.collectPage()->findChild<QPushButton*>(QStringLiteral("添加到列表"));
        }
        QString count() {
            return window.collectPage()->findChild<QLabel*>(QStringLiteral("透明标签4"))->text();
        }
        QString log() { return window.collectPage()->fullLog(); }
    };

private slots:
    void promptsOnClickAndLeave() {
        ProgramScope scope;
        Window w;
        w.window.navigate(2);  // 单个采集
        QCOMPARE(w.box()->text(), QStringLiteral("请输入宝贝地址"));
        QTest::mouseClick(w.box(), Qt::LeftButton);
        QCOMPARE(w.box()->text(), QString());
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(w.box(), &out);
        QCOMPARE(w.box()->text(), QStringLiteral("请输入宝贝地址"));
        // A typed address survives both.
        w.box()->setText(QStringLiteral("http://shop/"));
        QTest::mouseClick(w.box(), Qt::LeftButton);
        QCoreApplication::sendEvent(w.box(), &out);
        QCOMPARE(w.box()->text(), QStringLiteral("http://shop/"));
        // Another mode's prompt is emptied as well.
        w.box()->setText(QStringLiteral("请输入店铺地址"));
        QTest::mouseClick(w.box(), Qt::LeftButton);
        QCOMPARE(w.box()->text(), QString());
    }

    void singleItemRowAndCount() {
        ProgramScope scope;
        test::LoopbackServer server([](const std::string& r) { return test::Reply(Answer(r)); });
        Window w;
        w.window.navigate(2);
        const QString address = QString::fromStdString(server.Url("/item.htm?id=42"));
        w.box()->setText(address);
        w.button()->click();
        QVERIFY(!w.button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.button()->isEnabled(), 2000);
        QCOMPARE(app::Items().Count(), 1);
        QCOMPARE(app::Items().Cell(0, app::kAddress), address.toStdString());
        QCOMPARE(app::Items().Cell(0, app::kId), std::string("42"));
        QCOMPARE(w.count(), QStringLiteral("1"));
    }

    void focusStaysInTheAddressBox_data() {
        QTest::addColumn<bool>("paste");
        QTest::newRow("typed") << false;
        QTest::newRow("pasted") << true;
    }

    void focusStaysInTheAddressBox() {
        QFETCH(bool, paste);
        ProgramScope scope;
        test::LoopbackServer server([](const std::string& r) { return test::Reply(Answer(r)); });
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.window.navigate(2);
        const QString savePath = w.window.collectPage()->savePathBox()->text();
        w.box()->setText(QString::fromStdString(server.Url("/item.htm?id=42")));
        // The button takes the focus when clicked, then is disabled.
        w.button()->setFocus();
        w.button()->click();
        QVERIFY(w.box()->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(w.button()->isEnabled(), 2000);
        QVERIFY(w.box()->hasFocus());
        // The added address is selected: the next address replaces it, and
        // the save path stays.
        QCOMPARE(w.box()->selectedText(), w.box()->text());
        if (paste) {
            QGuiApplication::clipboard()->setText(QStringLiteral("next"));
            QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), "next");
        }
        QCOMPARE(w.box()->text(), QStringLiteral("next"));
        QCOMPARE(w.window.collectPage()->savePathBox()->text(), savePath);
    }

    // A page that does not come (a slow shop) shows that it is read, and
    // "停止" ends the fetch at once, in each mode.
    void readingTheAddressShowsAndStops_data() {
        QTest::addColumn<int>("navItem");
        QTest::addColumn<QString>("path");
        QTest::newRow("item page") << 2 << QStringLiteral("/item.htm?id=42");
        QTest::newRow("category") << 3 << QStringLiteral("/category.htm?scid=7");
        QTest::newRow("shop") << 4 << QStringLiteral("/");
    }

    void readingTheAddressShowsAndStops() {
        QFETCH(int, navItem);
        QFETCH(QString, path);
        ProgramScope scope;
        test::LoopbackServer server([](const std::string&) { return test::Reply::Silent(); });
        Window w;
        gui::CollectPage* page = w.window.collectPage();
        auto* stop = page->findChild<QPushButton*>(QStringLiteral("停止按钮"));
        gui::IntakeController* intake = page->findChild<gui::IntakeController*>();
        w.window.navigate(navItem);
        w.box()->setText(QString::fromStdString(server.Url(path.toStdString())));
        w.button()->click();
        QVERIFY(page->crawlBusy()->isVisibleTo(page));
        QCOMPARE(page->crawlPages()->text(), QStringLiteral("正在读取网页…"));
        QVERIFY(stop->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(server.Accepted() == 1, 2000);
        QElapsedTimer clock;
        clock.start();
        stop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!intake->busy(), 1000);
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!page->crawlBusy()->isVisibleTo(page));
        QVERIFY(!stop->isEnabled());
        QVERIFY(w.button()->isEnabled());
        QCOMPARE(w.log().count(QStringLiteral("  采集已停止\n")), 1);
        QVERIFY2(!w.log().contains(QStringLiteral("网页读取失败")), qPrintable(w.log()));
        QCOMPARE(intake::RunningCrawlerThreads(), 0);
    }

    void crawlShowsItsPagesAndStops() {
        ProgramScope scope;
        test::LoopbackServer server(SlowShop);
        Window w;
        gui::CollectPage* page = w.window.collectPage();
        auto* stop = page->findChild<QPushButton*>(QStringLiteral("停止按钮"));
        QVERIFY(!stop->isEnabled());
        w.window.navigate(4);
        w.box()->setText(QString::fromStdString(server.Url("/")));
        w.button()->click();
        // The first page is read, then the crawl counts its pages.
        QTRY_VERIFY_WITH_TIMEOUT(page->crawlPages()->text().contains(QStringLiteral("/20 页")), 2000);
        QVERIFY(page->crawlBusy()->isVisibleTo(page));
        QVERIFY(stop->isEnabled());  // no copy job runs: "停止" ends the crawl
        stop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->crawlBusy()->isVisibleTo(page), 2000);
        QVERIFY(!stop->isEnabled());
        QVERIFY(intake::WaitForCrawls(2000));
        QCOMPARE(w.log().count(QStringLiteral("  读取宝贝列表已停止\n")), 1);
        QTest::qWait(100);
        QVERIFY(!w.log().contains(QStringLiteral("宝贝下载完成")));
        // Stopped early: not every page was asked for.
        QVERIFY(server.Accepted() < 21);
    }

    // A message box during a crawl runs a nested event loop in the middle of
    // a batch of the crawl's updates. Each page's rows and its "读取成功"
    // line still arrive together, and the crawl's last line comes last.
    void crawlUpdatesSurviveAMessageBox() {
        ProgramScope scope;
        test::LoopbackServer server(EightPageShop);
        Window w;
        w.window.navigate(4);
        w.box()->setText(QString::fromStdString(server.Url("/")));
        w.button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.window.collectPage()->crawlPages()->text().contains(QStringLiteral("/8 页")), 2000);
        std::atomic<bool> boxShown{false};
        std::thread worker([&] {
            w.host.RunOnFrontEnd([&] {
                boxShown = true;
                QEventLoop box;
                QTimer::singleShot(200, &box, &QEventLoop::quit);
                box.exec();
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(w.log().contains(QStringLiteral("宝贝下载完成")), 3000);
        worker.join();
        QVERIFY(boxShown.load());
        QTest::qWait(100);  // nothing of the crawl may come after its last line
        const QString log = w.log();
        QCOMPARE(log.count(QStringLiteral("宝贝下载完成")), 1);
        QVERIFY2(log.lastIndexOf(QStringLiteral("读取成功")) < log.indexOf(QStringLiteral("宝贝下载完成")),
                 qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("读取成功")), 8);
        QCOMPARE(app::Items().Count(), 16);
        QVERIFY(log.contains(QStringLiteral("  宝贝下载完成 【共提取了：  16  个宝贝】\n")));
        // Each line counts the rows in the list when it was written: never
        // fewer than a line before it, the last one all of them.
        int before = 0;
        static const QRegularExpression counted(QStringLiteral("读取成功，成功提取了：  (\\d+)  个宝贝"));
        for (auto it = counted.globalMatch(log); it.hasNext();) {
            const int n = it.next().captured(1).toInt();
            QVERIFY(n >= before);
            before = n;
        }
        QCOMPARE(before, 16);
    }

    void shopCrawlFillsTheList() {
        ProgramScope scope;
        test::LoopbackServer server([](const std::string& r) { return test::Reply(Answer(r)); });
        Window w;
        w.window.navigate(4);  // 店铺采集
        w.box()->setText(QString::fromStdString(server.Url("/")));
        w.button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.log().contains(QStringLiteral("宝贝下载完成")), 2000);
        QCOMPARE(app::Items().Count(), 4);
        QCOMPARE(w.count(), QStringLiteral("4"));
        QVERIFY(w.log().contains(QStringLiteral("  宝贝下载完成 【共提取了：  4  个宝贝】\n")));
        QVERIFY(w.log().contains(QStringLiteral("  共搜索到：4 个商品\n")));
        QTRY_VERIFY_WITH_TIMEOUT(w.button()->isEnabled(), 2000);
    }
};

QTEST_MAIN(IntakeControllerTest)
#include "IntakeControllerTest.moc"
