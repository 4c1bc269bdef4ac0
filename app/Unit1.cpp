/*
 * Builds the organizer's window by hand at fixed pixel positions and connects its controls to the
 * file actions. Each of the four action buttons asks for the working folder again when clicked and
 * runs its action inside Run, which decides which errors the user sees. Order and Order 2 put the
 * returned lines into their list boxes, and activating such a line opens that file in a viewer
 * window. The open dialog and dropped files lead to the same OpenViewer. Order 2 and Classer need
 * DMHL7 and WinOutils, which must be set after construction and before the first click.
 */
#include "Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <qaxhl7/DMHL7.h>
#include "FileActions.h"
#include "MessageViewer.h"
#include "UWinOutils.h"

namespace qax {

TForm1* Form1 = nullptr;

namespace {

constexpr int kItemHeight = 13;

QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(left, top, 75, 25);
    return button;
}

// Sorting stays off so that lines keep the order in which the action returned them.
QListWidget* MakeListBox(QWidget* parent, int left, int top, int width, int height) {
    auto* list = new QListWidget(parent);
    list->setGeometry(left, top, width, height);
    list->setSortingEnabled(false);
    list->setUniformItemSizes(true);
    return list;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setGeometry(left, top, 31, 13);
    return label;
}

// A label grows to the right to show its whole caption.
void SetCaption(QLabel* label, const std::string& caption) {
    label->setText(QString::fromStdString(caption));
    // The width never falls below the 31 pixels MakeLabel gives: a hint of 20 leaves 31, a hint of
    // 180 gives 180.
    label->resize(std::max(label->sizeHint().width(), 31), 13);
}

// A free function, so Classer can be handed its address. It dereferences WinOutils unchecked;
// Button4Click calls RequireModules first.
bool DirectoryExistsXE(const std::string& path) {
    return WinOutils->DirectoryExistsXE(path);
}

// The buttons run only once the program has created its modules.
void RequireModules() {
    // The throw happens inside Run, so a click made too early ends in a message box instead of a
    // null dereference.
    if (!DMHL7 || !WinOutils) throw std::logic_error("The program's modules are not created");
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    setFixedSize(901, 643);
    setFont(QFont("Tahoma", 8));
    // The face colour of buttons as the window's background.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Label1 = MakeLabel(this, "Label1", 112, 584);
    Label2 = MakeLabel(this, "Label2", 112, 615);
    Button1 = MakeButton(this, "Rename", 8, 579);
    ListBox1 = MakeListBox(this, 168, 8, 241, 569);
    Button2 = MakeButton(this, "Order", 48, 224);
    ListBox2 = MakeListBox(this, 520, 8, 329, 569);
    Button3 = MakeButton(this, "Order 2", 431, 224);
    Button4 = MakeButton(this, "Classer", 8, 610);
    Label1->setObjectName("Label1");
    Label2->setObjectName("Label2");
    Button1->setObjectName("Button1");
    Button2->setObjectName("Button2");
    Button3->setObjectName("Button3");
    Button4->setObjectName("Button4");
    ListBox1->setObjectName("ListBox1");
    ListBox2->setObjectName("ListBox2");

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    ButtonOpen = MakeButton(this, "Open...", 48, 8);
    ButtonOpen->setObjectName("ButtonOpen");
    ActionOpen = new QAction(QStringLiteral("Open..."), this);
    ActionOpen->setShortcut(QKeySequence::Open);
    // Adding the action to the window makes its shortcut work, as no menu or toolbar holds it.
    addAction(ActionOpen);
    connect(ButtonOpen, &QPushButton::clicked, this, &TForm1::OpenClick);
    connect(ActionOpen, &QAction::triggered, this, &TForm1::OpenClick);
    connect(ListBox1, &QListWidget::itemActivated, this, &TForm1::ListBoxActivated);
    connect(ListBox2, &QListWidget::itemActivated, this, &TForm1::ListBoxActivated);
    setAcceptDrops(true);

    // Comes last because it writes to Label1 and Label2, which must exist by then.
    FormCreate();
}

void TForm1::FormCreate() {
    // Runs before DMHL7 and WinOutils exist: it must not use them.
    Run([this] {
        const std::string working = actions::WorkingFolder();
        // Set before LuFolder is called, so Label1 still shows the folder if that call throws.
        SetCaption(Label1, working);
        SetCaption(Label2, actions::LuFolder(working));
    });
}

template <class Action>
void TForm1::Run(Action&& action) {
    // std::system_error derives from std::exception, so its handler must stand first; otherwise
    // unreadable folders would raise the message box too.
    try {
        action();
    } catch (const std::system_error&) {
        // A folder that cannot be searched finds nothing: the action ends with no
        // change, as when no event file is there.
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

void TForm1::ShowLines(QListWidget* list, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // Passing the list as parent appends the item and gives the list ownership. Lines are only
        // added here, so callers clear the list beforehand.
        auto* item = new QListWidgetItem(QString::fromStdString(line), list);
        item->setSizeHint(QSize(0, kItemHeight));
    }
}

void TForm1::Button1Click() {
    Run([] { actions::Rename(actions::WorkingFolder()); });
}

void TForm1::Button2Click() {
    // Cleared before the action runs, so a failed action leaves an empty list, not the lines of an
    // earlier click.
    ListBox1->clear();
    Run([this] { ShowLines(ListBox1, actions::Order(actions::WorkingFolder())); });
}

void TForm1::Button3Click() {
    ListBox2->clear();
    Run([this] {
        RequireModules();
        ShowLines(ListBox2, actions::Order2(actions::WorkingFolder(), *DMHL7));
    });
}

void TForm1::Button4Click() {
    Run([] {
        RequireModules();
        actions::Classer(actions::WorkingFolder(), &DirectoryExistsXE);
    });
}

viewer::MessageViewer* TForm1::OpenViewer(const QString& path) {
    // The parent makes the viewer die with this window, while the Window flag keeps it a separate
    // top-level window. Since closing also deletes it, the returned pointer must not be used after
    // that.
    auto* viewer = new viewer::MessageViewer(path, this);
    viewer->setWindowFlag(Qt::Window);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}

void TForm1::OpenClick() {
    QString folder;
    // If this fails, folder stays empty and the dialog still opens.
    Run([&] { folder = QString::fromStdString(actions::WorkingFolder()); });
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open an HL7 file"), folder,
                                     QStringLiteral("All files (*);;Event files (*.EVT *.evt)"));
    if (!path.isEmpty()) OpenViewer(path);
}

void TForm1::ListBoxActivated(QListWidgetItem* item) {
    if (!item) return;
    // A line of "Order 2" holds the file name, the separator and the identifier.
    QString name = item->text();
    // Cuts at the first separator; a line without one is taken whole as the file name.
    const qsizetype separator = name.indexOf(QString::fromLatin1(actions::kOrder2Separator));
    if (separator >= 0) name.truncate(separator);
    // Folder and name are joined with nothing between them, so the path relies on WorkingFolder
    // ending in a slash.
    Run([&] { OpenViewer(QString::fromStdString(actions::WorkingFolder()) + name); });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            // One local file among the dragged items is enough to accept; dropEvent then skips the
            // others that aren't local.
            event->acceptProposedAction();
            return;
        }
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) OpenViewer(url.toLocalFile());
    }
    event->acceptProposedAction();
}

}  // namespace qax
