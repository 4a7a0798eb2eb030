// "数据包预览" over a 1000-item package, timed from outside the window's code:
//
//   gui_package_view_bench DIR [ITEMS=1000]
//
// With no DIR/pkg.csv yet, writes one (each item two 800×800 main pictures,
// one sale-property picture and one description picture, JPEG) and ends:
// the measured run then starts with the files in the page cache, as after a
// job. Otherwise opens it, and prints the time from the start of the read to
// a usable list (every row in, the first page painted), the time to scroll
// through every row a page at a time (each page held until its pictures
// are decoded), and the peak resident memory of the whole process.
// bench/gui/package-view.sh runs it under Xvfb with the window manager's
// ping probe watching.
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "PackageFixture.h"
#include "gui/PackageViewModel.h"
#include "gui/PackageViewWindow.h"
#include "platform/Process.h"

namespace {

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether every row on screen shows its decoded picture (not the grey box).
bool PageDecoded(velmora::gui::PackageViewWindow& window) {
    QTableView* table = window.table();
    const int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0) last = window.filter()->rowCount() - 1;
    for (int row = std::max(first, 0); row <= last; ++row) {
        const QPixmap p = window.filter()->index(row, 0).data(Qt::DecorationRole).value<QPixmap>();
        if (p.toImage().pixelColor(4, p.height() / 2) == QColor(0xF2, 0xF2, 0xF2)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does: its work threads give way to the window's.
    velmora::platform::LowerWorkThreads();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_package_view_bench DIR [ITEMS=1000]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString path = QDir(dir).filePath(QStringLiteral("pkg.csv"));
    if (!QFileInfo::exists(path)) {
        PackageFixture fixture;
        fixture.items = argc > 2 ? std::atoi(argv[2]) : 1000;
        fixture.side = 800;
        QDir().mkpath(dir);
        fixture.write(dir);
        std::printf("written %s (%d items)\n", qPrintable(path), fixture.items);
        return 0;
    }

    velmora::gui::PackageViewWindow window;
    window.resize(1100, 800);
    window.show();
    QElapsedTimer clock;
    clock.start();
    window.load(path);
    while (!window.loaded()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.table()->viewport()->repaint();
    const qint64 usable = clock.elapsed();

    QScrollBar* bar = window.table()->verticalScrollBar();
    clock.restart();
    const double cpuBefore = ThreadCpuMs();
    int pages = 0;
    // Waits in the event loop (not spinning) for the page's pictures; the
    // timer only bounds each wait.
    QTimer wake;
    wake.start(100);
    for (;;) {
        while (!PageDecoded(window)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (bar->value() >= bar->maximum()) break;
        bar->setValue(bar->value() + bar->pageStep());
        ++pages;
        QCoreApplication::processEvents();
    }
    const qint64 scrolled = clock.elapsed();
    // The window's thread's own work while scrolling: what the probe's
    // answers cannot be quicker than, whatever else runs on the machine.
    const double cpu = ThreadCpuMs() - cpuBefore;
    std::printf(
        "items %d: usable list %lld ms; scrolled %d pages in %lld ms (window thread busy "
        "%.0f ms, %.1f ms a page); peak RSS %.1f MB\n",
        window.model()->rowCount(), static_cast<long long>(usable), pages,
        static_cast<long long>(scrolled), cpu, cpu / std::max(pages, 1), PeakKilobytes() / 1024.0);
    return window.model()->rowCount() > 0 ? 0 : 1;
}
