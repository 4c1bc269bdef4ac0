// TForm1, the main window of the event-file organizer: two labels showing the
// working folder and its Lu folder, four buttons for the file actions and two
// list boxes for their results. The window only turns clicks into calls of the
// file actions (FileActions.h) and their results into list lines.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

namespace qax {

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
    QPushButton* Button3;  // "Order 2"
    QPushButton* Button4;  // "Classer"

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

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
