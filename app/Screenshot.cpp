// Draws the organizer's window into a PNG file, for the documentation: starts
// the window in the current folder like the program does, clicks "Order" and
// "Order 2", and grabs the window. Usage: qaxhl7-window-shot OUTPUT.png
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include <qaxhl7/DMHL7.h>
#include "UWinOutils.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argc > 0 ? argv[0] : "qaxhl7-window-shot");
        return 2;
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
