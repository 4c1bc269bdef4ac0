// Draws the organizer's window into a PNG file, for the documentation: starts
// the window in the current folder like the program does, clicks "Order" and
// "Order 2", and grabs the window. With --viewer, draws the message viewer of
// FILE instead, with the value at PLACE of its first message selected.
//
// Usage: qaxhl7-window-shot OUTPUT.png
//        qaxhl7-window-shot --viewer FILE PLACE OUTPUT.png
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <cstdio>
#include <memory>
#include <string_view>

#include <qaxhl7/DMHL7.h>
#include "MessageViewer.h"
#include "UWinOutils.h"
#include "Unit1.h"

namespace {

int ShootViewer(const QString& file, const QString& place, const QString& output) {
    qax::viewer::MessageViewer viewer(file);
    viewer.resize(1280, 760);
    viewer.show();
    QEventLoop loop;
    QObject::connect(&viewer, &qax::viewer::MessageViewer::IndexingFinished, &loop,
                     &QEventLoop::quit);
    if (!viewer.Indexed()) loop.exec();
    if (!viewer.SelectPlace(0, place)) {
        std::fprintf(stderr, "%s: no value at %s\n", qPrintable(file), qPrintable(place));
        return 1;
    }
    QApplication::processEvents();
    if (!viewer.grab().save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool viewer = argc == 5 && std::string_view(argv[1]) == "--viewer";
    if (argc != 2 && !viewer) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n       %s --viewer FILE PLACE OUTPUT.png\n",
                     argc > 0 ? argv[0] : "qaxhl7-window-shot",
                     argc > 0 ? argv[0] : "qaxhl7-window-shot");
        return 2;
    }
    if (viewer) {
        int qt_argc = 1;
        QApplication application(qt_argc, argv);
        return ShootViewer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    int qt_argc = 1;
    QApplication application(qt_argc, argv);

    auto form = std::make_unique<qax::TForm1>();
    qax::Form1 = form.get();
    qax::TDMHL7 module;
    qax::DMHL7 = &module;
    qax::TWinOutils outils;
    qax::WinOutils = &outils;

    form->show();
    form->Button2->click();
    form->Button3->click();
    QApplication::processEvents();
    const bool saved = form->grab().save(output, "PNG");
    qax::WinOutils = nullptr;
    qax::DMHL7 = nullptr;
    qax::Form1 = nullptr;
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
