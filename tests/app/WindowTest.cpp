// The main window, headless: its controls and captions, and each button clicked
// on a prepared working folder with the list boxes read back.

#include <QListWidget>
#include <QtTest>
#include <memory>

#include <qaxhl7/DMHL7.h>
#include "TempFolder.h"
#include "UWinOutils.h"
#include "Unit1.h"

using qax::testing::TempFolder;

namespace {

// Returns the row texts in display order, so a test can compare the order as it is or sort the
// copy when order does not matter.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// One MSH line ending in CR, with the given text in MSH-10. Counting starts at the separator
// itself as MSH-1, so APP is MSH-3 and ADT^A08 is MSH-9.
QString Msh(const QString& control) {
    return "MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|" + control + "|P|2.3\r";
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // The working directory changes before the form is built, because the labels and buttons are
    // tested against the current directory. The three globals then point at objects that this
    // fixture owns.
    void initTestCase() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Folder());
        // The start order of the program: window, data module, utility module.
        form_ = std::make_unique<qax::TForm1>();
        qax::Form1 = form_.get();
        qax::DMHL7 = &module_;
        qax::WinOutils = &outils_;
        form_->show();
    }

    void cleanupTestCase() {
        // The globals are cleared before the form is destroyed, so that none is left pointing at a
        // dead object. The working directory is put back last.
        qax::WinOutils = nullptr;
        qax::DMHL7 = nullptr;
        qax::Form1 = nullptr;
        form_.reset();
        std::filesystem::current_path(previous_);
    }

    // Each test starts from an empty working folder.
    void init() {
        // Empties the folder but keeps the folder itself, which is the current directory. Qt Test
        // calls this before each test function, and some tests call it again halfway. It leaves
        // the form alone, so the list boxes keep their rows from one test to the next.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Folder())) {
            std::filesystem::remove_all(entry.path());
        }
    }

    void window() {
        QCOMPARE(form_->windowTitle(), QString("Form1"));
        QCOMPARE(form_->size(), QSize(901, 643));
        QCOMPARE(form_->font().family(), QString("Tahoma"));
        QCOMPARE(form_->font().pointSize(), 8);
    }

    // The row names are also the object names of the widgets: controls() looks each one up by its
    // data tag, so renaming a row breaks the lookup.
    void controls_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Button1") << "QPushButton" << QRect(8, 579, 75, 25) << "Rename";
        QTest::newRow("ListBox1") << "QListWidget" << QRect(168, 8, 241, 569) << "";
        QTest::newRow("Button2") << "QPushButton" << QRect(48, 224, 75, 25) << "Order";
        QTest::newRow("ListBox2") << "QListWidget" << QRect(520, 8, 329, 569) << "";
        QTest::newRow("Button3") << "QPushButton" << QRect(431, 224, 75, 25) << "Order 2";
        QTest::newRow("Button4") << "QPushButton" << QRect(8, 610, 75, 25) << "Classer";
    }

    void controls() {
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
        QVERIFY(control);
        // Compares the exact class name, so a subclass with its own Q_OBJECT would fail here even
        // though the casts below would accept it.
        QCOMPARE(control->metaObject()->className(), kind);
        QCOMPARE(control->geometry(), geometry);
        if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
        // With Qt's own sorting on, the list box would rearrange the rows and hide the order in
        // which the buttons add them.
        if (auto* list = qobject_cast<QListWidget*>(control)) QVERIFY(!list->isSortingEnabled());
    }

    void labelsShowTheWorkingFolders() {
        const QString working = QString::fromStdString(folder_.Folder());
        // The trailing slash matters because the second label is expected to be this text with
        // "Lu/" put straight after it.
        QVERIFY(working.endsWith('/'));
        QCOMPARE(form_->Label1->text(), working);
        QCOMPARE(form_->Label2->text(), working + "Lu/");
        QCOMPARE(form_->Label1->pos(), QPoint(112, 584));
        QCOMPARE(form_->Label2->pos(), QPoint(112, 615));
        // The whole folder is readable, not cut to the design-time 31 pixels.
        QVERIFY(form_->Label2->width() >= form_->Label2->sizeHint().width());
    }

    // The extension matches in any letter case, hidden files count, and a long name is listed
    // whole. The rows are sorted before comparing, as the order of this list is not fixed.
    void orderListsTheEventFiles() {
        folder_.Write("A.EVT", "x");
        folder_.Write(".hidden.evt", "x");
        folder_.Write("LONGER-THAN-TWELVE.Evt", "x");
        folder_.Write("notes.txt", "x");
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QStringList lines = Lines(form_->ListBox1);
        lines.sort();
        QCOMPARE(lines, QStringList({".hidden.evt", "A.EVT", "LONGER-THAN-TWELVE.Evt"}));
        // A second click lists afresh: nothing doubles, and an empty folder clears.
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(form_->ListBox1->count(), 3);
        init();
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(form_->ListBox1->count(), 0);
    }

    // Rows are ordered by MSH-10 compared as text without regard to case: "10" comes before "9"
    // because '1' sorts before '9', and "abc" before "ABD", which a plain byte comparison would
    // reverse. bad.EVT has letters in the numeric field MSH-13 and gets no row.
    void order2ListsByMessageControl() {
        folder_.Write("nine.EVT", Msh("9").toStdString());
        folder_.Write("ten.EVT", Msh("10").toStdString());
        folder_.Write("abc.EVT", Msh("abc").toStdString());
        folder_.Write("ABD.EVT", Msh("ABD").toStdString());
        folder_.Write("bad.EVT", "MSH|^~\\&|||||||ADT^A08|X|P|2.3|abc\r");
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        const QString arrow = "          -->       ";
        QCOMPARE(Lines(form_->ListBox2),
                 QStringList({"ten.EVT" + arrow + "10", "nine.EVT" + arrow + "9",
                              "abc.EVT" + arrow + "abc", "ABD.EVT" + arrow + "ABD"}));
        QCOMPARE(form_->ListBox2->visualItemRect(form_->ListBox2->item(0)).height(), 13);
        init();
        QTest::mouseClick(form_->Button3, Qt::LeftButton);
        QCOMPARE(form_->ListBox2->count(), 0);
    }

    // XABCDEFGH.EVT loses its first character. Doing the same to 2ABCDEFGH.evt would give the name
    // of the existing ABCDEFGH.evt, and both of those files must come out unchanged. The names
    // differing only in extension case need a file system that tells case apart.
    void renameShortensAndShowsNothing() {
        folder_.Write("XABCDEFGH.EVT", "long");
        folder_.Write("2ABCDEFGH.evt", "other");
        folder_.Write("ABCDEFGH.evt", "taken");
        // The form is shared, so rows from earlier tests may still be there; without clearing them
        // the zero counts below would prove nothing.
        form_->ListBox1->clear();
        form_->ListBox2->clear();
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        QCOMPARE(
            folder_.Snapshot(),
            (std::map<std::string, std::string>{
                {"ABCDEFGH.EVT", "long"}, {"2ABCDEFGH.evt", "other"}, {"ABCDEFGH.evt", "taken"}}));
        QCOMPARE(form_->ListBox1->count(), 0);
        QCOMPARE(form_->ListBox2->count(), 0);
    }

    // A file in Lu goes into a subfolder named after its first nine characters: ABCDEFGHIJK.EVT
    // ends up in ABCDEFGHI. ABC.EVT is too short and stays. XYZXYZXYZ1.EVT also stays, because its
    // group already holds a file of that name, whose content "old" must survive.
    void classerFilesLuIntoGroups() {
        folder_.Write("Lu/ABCDEFGHIJK.EVT", "one");
        folder_.Write("Lu/ABC.EVT", "short");
        folder_.Write("Lu/XYZXYZXYZ1.EVT", "new");
        folder_.Write("Lu/XYZXYZXYZ/XYZXYZXYZ1.EVT", "old");
        QTest::mouseClick(form_->Button4, Qt::LeftButton);
        QCOMPARE(folder_.Snapshot(),
                 (std::map<std::string, std::string>{{"Lu", "<dir>"},
                                                     {"Lu/ABCDEFGHI", "<dir>"},
                                                     {"Lu/ABCDEFGHI/ABCDEFGHIJK.EVT", "one"},
                                                     {"Lu/ABC.EVT", "short"},
                                                     {"Lu/XYZXYZXYZ1.EVT", "new"},
                                                     {"Lu/XYZXYZXYZ", "<dir>"},
                                                     {"Lu/XYZXYZXYZ/XYZXYZXYZ1.EVT", "old"}}));
    }

    // Files directly in the working folder are not grouped, and a missing Lu is not created.
    void classerWithoutLuCreatesNothing() {
        folder_.Write("ABCDEFGHIJK.EVT", "x");
        QTest::mouseClick(form_->Button4, Qt::LeftButton);
        QCOMPARE(folder_.Snapshot(),
                 (std::map<std::string, std::string>{{"ABCDEFGHIJK.EVT", "x"}}));
    }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
    // Held by pointer because the form has to be built in initTestCase, after the working
    // directory has changed, and destroyed in cleanupTestCase.
    std::unique_ptr<qax::TForm1> form_;
    qax::TDMHL7 module_;
    qax::TWinOutils outils_;
};

// Creates the QApplication before the test object, as widgets cannot exist without one. The moc
// file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
