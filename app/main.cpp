// The event-file organizer. Creates, in this order, the main window Form1, the
// data module DMHL7 and the utility module WinOutils, then runs the window until
// it closes. Reads no command-line argument.
#include <QApplication>
#include <memory>

#include <qaxhl7/DMHL7.h>
#include "UWinOutils.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    // Qt sees the program name only, so no argument changes what the program does.
    static char fallback_name[] = "qaxhl7-organizer";
    static int qt_argc = 1;
    static char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    QApplication application(qt_argc, qt_argv);

    auto form = std::make_unique<qax::TForm1>();
    qax::Form1 = form.get();
    auto module = std::make_unique<qax::TDMHL7>();
    qax::DMHL7 = module.get();
    auto outils = std::make_unique<qax::TWinOutils>();
    qax::WinOutils = outils.get();

    form->show();
    const int status = application.exec();

    qax::WinOutils = nullptr;
    outils.reset();
    qax::DMHL7 = nullptr;
    module.reset();
    qax::Form1 = nullptr;
    form.reset();
    return status;
}
