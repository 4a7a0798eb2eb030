// How long the GUI thread goes without reaching its event loop while the
// window takes a crawl and a copy job at full speed (timed, not a Google
// Benchmark: one run is one measurement).
//
//   gui_stall_bench [ITEMS=1000]
//
// The real main window runs on the offscreen platform against an
// in-process velmora-sim with no added latency: "店铺采集" reads a shop of
// ITEMS items, then "生成数据包" copies them. A timer on the GUI thread ticks
// every 2 ms and the longest gap between two ticks is reported for each
// phase. Exit status 0 when both stay within 50 ms, 2 when not, 1 when the
// run itself failed.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/AppState.h"
#include "app/Endpoints.h"
#include "app/ItemList.h"
#include "app/ProgramDir.h"
#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/GuiHost.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "gui/SummaryWindow.h"
#include "intake/ListingCrawler.h"
#include "platform/Host.h"
#include "SimProgram.h"
#include "sim/Simulator.h"

using namespace velmora;

namespace {

constexpr qint64 kGoalMs = 50;

// Ticks every 2 ms and keeps the longest gap since the last Reset, with
// when it ended (ms after the Reset).
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = clock_.restart();
            if (gap > longest_) {
                longest_ = gap;
                at_ = since_.elapsed();
            }
            const double cpu = ThreadCpuMs();
            busiest_ = std::max(busiest_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
    }
    void Reset() {
        longest_ = 0;
        busiest_ = 0;
        lastCpu_ = ThreadCpuMs();
        clock_.start();
        since_.start();
        timer_.start();
    }
    qint64 LongestMs() const { return longest_; }
    qint64 AtMs() const { return at_; }
    // The most processor time the GUI thread itself used between two
    // ticks: its own work, without the time it waited for a processor.
    double BusiestMs() const { return busiest_; }

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    }
    QTimer timer_;
    QElapsedTimer clock_, since_;
    qint64 longest_ = 0, at_ = 0;
    double busiest_ = 0, lastCpu_ = 0;
};

// The same measure on a bare thread that only sleeps 2 ms at a time: what
// the machine's scheduler alone costs a thread that wants to run.
class SchedulerNoise {
public:
    SchedulerNoise()
        : thread_([this] {
              auto last = std::chrono::steady_clock::now();
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  const auto gap =
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                  if (gap > longest_.load()) longest_.store(gap);
                  last = now;
              }
          }) {}
    ~SchedulerNoise() {
        stop_.store(true);
        thread_.join();
    }
    void Reset() { longest_.store(0); }
    long long LongestMs() const { return longest_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> longest_{0};
    std::thread thread_;
};

// Runs the event loop until `done` holds or `limitMs` passed; false then.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::string ShopCatalog(int items) {
    std::string json = "{\"shops\":[{\"host\":2,\"name\":\"bench\",\"layout\":\"wangpu\",\"items\":[";
    for (int i = 0; i < items; ++i) {
        if (i) json += ",";
        json += "\"" + std::to_string(20000000000LL + i) + "\"";
    }
    return json + "]}]}";
}

// One phase of the run: a click, then the event loop until `done`; prints
// its wall time and stalls and gives the longest stall.
struct Phase {
    StallMeter meter;
    SchedulerNoise noise;
    bool ended = false;

    qint64 Run(const char* name, QPushButton* button, const std::function<bool()>& done,
               const std::function<std::string()>& what) {
        QElapsedTimer wall;
        meter.Reset();
        noise.Reset();
        wall.start();
        button->click();
        ended = RunUntil(done, 600000);
        std::printf(
            "%s: %s, wall %.3f s, longest GUI stall %lld ms (at %lld ms), GUI thread's own "
            "work between ticks at most %.1f ms; a bare sleeping thread's longest gap %lld ms\n",
            name, what().c_str(), wall.elapsed() / 1000.0,
            static_cast<long long>(meter.LongestMs()), static_cast<long long>(meter.AtMs()),
            meter.BusiestMs(), noise.LongestMs());
        return meter.LongestMs();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    app::SetProgramDirectoryOverride(gui::ToGbk(dir.path()));
    const std::string catalog = dir.filePath("catalog.json").toStdString();
    std::ofstream(catalog) << ShopCatalog(items);

    sim::SimOptions options;
    options.hosts = 2;
    options.catalogFile = catalog;
    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", error.c_str());
        return 1;
    }
    const std::string port = std::to_string(simulator.Port());

    gui::MainWindow window;
    gui::GuiHost host(&window);
    platform::SetHost(&host);
    gui::CopyJobController controller(window.collectPage());
    PointProgramAt(simulator);
    app::State().packageFormat = 5;
    app::State().picFailMode = 3;
    window.collectPage()->setSavePath(dir.filePath("bench.csv"));
    window.buildNavBar();
    window.resize(703, 618);
    window.show();
    window.navigate(4);  // 店铺采集

    // The first showing (fonts, layout) is not the job's.
    RunUntil([] { return false; }, 500);
    Phase phase;

    // The crawl: rows arrive page by page from five threads.
    window.collectPage()->addressBox()->setText(
        QString::fromStdString("http://127.0.0.2:" + port + "/"));
    const qint64 crawlStall = phase.Run(
        "crawl", window.collectPage()->findChild<QPushButton*>(QStringLiteral("添加到列表")),
        [&] {
            return app::Items().Count() >= items && intake::RunningCrawlerThreads() == 0 &&
                   window.collectPage()->fullLog().contains(QStringLiteral("宝贝下载完成"));
        },
        [&] { return std::to_string(app::Items().Count()) + " rows of " + std::to_string(items); });
    if (!phase.ended) {
        std::fprintf(stderr, "the crawl did not end with every row\n");
        return 1;
    }

    // The copy job over those rows: some twenty log lines per item.
    const qint64 jobStall = phase.Run(
        "job", window.collectPage()->findChild<QPushButton*>(QStringLiteral("开始")),
        [&] { return controller.summaryWindow() != nullptr; },
        [&] {
            return std::to_string(controller.job().State().Total()) + " items, " +
                   std::to_string(controller.job().State().Succeeded()) + " copied";
        });
    const bool finished = phase.ended;
    std::printf("log lines: %lld (view keeps %d)\n",
                static_cast<long long>(window.collectPage()->fullLog().count(u'\n')),
                gui::CollectPage::kLogLinesShown);
    if (!finished) {
        std::fprintf(stderr, "the job did not end\n");
        return 1;
    }
    if (controller.summaryWindow()) controller.summaryWindow()->close();
    platform::SetHost(nullptr);
    std::fflush(nullptr);
    const bool met = crawlStall <= kGoalMs && jobStall <= kGoalMs;
    std::printf("goal (<= %lld ms): %s\n", static_cast<long long>(kGoalMs), met ? "met" : "missed");
    // Workers are gone; the simulator and the window end with the process.
    std::_Exit(met ? 0 : 2);
}
