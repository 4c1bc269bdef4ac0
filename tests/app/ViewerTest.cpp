// The message viewer, headless: a message read back from its offsets (where
// messages start is the library reader's, tested with the other readers in
// ScannerAgreementTest), the tree's places, names and decoded values, the
// profile's marks, find and its rows filtered on a worker, copy, refused
// files, a second file compared, the de-identified view, the window's ways of
// opening a file, and a large generated export that shows its first message
// while it is still being indexed.

#include <sys/stat.h>
#include <QClipboard>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <semaphore>

#include <qaxhl7/DMHL7.h>
#include "Comparison.h"
#include "ExportGenerator.h"
#include "MessageFile.h"
#include "MessageIndexer.h"
#include "MessageListModel.h"
#include "MessageMatch.h"
#include "MessageTreeModel.h"
#include "MessageViewer.h"
#include "TempFolder.h"
#include "UWinOutils.h"
#include "Unit1.h"

using qax::testing::TempFolder;
using qax::viewer::MessageTreeModel;
using qax::viewer::MessageViewer;

namespace {

// Two messages of an A08 and an A01, Windows-1252, CR LF, in a batch. MSH-10 of
// the first has 24 characters, four more than the profile keeps.
const std::string kFixture =
    "BHS|^~\\&|TARVEX\r\n"
    "MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|20240315143005||ADT^A08|TVX1000001-ABCDEFGHIJKLM|P|2.3\r\n"
    "EVN|A08|20240315143005\r\n"
    "PID|0001||1000001^^^HOSP^MR^0001~GAGF56041210^^^RAMQ^NAM^0001||Gagn\xE9^Fran\xE7ois^Joseph||"
    "19560412|M\r\n"
    "NTE|1||Tension 140\\S\\90\r\n"
    "ZZZ|a||b\r\n"
    "MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|20240315150000||ADT^A01|TVX1000002|P|2.3\r\n"
    "EVN|A01|20240315150000\r\n"
    "PID|0001||1000002^^^HOSP^MR^0001||Tremblay^Marie||19700101|F\r\n"
    "BTS|2\r\n";

QString Shown(const QModelIndex& index, int column) {
    return index.sibling(index.row(), column).data().toString();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Waits for the viewer's indexing to end (it ends on any file, bounded by the
// file's size).
bool WaitIndexed(MessageViewer& viewer) {
    if (viewer.Indexed()) return true;
    QSignalSpy done(&viewer, &MessageViewer::IndexingFinished);
    return done.wait(60000) || viewer.Indexed();
}

std::string Utf16(const std::string& ascii, bool little) {
    std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (const char c : ascii) {
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

}  // namespace

class ViewerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Folder());
        fixture_ = folder_.Folder() + "fixture.hl7";
        WriteFile(fixture_, kFixture);
    }

    void cleanupTestCase() { std::filesystem::current_path(previous_); }

    // A message is read back from its offsets without the lines that belong to
    // no message, decoded to UTF-8.
    void messageFileReadsOneMessage() {
        std::string error;
        auto file = qax::viewer::MessageFile::Open(fixture_, error);
        QVERIFY2(file, error.c_str());
        const std::uint64_t second = kFixture.find("MSH", kFixture.find("MSH") + 1);
        QCOMPARE(file->FindMessageEnd(kFixture.find("MSH")), second);
        QCOMPARE(file->FindMessageEnd(second), kFixture.size());
        const std::string text = file->ReadMessage(second, kFixture.size());
        QCOMPARE(QString::fromStdString(text),
                 QString("MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|20240315150000||ADT^A01|TVX1000002|P|"
                         "2.3\rEVN|A01|20240315150000\rPID|0001||1000002^^^HOSP^MR^0001||"
                         "Tremblay^Marie||19700101|F\r"));
        QVERIFY(file->ReadHeaderLine(kFixture.find("MSH")).ends_with("ABCDEFGHIJKLM|P|2.3"));
    }

    // Each place shows its name where the segment has a class, its decoded
    // value, and its raw text highlighted in the segment's line.
    void placesShowNameAndValue_data() {
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("raw");
        QTest::newRow("PID-5.1") << 0 << "PID-5.1"
                                 << "Family_Last_Name"
                                 << "Gagné"
                                 << "Gagné";
        QTest::newRow("second repetition") << 0 << "PID-3[2].1"
                                           << "ID"
                                           << "GAGF56041210"
                                           << "GAGF56041210";
        QTest::newRow("MSH-9.2") << 0 << "MSH-9.2"
                                 << "Trigger_Event"
                                 << "A08"
                                 << "A08";
        QTest::newRow("escape decoded") << 0 << "NTE-3"
                                        << "Comment"
                                        << "Tension 140^90"
                                        << "Tension 140\\S\\90";
        QTest::newRow("segment without a class") << 0 << "ZZZ-3"
                                                 << ""
                                                 << "b"
                                                 << "b";
        QTest::newRow("second message") << 1 << "PID-5.2"
                                        << "Given_Name"
                                        << "Marie"
                                        << "Marie";
    }

    void placesShowNameAndValue() {
        QFETCH(int, message);
        QFETCH(QString, place);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, raw);
        MessageViewer viewer(QString::fromStdString(fixture_));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        QCOMPARE(viewer.Model()->MessageCount(), 2);
        QVERIFY(viewer.SelectPlace(message, place));
        const QModelIndex current = viewer.Tree()->currentIndex();
        QCOMPARE(Shown(current, MessageTreeModel::PlaceColumn), place);
        QCOMPARE(Shown(current, MessageTreeModel::NameColumn), name);
        QCOMPARE(Shown(current, MessageTreeModel::ValueColumn), value);
        // The raw line of the segment, with the value as written highlighted.
        const QString line = viewer.RawLine()->toPlainText();
        QVERIFY2(line.startsWith(place.left(3)), qPrintable(line));
        const auto selections = viewer.RawLine()->extraSelections();
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.front().cursor.selectedText(), raw);
    }

    // Each message is shown in its own character set: the byte-order mark, else
    // MSH-18, else UTF-8 when its bytes are, else Windows-1252; in its tree and
    // in its row (MSH-10 holds the same name).
    void charsetsAsTheRuleReadsThem_data() {
        QTest::addColumn<QByteArray>("bom");
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("shown");
        const QByteArray none;
        const QByteArray utf8 = "M\xC3\xBCller";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") << none << utf8 << "Müller";
        for (const char* spelling : {"UNICODE UTF-8", "UTF-8", "UTF8", "unicode utf-8"}) {
            QTest::newRow(spelling) << none << QByteArray(spelling) << utf8 << "Müller";
        }
        QTest::newRow("ASCII") << none << QByteArray("ASCII") << QByteArray("M\xFCller")
                               << "Müller";
        QTest::newRow("8859/1") << none << QByteArray("8859/1") << QByteArray("M\xFCller")
                                << "Müller";
        QTest::newRow("ISO-8859-1")
            << none << QByteArray("ISO-8859-1") << QByteArray("M\xFCller") << "Müller";
        QTest::newRow("8859/5") << none << QByteArray("8859/5") << QByteArray("\xB4\xD6\xDE\xDD")
                                << "Джон";
        QTest::newRow("8859/15") << none << QByteArray("8859/15") << QByteArray("\xA4") << "€";
        QTest::newRow("undeclared UTF-8")
            << none << none << QByteArray("\xD0\x94\xD0\xB6\xD0\xBE\xD0\xBD") << "Джон";
        QTest::newRow("Windows-1252") << none << none << QByteArray("M\xFCller\x80") << "Müller€";
    }

    void charsetsAsTheRuleReadsThem() {
        QFETCH(QByteArray, bom);
        QFETCH(QByteArray, declared);
        QFETCH(QByteArray, written);
        QFETCH(QString, shown);
        const std::string path = folder_.Folder() + "charset.hl7";
        WriteFile(path, (bom + "MSH|^~\\&|APP|FAC|||20240315143005||ADT^A08|" + written +
                         "|P|2.3||||||" + declared + "\rEVN|A08\rPID|1||1||" + written + "^Jo\r")
                            .toStdString());
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        QCOMPARE(viewer.Model()->MessageCount(), 1);
        QCOMPARE(viewer.Model()->MessageIndex(0).data(MessageTreeModel::ControlIdRole).toString(),
                 shown);
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn), shown);
    }

    // The message rows show the number, MSH-9, MSH-10 and MSH-7, read from the
    // file without parsing the message.
    void messageRowsShowTheirHeader() {
        MessageViewer viewer(QString::fromStdString(fixture_));
        QVERIFY(WaitIndexed(viewer));
        const QModelIndex second = viewer.Model()->MessageIndex(1);
        QCOMPARE(Shown(second, MessageTreeModel::PlaceColumn), QString("2"));
        QCOMPARE(second.data(MessageTreeModel::MessageTypeRole).toString(), QString("ADT^A01"));
        QCOMPARE(second.data(MessageTreeModel::ControlIdRole).toString(), QString("TVX1000002"));
        QCOMPARE(second.data(MessageTreeModel::MessageTimeRole).toString(),
                 QString("20240315150000"));
        QCOMPARE(viewer.Model()->rowCount(second), 0);  // not parsed until shown
        // The list of messages shows the same, a column each.
        const QAbstractItemModel* list = viewer.Messages()->model();
        QStringList row;
        for (int column = 0; column < list->columnCount(); ++column) {
            row << list->index(1, column).data().toString();
        }
        QCOMPARE(row, QStringList({"2", "ADT^A01", "TVX1000002", "20240315150000"}));
    }

    // The list decodes a hex escape in MSH-10 as the tree does, in the whole
    // message's set, whether the message is parsed or not: the second message
    // is UTF-8 by its PID line alone.
    void listDecodesEscapesAsTheTree() {
        const std::string path = folder_.Folder() + "listed-escapes.hl7";
        const std::string header = "MSH|^~\\&|APP|FAC|||20240315143005||ADT^A08|A\\XE9\\1|P|2.3\r";
        WriteFile(path, header + "PID|1||1||Doe\r" + header + "PID|1||2||Gagn\xC3\xA9\r");
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        const QAbstractItemModel* list = viewer.Messages()->model();
        const auto listed = [&](int message) {
            return list->index(message, qax::viewer::MessageListModel::ControlColumn)
                .data()
                .toString();
        };
        QCOMPARE(listed(0), QString("A\u00e91"));
        for (int message = 0; message < 2; ++message) {
            const QString unparsed = listed(message);
            QVERIFY(viewer.SelectPlace(message, "MSH-10"));
            QCOMPARE(unparsed, Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn));
            QCOMPARE(listed(message), unparsed);
        }
    }

    // A value longer than its field carries its mark with its length and the
    // width kept; the findings panel lists it and selects its node.
    void cutFieldCarriesItsMark() {
        MessageViewer viewer(QString::fromStdString(fixture_));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        QVERIFY(viewer.SelectPlace(0, "MSH-10"));
        // The check runs on a worker: until its result is back, the findings
        // list says so and no node is marked.
        if (!viewer.Model()->Tree(0)->checked) {
            QCOMPARE(viewer.Findings()->item(0)->text(),
                     QString("Checking against the profile..."));
        }
        QTRY_VERIFY_WITH_TIMEOUT(viewer.Model()->Tree(0)->checked, 30000);
        const QModelIndex node = viewer.Tree()->currentIndex();
        QCOMPARE(Shown(node, MessageTreeModel::ProfileColumn), QString("cut: length 24, width 20"));
        QVERIFY(node.data(Qt::BackgroundRole).isValid());
        // Its segment and message say a finding lies below.
        QVERIFY(Shown(node.parent(), MessageTreeModel::ProfileColumn).contains("below"));

        // Every finding of the message is marked on the node at its place; a
        // value only the profile would write has a node of its own, not carried.
        const qax::viewer::MessageTree* tree = viewer.Model()->Tree(0);
        QVERIFY(!tree->findings.empty());
        QCOMPARE(tree->finding_nodes.size(), tree->findings.size());
        for (std::size_t i = 0; i < tree->findings.size(); ++i) {
            const qax::Finding& finding = tree->findings[i];
            const QModelIndex at = viewer.Model()->IndexOf(tree->finding_nodes[i]);
            QCOMPARE(at.data(MessageTreeModel::PlaceRole).toString(),
                     QString::fromStdString(finding.place.ToString()));
            QVERIFY(Shown(at, MessageTreeModel::ProfileColumn)
                        .contains(QString::fromStdString(qax::viewer::DescribeFinding(finding))));
            if (finding.kind == qax::Finding::Kind::Added && !tree->message.Has(finding.place)) {
                QCOMPARE(at.data(MessageTreeModel::CarriedRole).toBool(), false);
            }
        }

        viewer.SelectPlace(0, "PID-5.1");
        QListWidget* findings = viewer.Findings();
        const auto listed = findings->findItems("MSH-10", Qt::MatchStartsWith);
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.front()->text().endsWith("cut: length 24, width 20"));
        findings->setCurrentItem(listed.front());
        QCOMPARE(viewer.Tree()->currentIndex().data(MessageTreeModel::PlaceRole).toString(),
                 QString("MSH-10"));
    }

    // Find filters the parsed rows and goes from match to match, across
    // messages, both ways.
    void findGoesFromMatchToMatch() {
        MessageViewer viewer(QString::fromStdString(fixture_));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        QVERIFY(viewer.SelectPlace(0, "MSH-9"));
        viewer.FindBox()->setText("tremblay");  // a value of message 2 only
        QSignalSpy finished(&viewer, &MessageViewer::SearchFinished);
        viewer.FindNext();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        // The whole field first, then its component.
        QModelIndex current = viewer.Tree()->currentIndex();
        QCOMPARE(current.data(MessageTreeModel::PlaceRole).toString(), QString("PID-5"));
        QCOMPARE(viewer.Model()->MessageOf(current), 1);
        QCOMPARE(Shown(current, MessageTreeModel::ValueColumn), QString("Tremblay^Marie"));
        viewer.FindNext();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        current = viewer.Tree()->currentIndex();
        QCOMPARE(current.data(MessageTreeModel::PlaceRole).toString(), QString("PID-5.1"));
        QCOMPARE(Shown(current, MessageTreeModel::ValueColumn), QString("Tremblay"));

        // By name: the rows of another name are hidden, the match's are shown.
        viewer.FindBox()->setText("Trigger_Event");
        viewer.FindPrevious();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        current = viewer.Tree()->currentIndex();
        QCOMPARE(current.data(MessageTreeModel::PlaceRole).toString(), QString("MSH-9.2"));
        QCOMPARE(viewer.Model()->MessageOf(current), 1);
        // The rows are filtered on a worker: their result arrives after the find.
        const QModelIndex pid = viewer.Model()->IndexOfPlace(1, "PID");
        QTRY_VERIFY_WITH_TIMEOUT(viewer.Tree()->isRowHidden(pid.row(), pid.parent()), 10000);
        QVERIFY(!viewer.Tree()->isRowHidden(current.row(), current.parent()));
        viewer.FindPrevious();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        QCOMPARE(viewer.Model()->MessageOf(viewer.Tree()->currentIndex()), 0);
        // Past the first message there is nothing more, and that is said.
        viewer.FindPrevious();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), false);
        QVERIFY(viewer.Status()->text().contains("No further match"));
        // An empty find shows every row again, in the message shown and in
        // the one filtered before.
        viewer.FindBox()->clear();
        viewer.SelectMessage(1);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.Tree()->isRowHidden(pid.row(), pid.parent()), 10000);
    }

    // The copies: a node's place, its decoded value, and the whole message.
    void copies() {
        MessageViewer viewer(QString::fromStdString(fixture_));
        QVERIFY(WaitIndexed(viewer));
        QVERIFY(viewer.SelectPlace(0, "NTE-3"));
        QClipboard* clipboard = QGuiApplication::clipboard();
        viewer.CopyPlace();
        QCOMPARE(clipboard->text(), QString("NTE-3"));
        viewer.CopyValue();
        QCOMPARE(clipboard->text(), QString("Tension 140^90"));
        // The same by keyboard, from the tree.
        viewer.show();
        viewer.Tree()->setFocus();
        clipboard->clear();
        QTest::keyClick(viewer.Tree(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("Tension 140^90"));
        QTest::keyClick(viewer.Tree(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clipboard->text(), QString("NTE-3"));
        viewer.SelectPlace(1, "EVN-1");
        viewer.CopyMessage();
        QCOMPARE(clipboard->text(),
                 QString("MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|20240315150000||ADT^A01|TVX1000002|P|"
                         "2.3\r\nEVN|A01|20240315150000\r\nPID|0001||1000002^^^HOSP^MR^0001||"
                         "Tremblay^Marie||19700101|F\r\n"));
    }

    // Keyboard: arrows expand and collapse, the menus' shortcuts reach the find
    // box and the findings.
    void keyboard() {
        MessageViewer viewer(QString::fromStdString(fixture_));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer) || true);
        QVERIFY(WaitIndexed(viewer));
        // The list of messages chooses the tree's message.
        viewer.Messages()->setFocus();
        viewer.Messages()->setCurrentIndex(viewer.Messages()->model()->index(0, 0));
        QTest::keyClick(viewer.Messages(), Qt::Key_Down);
        QCOMPARE(viewer.CurrentMessage(), 1);
        QTreeView* tree = viewer.Tree();
        QCOMPARE(tree->rootIndex(), viewer.Model()->MessageIndex(1));
        const QModelIndex pid = viewer.Model()->IndexOfPlace(1, "PID");
        tree->setCurrentIndex(pid);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(tree->isExpanded(pid));
        QTest::keyClick(tree, Qt::Key_Right);  // into its first field
        QCOMPARE(tree->currentIndex().data(MessageTreeModel::PlaceRole).toString(),
                 QString("PID-1"));
        QTest::keyClick(tree, Qt::Key_Left);  // back to the segment
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!tree->isExpanded(pid));
        QTest::keySequence(&viewer, QKeySequence::Find);
        QVERIFY(viewer.FindBox()->hasFocus());
        // Each pane has its shortcut.
        const std::pair<Qt::Key, QWidget*> panes[] = {{Qt::Key_1, viewer.Messages()},
                                                      {Qt::Key_2, viewer.Tree()},
                                                      {Qt::Key_3, viewer.RawLine()},
                                                      {Qt::Key_4, viewer.Findings()}};
        for (const auto& [key, pane] : panes) {
            QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
            QCOMPARE(QApplication::focusWidget(), pane);
        }
    }

    // Files that hold no message, or cannot be opened, say why in the viewer.
    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "empty file";
        QTest::newRow("not MSH") << QByteArray("PID|1\r") << "not an MSH segment";
        QTest::newRow("binary") << QByteArray("\x7F\x45\x4C\x46\x00\x01\x02\x03", 8)
                                << "binary data";
        QTest::newRow("UTF-16 without mark")
            << QByteArray::fromStdString(Utf16("MSH|^~\\&|A\r", true).substr(2))
            << "UTF-16 without a byte-order mark";
    }

    void refusedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const std::string path = folder_.Folder() + "refused.hl7";
        WriteFile(path, bytes.toStdString());
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        QCOMPARE(viewer.Model()->MessageCount(), 0);
        QVERIFY2(viewer.Status()->text().contains("holds no message"),
                 qPrintable(viewer.Status()->text()));
        QVERIFY2(viewer.Status()->text().contains(reason), qPrintable(viewer.Status()->text()));
    }

    void missingFileAndFolder() {
        for (const std::string& path : {folder_.Folder() + "absent.hl7", folder_.Folder()}) {
            MessageViewer viewer(QString::fromStdString(path));
            QVERIFY(WaitIndexed(viewer));
            QVERIFY2(viewer.Status()->text().startsWith("Cannot open"),
                     qPrintable(viewer.Status()->text()));
        }
    }

    // The viewer never writes the file: a file without write permission opens,
    // and its bytes and time stamp stay as they were after every action.
    void neverWritesTheFile() {
        const std::string path = folder_.Folder() + "readonly.hl7";
        WriteFile(path, kFixture);
        ::chmod(path.c_str(), 0444);
        struct stat before {};
        ::stat(path.c_str(), &before);
        {
            MessageViewer viewer(QString::fromStdString(path));
            QVERIFY(WaitIndexed(viewer));
            QCOMPARE(viewer.Model()->MessageCount(), 2);
            viewer.SelectPlace(0, "MSH-10");
            viewer.SelectPlace(1, "PID-5.1");
            viewer.FindBox()->setText("Gagn");
            viewer.CopyMessage();
        }
        struct stat after {};
        ::stat(path.c_str(), &after);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_size, before.st_size);
        std::ifstream in(path, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), kFixture);
    }

    // Escapes in a value show decoded in the tree, the bytes of \X..\ read in
    // the message's own set.
    void escapesShowDecoded_data() {
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Windows-1252") << QByteArray() << QByteArray("Gagn\\XE9\\") << "Gagné";
        QTest::newRow("UTF-8, one run of two")
            << QByteArray("UNICODE UTF-8") << QByteArray("Gagn\\XC3\\\\XA9\\") << "Gagné";
        QTest::newRow("8859/5") << QByteArray("8859/5") << QByteArray("\\XB4\\ohn") << "Дohn";
        QTest::newRow("beside text of the set")
            << QByteArray() << QByteArray("\xE9t\\XE9\\") << "été";
        QTest::newRow("delimiters") << QByteArray() << QByteArray("a\\S\\b\\T\\c") << "a^b&c";
        QTest::newRow("left open") << QByteArray() << QByteArray("Gagn\\XE9") << "Gagn\\XE9";
    }

    void escapesShowDecoded() {
        QFETCH(QByteArray, declared);
        QFETCH(QByteArray, written);
        QFETCH(QString, shown);
        const std::string path = folder_.Folder() + "escapes.hl7";
        WriteFile(path, ("MSH|^~\\&|APP|FAC|||20240315143005||ADT^A08|1|P|2.3||||||" + declared +
                         "\rPID|1||1||" + written + "^Jo\r")
                            .toStdString());
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn), shown);
    }

    // View > De-identified shows the messages through the default rules: no
    // name of the fixture in the tree, the list or a copy, the file's bytes as
    // they were; unchecked, the real values again.
    void deidentifiedShowsNoName() {
        const std::string path = folder_.Folder() + "deid.hl7";
        WriteFile(path, kFixture);
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        viewer.SetDeidentified(true);
        QVERIFY(viewer.windowTitle().contains("De-identified"));
        const QStringList names = {"Gagn", "Fran", "Tremblay", "Marie", "1000001", "1000002"};
        for (int message = 0; message < 2; ++message) {
            const qax::viewer::MessageTree* tree = viewer.Model()->Tree(message);
            QVERIFY(tree && !tree->segments.empty());
            for (const qax::viewer::TreeNode* node : tree->Flatten()) {
                for (const QString& name : names) {
                    QVERIFY2(!QString::fromStdString(node->value).contains(name),
                             qPrintable(QString::fromStdString(node->place_text)));
                }
            }
            viewer.SelectMessage(message);
            viewer.CopyMessage();
            for (const QString& name : names) {
                QVERIFY(!QGuiApplication::clipboard()->text().contains(name));
            }
        }
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        const QString surrogate =
            Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn);
        QVERIFY(!surrogate.isEmpty() && surrogate != "Gagné");
        // The same key for the window's session: the same surrogate again.
        viewer.SetDeidentified(false);
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                 QString("Gagné"));
        viewer.SetDeidentified(true);
        QVERIFY(viewer.SelectPlace(0, "PID-5.1"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn), surrogate);
        std::ifstream in(path, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), kFixture);
    }

    // Typing a search on a long message: the rows are filtered on a worker;
    // a segment expanded afterwards has its own rows filtered, and clearing
    // the text shows them all again.
    void searchFiltersALongMessage() {
        const std::string path = folder_.Folder() + "filtered.hl7";
        WriteFile(path, qax::bench::ManyObservationsMessage(1000));
        MessageViewer viewer(QString::fromStdString(path));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        MessageTreeModel* model = viewer.Model();
        QTRY_VERIFY_WITH_TIMEOUT(model->Tree(0) && model->Tree(0)->checked, 30000);
        const auto hidden = [&](const char* place) {
            const QModelIndex at = model->IndexOfPlace(0, place);
            return viewer.Tree()->isRowHidden(at.row(), at.parent());
        };
        QSignalSpy applied(&viewer, &MessageViewer::FilterApplied);
        viewer.FindBox()->setText("numero 7 ");
        QVERIFY(applied.wait(30000));
        QVERIFY(hidden("OBX"));
        QVERIFY(hidden("PID"));
        QVERIFY(!hidden("OBX[8]"));
        viewer.Tree()->expand(model->IndexOfPlace(0, "OBX[8]"));
        QVERIFY(hidden("OBX[8]-1"));
        QVERIFY(!hidden("OBX[8]-5"));
        viewer.FindBox()->clear();
        QVERIFY(applied.wait(30000));
        QVERIFY(!hidden("OBX"));
        QVERIFY(!hidden("OBX[8]-1"));
    }

    // A file compared with the viewer's: its messages paired on MSH-10 (or a
    // place typed), a selection on one side selects the match on the other,
    // the place that differs marked in both trees with the other's value, a
    // message without a match marked in its list; closing takes it all back.
    void compareTwoFiles() {
        const auto message = [](const char* id, const char* patient, const char* name) {
            return std::string("MSH|^~\\&|A|B|||20240101||ADT^A08|") + id + "|P|2.3\rPID|1||" +
                   patient + "||" + name + "\r";
        };
        const std::string left = folder_.Folder() + "left.hl7";
        const std::string right = folder_.Folder() + "right.hl7";
        WriteFile(left, message("ID1", "100", "DOE^JOHN") + message("ID2", "200", "SMITH^ANN") +
                            message("ID3", "300", "ROE^RAY"));
        WriteFile(right, message("ID2", "200", "SMITH^ANNA") + message("ID1", "999", "DOE^JOHN") +
                             message("ID9", "900", "POE^EDGAR"));
        MessageViewer viewer(QString::fromStdString(left));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        viewer.CompareWith(QString::fromStdString(right));
        qax::viewer::Comparison* compared = viewer.Compared();
        QSignalSpy paired(compared, &qax::viewer::Comparison::PairingFinished);
        QVERIFY(paired.wait(30000));
        QVERIFY2(compared->Paired(), qPrintable(compared->Status()->text()));
        QCOMPARE(compared->MatchOf(0), 1);
        QCOMPARE(compared->MatchOf(1), 0);
        QCOMPARE(compared->MatchOf(2), -1);
        const auto mark = [](const QAbstractItemModel* list, int row) {
            return list->index(row, 0).data(qax::viewer::MessageListModel::MarkRole).toString();
        };
        QVERIFY(mark(viewer.Messages()->model(), 2).contains("ID3"));
        QVERIFY(mark(viewer.Messages()->model(), 0).isEmpty());
        QVERIFY(mark(compared->Messages()->model(), 2).contains("ID9"));

        viewer.SelectMessage(1);
        QCOMPARE(compared->Messages()->currentIndex().row(), 0);
        const auto difference = [](MessageTreeModel* model, int message, const char* place) {
            return model->IndexOfPlace(message, place).data(MessageTreeModel::DifferenceRole);
        };
        // Compared on a worker: marked when the result is there.
        QTRY_COMPARE_WITH_TIMEOUT(difference(viewer.Model(), 1, "PID-5.2").toString(),
                                  QString("ANNA"), 30000);
        QCOMPARE(difference(compared->Model(), 0, "PID-5.2").toString(), QString("ANN"));
        QVERIFY(viewer.Model()
                    ->IndexOfPlace(1, "PID-5.2")
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("ANNA"));
        QCOMPARE(difference(viewer.Model(), 1, "PID-5.1").toString(), QString());
        // From the other side: its match selected in the viewer, PID-3 marked.
        compared->Messages()->setCurrentIndex(compared->Messages()->model()->index(1, 0));
        QCOMPARE(viewer.CurrentMessage(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(difference(viewer.Model(), 0, "PID-3").toString(), QString("999"),
                                  30000);
        QCOMPARE(difference(viewer.Model(), 1, "PID-5.2").toString(), QString());

        compared->MatchBox()->setText("PID-3.1");
        emit compared->MatchBox()->editingFinished();
        QVERIFY(paired.wait(30000));
        QCOMPARE(compared->MatchOf(0), -1);
        QCOMPARE(compared->MatchOf(1), 0);
        QVERIFY(mark(viewer.Messages()->model(), 0).contains("100"));

        viewer.CloseComparison();
        QVERIFY(!viewer.Compared());
        QVERIFY(mark(viewer.Messages()->model(), 0).isEmpty());
        QCOMPARE(difference(viewer.Model(), 0, "PID-3").toString(), QString());
    }

    // De-identified and compared, the view turned on before or after the file
    // is opened beside: both trees show de-identified text, and only the places
    // that differ are marked, each with the value the other tree shows there.
    void compareDeidentified_data() {
        QTest::addColumn<bool>("first");
        QTest::newRow("de-identified, then compared") << true;
        QTest::newRow("compared, then de-identified") << false;
    }

    void compareDeidentified() {
        QFETCH(bool, first);
        // The note differs in text a hex escape gives, in the message's set.
        const auto message = [](const char* sex, const char* ssn, const char* note) {
            return std::string(
                       "MSH|^~\\&|A|B|||20240101||ADT^A08|ID1|P|2.3\r"
                       "PID|1||100^^^HOSP^MR||DOE^JOHN||19560412|") +
                   sex + "|||||||||||" + ssn + "\rNTE|1||" + note + "\r";
        };
        const std::string left = folder_.Folder() + "deid-left.hl7";
        const std::string right = folder_.Folder() + "deid-right.hl7";
        WriteFile(left, message("M", "111111111", "Caf\\XE9\\ noir"));
        WriteFile(right, message("F", "222222222", "Caf\\XE9\\ au lait"));
        MessageViewer viewer(QString::fromStdString(left));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        if (first) viewer.SetDeidentified(true);
        viewer.CompareWith(QString::fromStdString(right));
        qax::viewer::Comparison* compared = viewer.Compared();
        QSignalSpy paired(compared, &qax::viewer::Comparison::PairingFinished);
        QVERIFY(paired.wait(30000));
        if (!first) {
            viewer.SetDeidentified(true);
            QVERIFY(paired.wait(30000));
        }
        QVERIFY2(compared->MatchOf(0) == 0, qPrintable(compared->Status()->text()));
        MessageTreeModel* ours = viewer.Model();
        MessageTreeModel* theirs = compared->Model();
        const auto difference = [](MessageTreeModel* model, const char* place) {
            return model->IndexOfPlace(0, place).data(MessageTreeModel::DifferenceRole).toString();
        };
        const auto shown = [](MessageTreeModel* model, const char* place) {
            return Shown(model->IndexOfPlace(0, place), MessageTreeModel::ValueColumn);
        };
        QTRY_COMPARE_WITH_TIMEOUT(difference(ours, "PID-8"), QString("F"), 30000);
        QCOMPARE(difference(theirs, "PID-8"), QString("M"));
        QVERIFY(!shown(theirs, "PID-19").isEmpty());
        QCOMPARE(difference(ours, "PID-19"), shown(theirs, "PID-19"));
        QCOMPARE(difference(theirs, "PID-19"), shown(ours, "PID-19"));
        QCOMPARE(difference(ours, "NTE-3"), QString("Caf\u00e9 au lait"));
        QCOMPARE(difference(theirs, "NTE-3"), shown(ours, "NTE-3"));
        for (const char* same : {"MSH-7", "PID-3.1", "PID-5.1", "PID-5.2", "PID-7"}) {
            QVERIFY2(difference(ours, same).isEmpty(), same);
            QVERIFY2(difference(theirs, same).isEmpty(), same);
        }
        for (MessageTreeModel* model : {ours, theirs}) {
            for (const qax::viewer::TreeNode* node : model->Tree(0)->Flatten()) {
                for (const char* real : {"DOE", "JOHN", "111111111", "222222222"}) {
                    QVERIFY2(!QString::fromStdString(node->value).contains(real),
                             node->place_text.c_str());
                }
            }
        }
    }

    // A search text matches a node's place, name or decoded value, letter
    // case ignored, in ASCII and beyond.
    void matchesIgnoreCase_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matches");
        QTest::newRow("ASCII, other case") << "gAGN" << true;
        QTest::newRow("beyond ASCII, same case") << "n\u00e9" << true;
        QTest::newRow("beyond ASCII, other case") << "GAGN\u00c9" << true;
        QTest::newRow("place") << "pid-5" << true;
        QTest::newRow("name") << "family" << true;
        QTest::newRow("not there") << "gagne" << false;
    }

    void matchesIgnoreCase() {
        QFETCH(QString, needle);
        QFETCH(bool, matches);
        qax::viewer::TreeNode node;
        node.level = qax::viewer::TreeNode::Level::Component;
        node.place_text = "PID-5.1";
        node.name = "Family_Last_Name";
        node.value = "Gagn\u00e9";
        QCOMPARE(qax::viewer::Matches(node, needle), matches);
    }

    // Messages of one value pair in file order, the k-th with the k-th; an
    // empty value, or one the other file lacks, pairs with none.
    void pairsRepeatedValuesInOrder() {
        const qax::viewer::Pairing pairing =
            qax::viewer::PairMessages({"1", "1", "", "2"}, {"1", "", "1", "1", "3"});
        QCOMPARE(pairing.a_to_b, std::vector<int>({0, 2, -1, -1}));
        QCOMPARE(pairing.b_to_a, std::vector<int>({0, -1, 1, -1, -1}));
    }

    // UTF-16 and UTF-8 files (with their byte-order marks) show the same text.
    void encodings() {
        const std::string text =
            "MSH|^~\\&|A|B|||20240101||ADT^A08|ID1|P|2.3\r\nPID|1||7||Gagné\r\n";
        std::string utf16le = "\xFF\xFE";
        std::string utf16be = "\xFE\xFF";
        for (const QChar c : QString::fromUtf8(text.c_str())) {
            utf16le += static_cast<char>(c.unicode() & 0xFF);
            utf16le += static_cast<char>(c.unicode() >> 8);
            utf16be += static_cast<char>(c.unicode() >> 8);
            utf16be += static_cast<char>(c.unicode() & 0xFF);
        }
        for (const std::string& bytes : {"\xEF\xBB\xBF" + text, utf16le, utf16be}) {
            const std::string path = folder_.Folder() + "encoded.hl7";
            WriteFile(path, bytes);
            MessageViewer viewer(QString::fromStdString(path));
            QVERIFY(WaitIndexed(viewer));
            QVERIFY(viewer.SelectPlace(0, "PID-5"));
            QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                     QString("Gagné"));
        }
    }

    // A long message is read into its tree on a worker: the window waits for
    // its rows and findings, then shows them as for any message.
    void longMessageIsBuiltApart() {
        const std::string path = folder_.Folder() + "long.hl7";
        WriteFile(path, qax::bench::ManyObservationsMessage(1000));
        MessageViewer viewer(QString::fromStdString(path));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        const qax::viewer::MessageTree* tree = viewer.Model()->Tree(0);
        QVERIFY(tree->building);
        QCOMPARE(viewer.Model()->rowCount(viewer.Model()->MessageIndex(0)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.Model()->Tree(0)->building, 30000);
        tree = viewer.Model()->Tree(0);
        QVERIFY(tree->checked);
        // Its 1,003 segments, and any the profile would add.
        QCOMPARE(viewer.Model()->rowCount(viewer.Model()->MessageIndex(0)),
                 static_cast<int>(tree->segments.size()));
        QVERIFY(tree->segments.size() >= 1003);
        QVERIFY(viewer.SelectPlace(0, "OBX[1000]-5"));
        QVERIFY(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ProfileColumn)
                    .startsWith("cut: "));
        QCOMPARE(tree->finding_nodes.size(), tree->findings.size());
    }

    // The model keeps a bounded number of parsed messages, never the one shown.
    void parsedMessagesAreBounded() {
        std::string many;
        const int count = static_cast<int>(MessageTreeModel::kKeptMessages) * 2 + 5;
        for (int i = 0; i < count; ++i) {
            many += "MSH|^~\\&|A|B|||20240101||ADT^A08|ID" + std::to_string(i) + "|P|2.3\rPID|1\r";
        }
        const std::string path = folder_.Folder() + "many.hl7";
        WriteFile(path, many);
        MessageViewer viewer(QString::fromStdString(path));
        viewer.show();
        QVERIFY(WaitIndexed(viewer));
        QCOMPARE(viewer.Model()->MessageCount(), count);
        for (int i = 0; i < count; ++i) {
            QVERIFY(viewer.SelectPlace(i, "MSH-10"));
            QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                     QString("ID%1").arg(i));
        }
        int parsed = 0;
        for (int i = 0; i < count; ++i) {
            if (viewer.Model()->rowCount(viewer.Model()->MessageIndex(i)) > 0) ++parsed;
        }
        QCOMPARE(parsed, static_cast<int>(MessageTreeModel::kKeptMessages));
        QCOMPARE(viewer.Model()->MessageOf(viewer.Tree()->currentIndex()), count - 1);
        // Going back to an evicted message parses it again.
        QVERIFY(viewer.SelectPlace(0, "MSH-10"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                 QString("ID0"));
        // The shown message's rows removed under the tree's current row (the
        // model told to keep others): the tree lets its current row go.
        for (int i = 1; i <= static_cast<int>(MessageTreeModel::kKeptMessages); ++i) {
            viewer.Model()->Pin(i);
            QVERIFY(viewer.Model()->Tree(i));
        }
        QCOMPARE(viewer.Model()->rowCount(viewer.Model()->MessageIndex(0)), 0);
        QVERIFY(!viewer.Model()->NodeOf(viewer.Tree()->currentIndex()));
        QVERIFY(viewer.SelectPlace(2, "MSH-10"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                 QString("ID2"));
    }

    // A 100 MB export: its first message is shown while the worker is still
    // indexing, and closing the viewer cancels the indexing. The worker is held
    // after its first block until the test has looked, so the order is certain.
    void largeExportShowsFirstMessageAtOnce() {
        const std::string path = folder_.Folder() + "export.hl7";
        const std::uint64_t size = qax::bench::WriteExportFile(path, 62000);
        QVERIFY(size > 100'000'000);
        std::binary_semaphore release(0);
        std::atomic<bool> held{false};
        {
            MessageViewer viewer(QString::fromStdString(path));
            viewer.Indexer()->AfterBlock = [&](std::uint64_t) {
                if (!held.exchange(true)) release.acquire();
            };
            QSignalSpy finished(viewer.Indexer(), &qax::viewer::MessageIndexer::Finished);
            viewer.show();
            QTRY_VERIFY_WITH_TIMEOUT(viewer.Tree()->currentIndex().isValid(), 30000);
            QVERIFY(!viewer.Indexed());
            QVERIFY(viewer.Indexer()->Running());
            QCOMPARE(viewer.Tree()->currentIndex().data(MessageTreeModel::PlaceRole).toString(),
                     QString("MSH"));
            QCOMPARE(Shown(viewer.Model()->MessageIndex(0), MessageTreeModel::NameColumn),
                     QString("ADT^A08"));
            viewer.close();
            release.release();
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.front().at(3).toBool(), true);  // cancelled
            QVERIFY(viewer.Model()->MessageCount() < 62000);
        }
        // Without a hold it runs to the end: every message is indexed.
        MessageViewer viewer(QString::fromStdString(path));
        QVERIFY(WaitIndexed(viewer));
        QCOMPARE(viewer.Model()->MessageCount(), 62000);
        QVERIFY(viewer.SelectPlace(61999, "MSH-10"));
        QCOMPARE(Shown(viewer.Tree()->currentIndex(), MessageTreeModel::ValueColumn),
                 QString("TVX1061999"));
        std::filesystem::remove(path);
    }

    // The organizer's window opens a viewer from either list box (double-click
    // or Enter), and from files dropped on it.
    void organizerOpensViewers() {
        qax::TForm1 form;
        qax::TDMHL7 module;
        qax::TWinOutils outils;
        qax::Form1 = &form;
        qax::DMHL7 = &module;
        qax::WinOutils = &outils;
        form.show();
        const std::string events = folder_.Folder() + "events/";
        std::filesystem::create_directories(events);
        std::filesystem::current_path(events);
        WriteFile(events + "A08.EVT", kFixture);

        const auto viewers = [&] { return form.findChildren<MessageViewer*>(); };
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCOMPARE(form.ListBox1->count(), 1);
        form.ListBox1->setCurrentRow(0);
        QTest::keyClick(form.ListBox1, Qt::Key_Return);
        QCOMPARE(viewers().size(), 1);
        QCOMPARE(viewers().back()->Path(), QString::fromStdString(events + "A08.EVT"));

        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(form.ListBox2->count(), 1);
        QVERIFY(form.ListBox2->item(0)->text().contains("-->"));
        const QRect line = form.ListBox2->visualItemRect(form.ListBox2->item(0));
        // A double-click as the mouse makes it: a click, then the second press.
        QTest::mouseClick(form.ListBox2->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(form.ListBox2->viewport(), Qt::LeftButton, {}, line.center());
        QCOMPARE(viewers().size(), 2);
        QCOMPARE(viewers().back()->Path(), QString::fromStdString(events + "A08.EVT"));
        QVERIFY(WaitIndexed(*viewers().back()));
        QCOMPARE(viewers().back()->Model()->MessageCount(), 2);

        // Any file, not only *.EVT, dropped on the window.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(fixture_))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &drop);
        QCOMPARE(viewers().size(), 3);
        QCOMPARE(viewers().back()->Path(), QString::fromStdString(fixture_));

        // "Open..." (Ctrl+O) asks for any file.
        bool answered = false;
        int tries = 0;
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++tries < 500) QTimer::singleShot(10, answer);
                return;
            }
            dialog->selectFile(QString::fromStdString(fixture_));
            QMetaObject::invokeMethod(dialog, "accept");
            answered = true;
        };
        QTimer::singleShot(0, answer);
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answered);
        QCOMPARE(viewers().size(), 4);
        QCOMPARE(viewers().back()->Path(), QString::fromStdString(fixture_));

        // Closing a viewer releases it.
        viewers().front()->close();
        QTRY_COMPARE(viewers().size(), 3);

        std::filesystem::current_path(folder_.Folder());
        qax::WinOutils = nullptr;
        qax::DMHL7 = nullptr;
        qax::Form1 = nullptr;
    }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
    std::string fixture_;
};

QTEST_MAIN(ViewerTest)
#include "ViewerTest.moc"
