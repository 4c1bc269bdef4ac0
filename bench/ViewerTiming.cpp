// The message viewer on a generated export, headless: how long the first
// message takes to show, how long the indexing takes, the longest stall of the
// event loop meanwhile (measured by a 1 ms timer in this program's own event
// loop: the longest gap between two of its ticks), the same while messages
// are selected one after another, and the memory the viewer adds. Then one
// message of 8,000 OBX: how long its findings take and the longest stall while
// it is shown and checked, the longest while a search of 4 characters is
// typed in the find box (its rows filtered), and a search for its last value.
//
// Usage: qaxhl7_viewer_timing [MEGABYTES] [FOLDER]   (default 100 MB in /tmp)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "ExportGenerator.h"
#include "MessageTreeModel.h"
#include "MessageViewer.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// The longest gap between ticks of a 1 ms timer, from Start to Stop.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
    }
    void Start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 Stop() {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// One message of 8,000 OBX opened in a viewer: the time until its findings are
// listed, and the event loop's longest stall meanwhile. False when they never
// come.
bool TimeLargeMessage(const std::string& folder) {
    const std::string path = folder + "/qaxhl7_viewer_obx.hl7";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << qax::bench::ManyObservationsMessage(8000);
    }
    StallMeter meter;
    QElapsedTimer clock;
    bool done = false;
    {
        qax::viewer::MessageViewer viewer(QString::fromStdString(path));
        QEventLoop loop;
        QObject::connect(viewer.Model(), &qax::viewer::MessageTreeModel::FindingsReady, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        viewer.show();
        meter.Start();
        clock.start();
        loop.exec();
        const qint64 checked = clock.elapsed();
        const qint64 stall = meter.Stop();
        const qax::viewer::MessageTree* tree = viewer.Model()->Parsed(0);
        const std::size_t findings = tree ? tree->findings.size() : 0;
        done = tree && tree->checked;
        std::printf(
            "one message of 8,000 OBX: %zu findings attached after %lld ms; longest event-loop "
            "stall %lld ms\n",
            findings, static_cast<long long>(checked), static_cast<long long>(stall));
        // A search typed in the find box, a character every 30 ms, until the
        // rows of the whole text are filtered.
        QEventLoop typed;
        const QString typing = QStringLiteral("nume");
        int keys = 0;
        QTimer key;
        key.setInterval(30);
        QObject::connect(&key, &QTimer::timeout, [&] {
            if (keys < typing.size()) viewer.FindBox()->setText(typing.left(++keys));
            if (keys == typing.size()) key.stop();
        });
        QObject::connect(&viewer, &qax::viewer::MessageViewer::FilterApplied, &typed, [&] {
            if (keys == typing.size()) typed.quit();
        });
        QTimer::singleShot(60000, &typed, &QEventLoop::quit);
        meter.Start();
        clock.start();
        key.start();
        typed.exec();
        std::printf(
            "  \"%s\" typed in the find box: rows filtered after %lld ms; longest stall %lld ms\n",
            qPrintable(typing), static_cast<long long>(clock.elapsed()),
            static_cast<long long>(meter.Stop()));
        viewer.FindBox()->clear();
        // A search over it for its last value, and the next match.
        QEventLoop searched;
        QObject::connect(&viewer, &qax::viewer::MessageViewer::SearchFinished, &searched,
                         &QEventLoop::quit);
        meter.Start();
        clock.start();
        viewer.FindBox()->setText("numero 7999 ");
        QTimer::singleShot(0, &viewer, &qax::viewer::MessageViewer::FindNext);
        searched.exec();
        std::printf("  a search over it: found after %lld ms; longest stall %lld ms\n",
                    static_cast<long long>(clock.elapsed()), static_cast<long long>(meter.Stop()));
    }
    std::remove(path.c_str());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication application(qt_argc, argv);

    const std::string path = folder + "/qaxhl7_viewer_bench.hl7";
    // About 1,660 bytes a message.
    const auto messages = static_cast<std::uint64_t>(megabytes * 1e6 / 1660.0) + 1;
    const std::uint64_t size = qax::bench::WriteExportFile(path, messages);
    std::printf("export: %llu messages, %.1f MB\n", static_cast<unsigned long long>(messages),
                static_cast<double>(size) / 1e6);

    // The program's own window is up before a viewer opens: fonts and styles
    // are loaded by then, and a first viewer window costs what it costs once.
    {
        qax::viewer::MessageViewer warm(QString::fromStdString(folder + "/absent.hl7"));
        warm.show();
        QApplication::processEvents();
    }
    QApplication::processEvents();
    const long rss_before = StatusKilobytes("VmRSS");
    StallMeter meter;
    QElapsedTimer clock;
    qint64 first_shown = -1;
    int status = 0;
    {
        qax::viewer::MessageViewer viewer(QString::fromStdString(path));
        QObject::connect(viewer.Tree()->selectionModel(), &QItemSelectionModel::currentChanged,
                         [&] {
                             if (first_shown < 0) first_shown = clock.elapsed();
                         });
        viewer.show();
        meter.Start();
        clock.start();
        QEventLoop loop;
        QObject::connect(&viewer, &qax::viewer::MessageViewer::IndexingFinished, &loop,
                         &QEventLoop::quit);
        if (!viewer.Indexed()) loop.exec();
        const qint64 indexed = clock.elapsed();
        const qint64 stall = meter.Stop();
        const long rss_indexed = StatusKilobytes("VmRSS");
        std::printf(
            "first message shown after %lld ms, indexing done after %lld ms (%.0f MB/s)\n",
            static_cast<long long>(first_shown), static_cast<long long>(indexed),
            static_cast<double>(size) / 1e3 / static_cast<double>(std::max<qint64>(indexed, 1)));
        std::printf("longest event-loop stall while indexing: %lld ms\n",
                    static_cast<long long>(stall));
        std::printf("messages indexed: %d\n", viewer.Model()->MessageCount());

        // Selecting messages across the file, one per event-loop turn.
        std::mt19937 random(17);
        const int count = viewer.Model()->MessageCount();
        int selected = 0;
        qint64 in_viewer = 0;  // ns spent reading, parsing, checking and showing
        meter.Start();
        QElapsedTimer select_clock;
        select_clock.start();
        QTimer step;
        step.setInterval(0);
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (selected == 500 || count == 0) {
                step.stop();
                loop.quit();
                return;
            }
            QElapsedTimer own;
            own.start();
            viewer.SelectPlace(static_cast<int>(random() % static_cast<unsigned>(count)),
                               "PID-5.1");
            in_viewer += own.nsecsElapsed();
            ++selected;
        });
        step.start();
        loop.exec();
        const qint64 select_stall = meter.Stop();
        std::printf(
            "500 messages selected at random in %lld ms (%.2f ms each to read, parse, "
            "check and show; the rest is painting); longest stall %lld ms\n",
            static_cast<long long>(select_clock.elapsed()), static_cast<double>(in_viewer) / 500e6,
            static_cast<long long>(select_stall));
        const long rss_after = StatusKilobytes("VmRSS");
        std::printf(
            "resident memory: %ld MB before opening, +%ld MB once indexed, +%ld MB after "
            "the selections; peak %ld MB\n",
            rss_before / 1024, (rss_indexed - rss_before) / 1024, (rss_after - rss_before) / 1024,
            StatusKilobytes("VmHWM") / 1024);
        if (count != static_cast<int>(messages)) status = 1;
    }
    std::remove(path.c_str());
    if (!TimeLargeMessage(folder)) status = 1;
    return status;
}
