// The POS manager page and the terminal dialog against the recorder peer.

#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/pos/posconfigurationdialog.h"
#include "client/plugins/pos/posmanagerview.h"
#include "client/plugins/pos/posprotocolview.h"
#include "client/plugins/pos/tests/modaldialog.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "client/shell/adminmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationview.h"
#include "core/objectpath.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// What the recorder peer starts with. Terminal 0 names a listed port and protocol. Terminal 4
// names a port and a protocol that are in neither list, for the cases where the recorder's setup
// has changed since the terminal was stored. Till comes first, so it is what the dialog
// preselects, and Fuel brings its own data and needs no port.
QJsonObject terminalStore()
{
    QJsonObject store;
    store["protocols"] = QJsonArray {QJsonObject {{"name", "Till"}, {"document", "<posConfig/>"}},
        QJsonObject {{"name", "Fuel"}, {"hasInternalDataSource", true}}};
    store["serialPorts"] = "<item text=\"Ports\"><item object=\"serial.com1..pos.rec\" "
                           "text=\"COM1\"/><item object=\"serial.com2..pos.rec\" "
                           "text=\"COM2\"/></item>";
    store["terminals"]
        = QJsonArray {QJsonObject {{"id", 0}, {"serialPort", "serial.com1..pos.rec"},
                          {"protocol", "Till"}, {"description", "Front"}, {"additionalPosId", "R1"},
                          {"reserved1", "keep one"}, {"reserved2", "keep two"}},
            QJsonObject {{"id", 4}, {"serialPort", "serial.gone..pos.rec"}, {"protocol", "Gone"},
                {"description", "Back"}, {"auxCamera1", 6}}};
    // Makes the peer refuse to store the terminal with id 9, which is number 10 in the dialog.
    store["refuse"] = QJsonObject {{"PosSet 9", 5}};
    return store;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing widget
// is thus reported by name, but the caller still receives null.
template <class T> T *child(QWidget *view, const char *name)
{
    T *found = view->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Presses the real button, so the dialog's own checks run as they do for a user. Calling accept()
// from here could skip them.
void clickOk(QDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

class PosManagerViewTest : public ::testing::Test
{
protected:
    // Start and registration are checked here because ASSERT cannot be used in a constructor. The
    // peer runs before the plug-in is initialised and before a test opens a page.
    void SetUp() override
    {
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    }
    // The plug-in is taken out and deleted while the shell it was built with still exists; the
    // members of the fixture are destroyed only after this.
    void TearDown() override
    {
        plugin->unregister();
        delete plugin;
    }

    // The view name carries the object path of the device after the dot, which tells the page
    // whose terminals to show. A null parent leaves the view to the caller, hence the unique_ptr.
    std::unique_ptr<QPosManagerView> open()
    {
        const QString path
            = objectPathString(QStringLiteral("object.pos.manager"), QLatin1String(kPosDevice));
        QWidget *view = fixture.shell().viewManager()->createView(
            nullptr, QStringLiteral("PosManagerView.") + path, nullptr, nullptr, {});
        EXPECT_NE(qobject_cast<QPosManagerView *>(view), nullptr);
        return std::unique_ptr<QPosManagerView>(qobject_cast<QPosManagerView *>(view));
    }
    // The devices of the PosSet requests the peer reported, once there are
    // `expected` of them.
    QList<QJsonObject> sets(int expected)
    {
        // The result of the wait is ignored: after a timeout the list is shorter and the caller's
        // check on its size fails. With 0 expected it returns at once, so it tells just what has
        // been reported so far.
        waitFor([&] { return recorder.count(QStringLiteral("c1 pos-set ")) >= expected; }, 5000);
        QList<QJsonObject> found;
        // The prefix "c1 pos-set " is 11 characters long, so mid(11) is the JSON of the request. A
        // changed prefix needs a changed number.
        for (const QString &line : recorder.peer().lines())
            if (line.startsWith(QStringLiteral("c1 pos-set ")))
                found.append(QJsonDocument::fromJson(line.mid(11).toUtf8()).object());
        return found;
    }

    KivFixture fixture;
    PromptRecorder prompts;
    // Built from the fixture and therefore declared after it. The empty array means no events, as
    // these tests deal with terminals alone.
    PosRecorder recorder {fixture, QJsonArray(), terminalStore()};
    QKivPluginPos *plugin = new QKivPluginPos(QStringLiteral("tolmarc"), &fixture.shell());
};

TEST_F(PosManagerViewTest, TheConfigurationWindowListsTheTerminals)
{
    // Asked for by its bare name and before administrator mode, the page has no text; as an entry
    // of the device's tree it is called "POS manager" below.
    EXPECT_EQ(fixture.shell().viewManager()->text(QStringLiteral("PosManagerView")), QString());
    fixture.shell().admin()->enterAdministratorMode();
    QConfigurationView host(
        fixture.services(), QStringLiteral("ConfigView"), nullptr, nullptr, {}, nullptr);
    // The device is chosen first because the tree is searched below for a page name that ends in
    // this device.
    host.findChild<QXmlComboBox *>("devicesComboBox")->setSelectedObject(QLatin1String(kPosDevice));
    const QString page = QStringLiteral("PosManagerView.")
        + objectPathString(QStringLiteral("object.pos.manager"), QLatin1String(kPosDevice));
    QXmlTreeWidgetItem *item = host.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                                   ->findItemByObject(page);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), QStringLiteral("POS manager"));
    // Making the entry current is what opens the page, so host.page() is asked only after this.
    host.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->setCurrentItem(item);
    auto *view = qobject_cast<QPosManagerView *>(host.page());
    ASSERT_NE(view, nullptr);

    auto *table = child<QTableWidget>(view, "tableWidget");
    ASSERT_EQ(table->rowCount(), 2);
    // The first column shows the id plus one: id 0 appears as 1 and id 4 as 5. The port column
    // shows the text from the port list, "COM1" for serial.com1..pos.rec.
    const QStringList first = {"1", "Till", "COM1", "R1", "Front"};
    const QStringList second = {"5", "Gone", "", "", "Back"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(table->item(0, column)->text(), first[column]);
        EXPECT_EQ(table->item(1, column)->text(), second[column]);
    }
    // The port is not in the list and so has no text to show, but its object name is kept with the
    // cell.
    EXPECT_EQ(
        table->item(1, 2)->data(Qt::UserRole).toString(), QStringLiteral("serial.gone..pos.rec"));
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(view->serialPortViewName(),
        QStringLiteral("HardwareManagerConfigView.object.hardware..pos.rec"));
    // Shown, the window builds its page again; the page fits beside the tree.
    host.resize(1200, 600);
    host.show();
    // The page is fetched again because showing the window has replaced it; the earlier view and
    // table pointers must not be used from here on.
    view = qobject_cast<QPosManagerView *>(host.page());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(child<QTableWidget>(view, "tableWidget")->rowCount(), 2);
    auto *scroll = host.findChild<QScrollArea *>(QStringLiteral("configurationWidget"));
    ASSERT_NE(scroll, nullptr);
    // The layout settles through events after show(), so the width is waited for and not read
    // once.
    EXPECT_TRUE(waitFor([&] { return view->width() <= scroll->viewport()->width(); }, 2000))
        << view->width() << " > " << scroll->viewport()->width();
    keepScreenshot(&host, QStringLiteral("posmanagerview"));
}

TEST_F(PosManagerViewTest, AddingValidatesTheNumberAndThePort)
{
    auto view = open();
    // Camera number, expected id, message of the first OK.
    const struct
    {
        QString number;
        // The id is the number less one: 3 is sent as 2, and 1000, the highest number accepted, as
        // 999. The -1 stands for a case that sends nothing.
        int id;
        QString message;
    } cases[] = {{"3", 2, ""}, {"1000", 999, ""}, {"", -1, "Invalid POS number !"}};
    for (const auto &c : cases) {
        prompts.clear();
        bool validated = true;
        // The answer is set up before addPos(), because that call does not return until the modal
        // dialog is closed; the lambda has to close it on every path.
        answerModalDialog<QPosConfigurationDialog>([&](QPosConfigurationDialog *dialog) {
            auto *number = child<QLineEdit>(dialog, "numberLineEdit");
            // setText() does not apply the validator, so 1001 does reach the field and the
            // validator is then asked directly. It takes its arguments by reference, hence the
            // local text and position.
            number->setText(QStringLiteral("1001"));
            int at = 0;
            QString text = number->text();
            validated
                = validated && number->validator()->validate(text, at) != QValidator::Acceptable;
            number->setText(c.number);
            EXPECT_EQ(child<QComboBox>(dialog, "protocolComboBox")->currentText(),
                QStringLiteral("Till"));
            // No port is chosen in any case here, so the empty number also shows the order of the
            // checks: its message is about the number, not the port.
            clickOk(dialog); // no port yet
            EXPECT_EQ(prompts.requests().size(), 1);
            if (c.message.isEmpty()) {
                EXPECT_EQ(
                    prompts.requests().last().text, QStringLiteral("Serial port not selected !"));
                auto *port = child<QXmlComboBox>(dialog, "serialPortComboBox");
                port->setSelectedObject(QStringLiteral("serial.com2..pos.rec"));
                EXPECT_EQ(port->selectedObject(), QStringLiteral("serial.com2..pos.rec"));
                clickOk(dialog);
                // A dialog still open at this point would keep addPos() from returning, so the
                // failure is noted and the dialog closed by hand.
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "still open: " << prompts.requests().last().text.toStdString();
                    dialog->reject();
                }
            } else {
                EXPECT_EQ(prompts.requests().last().text, c.message);
                EXPECT_EQ(prompts.requests().last().title, QStringLiteral("POS Configuration"));
                dialog->reject();
            }
        });
        view->addPos();
        EXPECT_TRUE(validated) << "1001 is refused";
    }
    // Two of the three cases send a terminal; the one with the empty number is cancelled.
    const QList<QJsonObject> sent = sets(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["id"].toInt(), 2);
    EXPECT_EQ(sent[0]["serialPort"].toString(), QStringLiteral("serial.com2..pos.rec"));
    EXPECT_EQ(sent[0]["protocol"].toString(), QStringLiteral("Till"));
    // Camera fields that were left alone are sent as -1, not as 0, since 0 is a valid id in this
    // numbering.
    EXPECT_EQ(sent[0]["auxCamera1"].toInt(), -1);
    EXPECT_EQ(sent[0]["auxCamera2"].toInt(), -1);
    EXPECT_EQ(sent[1]["id"].toInt(), 999);
    // The two stored terminals and the two added ones; the cancelled case leaves no row.
    EXPECT_EQ(child<QTableWidget>(view.get(), "tableWidget")->rowCount(), 4);
}

TEST_F(PosManagerViewTest, AnInternalDataSourceHidesThePort)
{
    auto view = open();
    answerModalDialog<QPosConfigurationDialog>([&](QPosConfigurationDialog *dialog) {
        auto *port = child<QXmlComboBox>(dialog, "serialPortComboBox");
        // Asked relative to the dialog, so the answer is about the field itself and does not
        // depend on the dialog being on the screen.
        EXPECT_TRUE(port->isVisibleTo(dialog));
        keepScreenshot(dialog, QStringLiteral("posconfigurationdialog"));
        // Index 1 is Fuel, the protocol with an internal data source; the fields must react to the
        // change at once.
        child<QComboBox>(dialog, "protocolComboBox")->setCurrentIndex(1);
        EXPECT_FALSE(port->isVisibleTo(dialog));
        EXPECT_FALSE(child<QLabel>(dialog, "serialPortLabel")->isVisibleTo(dialog));
        EXPECT_FALSE(child<QToolButton>(dialog, "serialPortEditButton")->isVisibleTo(dialog));
        EXPECT_FALSE(child<QLineEdit>(dialog, "auxCamera1LineEdit")->isVisibleTo(dialog));
        child<QLineEdit>(dialog, "numberLineEdit")->setText(QStringLiteral("7"));
        // No port was chosen. That OK closes the dialog all the same, with no message, shows that
        // the port check is skipped for such a protocol.
        clickOk(dialog);
    });
    view->addPos();
    EXPECT_TRUE(prompts.requests().isEmpty());
    const QList<QJsonObject> sent = sets(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["protocol"].toString(), QStringLiteral("Fuel"));
    EXPECT_EQ(sent[0]["serialPort"].toString(), QString());
}

TEST_F(PosManagerViewTest, ARefusedTerminalIsReportedAndTheListKept)
{
    auto view = open();
    // The listing made on opening must have been reported first, so that the count at the end can
    // tell it from a second one.
    ASSERT_TRUE(recorder.peer().waitForLine(QStringLiteral("c1 pos-list 2"), 5000));
    answerModalDialog<QPosConfigurationDialog>([](QPosConfigurationDialog *dialog) {
        // Number 10 becomes id 9, the one the peer refuses. Fuel is picked next because it needs
        // no port, so OK goes straight to the request.
        child<QLineEdit>(dialog, "numberLineEdit")->setText(QStringLiteral("10"));
        child<QComboBox>(dialog, "protocolComboBox")->setCurrentIndex(1);
        clickOk(dialog);
    });
    view->addPos();
    ASSERT_EQ(sets(1).size(), 1);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_TRUE(prompts.requests().first().text.startsWith(QStringLiteral("Unable to add POS!")))
        << prompts.requests().first().text.toStdString();
    EXPECT_EQ(child<QTableWidget>(view.get(), "tableWidget")->rowCount(), 2);
    // Still the one listing from opening the page: after a refusal the table is kept and not read
    // again.
    EXPECT_EQ(recorder.count(QStringLiteral("c1 pos-list")), 1);
}

TEST_F(PosManagerViewTest, EditingKeepsWhatTheRecorderStored)
{
    auto view = open();
    auto *table = child<QTableWidget>(view.get(), "tableWidget");
    // The rows are edited in this order, so the first request belongs to terminal 0 and the second
    // to terminal 4.
    for (int row : {0, 1}) {
        table->setCurrentCell(row, 0);
        answerModalDialog<QPosConfigurationDialog>([](QPosConfigurationDialog *dialog) {
            // The number identifies the terminal to the recorder, so it cannot be changed while
            // editing; another number would address another terminal.
            EXPECT_TRUE(child<QLineEdit>(dialog, "numberLineEdit")->isReadOnly());
            clickOk(dialog);
        });
        view->editPos();
    }
    const QList<QJsonObject> sent = sets(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["id"].toInt(), 0);
    EXPECT_EQ(sent[0]["serialPort"].toString(), QStringLiteral("serial.com1..pos.rec"));
    EXPECT_EQ(sent[0]["additionalPosId"].toString(), QStringLiteral("R1"));
    // OK was pressed without a change, so these values must come back as they were stored. A
    // request built from empty fields would erase them in the recorder.
    EXPECT_EQ(sent[0]["reserved1"].toString(), QStringLiteral("keep one"));
    EXPECT_EQ(sent[0]["reserved2"].toString(), QStringLiteral("keep two"));
    // A port the recorder no longer lists, a protocol it no longer has.
    EXPECT_EQ(sent[1]["id"].toInt(), 4);
    // The unlisted port is sent back unchanged, so opening and confirming the dialog does not lose
    // it. The protocol is treated differently: "Gone" is no entry of the box, and the first one,
    // Till, is sent.
    EXPECT_EQ(sent[1]["serialPort"].toString(), QStringLiteral("serial.gone..pos.rec"));
    EXPECT_EQ(sent[1]["protocol"].toString(), QStringLiteral("Till"));
    EXPECT_EQ(sent[1]["auxCamera1"].toInt(), 6);
    EXPECT_EQ(sent[1]["description"].toString(), QStringLiteral("Back"));
}

TEST_F(PosManagerViewTest, RemovingAndTheProtocolsWindow)
{
    auto view = open();
    auto *table = child<QTableWidget>(view.get(), "tableWidget");
    table->setCurrentCell(0, 0);
    // Queued before the click, because the question comes up and is answered while the click is
    // being handled.
    prompts.queue(QPromptAnswer {QMessageBox::Yes});
    child<QPushButton>(view.get(), "removeButton")->click();
    ASSERT_TRUE(recorder.peer().waitForLine(QStringLiteral("c1 pos-del 0"), 5000));
    EXPECT_EQ(prompts.requests().first().title, QStringLiteral("Remove POS"));
    EXPECT_EQ(table->rowCount(), 1);

    child<QPushButton>(view.get(), "protocolsButton")->click();
    // Found as a child of the page although it is a window of its own, so it goes away with the
    // page.
    QPosProtocolView *editor = view->findChild<QPosProtocolView *>(QStringLiteral("protocolView"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isWindow());
    EXPECT_TRUE(editor->isMaximized());
    // The wait for the window is made only when a screenshot folder is set, as the folder is
    // tested first. Maximising is checked above in either case.
    if (!screenshotFolder().isEmpty() && QTest::qWaitForWindowExposed(editor)) {
        QApplication::processEvents();
        keepScreenScreenshot(QStringLiteral("posprotocolview_maximized"));
    }
    EXPECT_EQ(child<QComboBox>(editor, "protocolComboBox")->count(), 2);
    editor->close();
    child<QPushButton>(view.get(), "protocolsButton")->click();
    // Closing merely hides the editor: the second click has to bring back the same object. If
    // closing deleted it, this pointer would no longer be valid.
    EXPECT_EQ(view->findChild<QPosProtocolView *>(QStringLiteral("protocolView")), editor);
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(PosManagerViewTest, TheSerialPortsButtonHostsAMissingViewAndRereadsThePorts)
{
    auto view = open();
    QString hosted;
    answerModalDialog<QPosConfigurationDialog>([&](QPosConfigurationDialog *dialog) {
        // The inner answer is set up inside the outer one, before the click that opens the second
        // dialog. Both modal calls are then nested and are closed from the inside out.
        answerModalDialog<QViewHostDialog>([&](QViewHostDialog *host) {
            hosted = host->viewName();
            // No view of this name is registered in this test, so the host dialog shows a label in
            // its place and must still open and close normally.
            EXPECT_NE(qobject_cast<QLabel *>(host->hostedWidget()), nullptr);
            host->reject();
        });
        child<QToolButton>(dialog, "serialPortEditButton")->click();
        dialog->reject();
    });
    view->addPos();
    // Set in the inner answer and checked after addPos() has returned, so a host dialog that did
    // not open leaves it empty and fails here.
    EXPECT_EQ(hosted, QStringLiteral("HardwareManagerConfigView.object.hardware..pos.rec"));
    // Once for the page, once for the dialog and once after the hosted view.
    EXPECT_TRUE(
        waitFor([&] { return recorder.count(QStringLiteral("c1 pos-serial-ports")) == 3; }, 5000))
        << recorder.count(QStringLiteral("c1 pos-serial-ports"));
    // The terminal dialog was cancelled, so no terminal may have been sent. sets(0) does not wait;
    // it looks at the lines reported by the time the third port request was seen.
    EXPECT_TRUE(sets(0).isEmpty());
}

} // namespace
