// TForm1, the main window of the event-file organizer: two labels showing the
// working folder and its Lu folder, four buttons for the file actions and two
// list boxes for their results. The window only turns clicks into calls of the
// file actions (FileActions.h) and their results into list lines.
//
// A file of either list opens in a message viewer on double-click or Enter; the
// "Open..." button (Ctrl+O) and dropping files on the window open any file.
#pragma once

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

namespace qax {

namespace viewer {
class MessageViewer;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the controls and runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;  // "Rename"
    QListWidget* ListBox1;
    QPushButton* Button2;  // "Order"
    QListWidget* ListBox2;
    QPushButton* Button3;     // "Order 2"
    QPushButton* Button4;     // "Classer"
    QPushButton* ButtonOpen;  // "Open...", beside the four actions
    QAction* ActionOpen;      // Ctrl+O

    // Opens a viewer window of a file; it closes with this window.
    viewer::MessageViewer* OpenViewer(const QString& path);

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void OpenClick();
    // Opens the file of a line of ListBox1 or ListBox2.
    void ListBoxActivated(QListWidgetItem* item);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Runs one action; an error other than an unreadable folder goes to the
    // application's error report.
    template <class Action>
    void Run(Action&& action);
    void ShowLines(QListWidget* list, const std::vector<std::string>& lines);
};

// The program-wide main window; set by the program that creates it.
extern TForm1* Form1;

}  // namespace qax
