// The serial pages, the terminal and the serial scheduler forms against the
// recorder simulator in its role "serial" (tests/peers/recorder_serial.py),
// linked straight to the console: its COM1 is a pseudo-terminal whose line
// settings are set and read with termios, and a device script on the other
// end writes receipts and reads what the console sends.

#include "client/plugins/serial/kivpluginserial.h"
#include "client/plugins/serial/serialportschedulerviews.h"
#include "client/plugins/serial/serialportterminal.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/viewhostdialog.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "messages/serial_messages/serialmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/widgets/hostbuttons.h"
#include "tests/support/client/window/configentry.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::applyButton;
using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecorderLink;
using tolmarc::test::waitFor;

namespace {

// The peer, the link and the object paths must agree on this name, so they all take it from here.
const char kDevice[] = "ser.rec";

// Joins an object name and the device with two dots: "object.serial.port.0" becomes
// "object.serial.port.0..ser.rec".
QString path(const char *object)
{
    return QString::fromLatin1(object) + QStringLiteral("..") + QString::fromLatin1(kDevice);
}

// Runs each test against its own peer process and its own link to it. Tests act on the pages and
// then check the lines the peer prints, so a check covers what arrived at the other end and not
// just what the page meant to send. The console is declared first and the link last, so the link
// is destroyed before what it uses.
class SerialPeerTest : public ::testing::Test
{
protected:
    // The plug-in is initialized before the link starts, so its views and messages are known when
    // the first command goes out. The peer has to exist before the link, which connects to the
    // port the peer reports. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        auto *plugin = new QKivPluginSerial(&m_console.shell());
        plugin->initialize(QString(), &m_console.shell());
        m_peer = std::make_unique<nettest::Peer>(
            QStringList {"recorder", "--count", "1", "--role", "serial", "--device", kDevice},
            "recorderpeer.py");
        m_link = std::make_unique<RecorderLink>(
            m_console.shell().app(), QString::fromLatin1(kDevice), 0);
        ASSERT_GT(m_peer->port(), 0) << m_peer->errors().toStdString();
        ASSERT_TRUE(m_link->startDirect(m_peer->port(), "serial-admin", "serial-pw"))
            << m_peer->lines().join('\n').toStdString() << m_link->error().toStdString();
    }
    // Drops the link while the peer and the console still exist.
    void TearDown() override { m_link.reset(); }

    // The page object of the entry of the device's configuration tree.
    QString entry(const QString &text)
    {
        return tolmarc::test::configurationEntryObject(
            m_console.app(), QString::fromLatin1(kDevice), text);
    }
    std::unique_ptr<QViewHostDialog> open(
        const QString &view, const QHash<QString, QVariant> &parameters = {})
    {
        auto host = std::make_unique<QViewHostDialog>(
            view, QStringLiteral("Port"), m_console.services(), nullptr, parameters, true);
        host->show();
        return host;
    }
    static void apply(QViewHostDialog &host) { applyButton(host)->click(); }
    // Waits for the peer's line that begins with the text (after "cK ").
    bool said(const QString &text, int timeoutMs = 10000)
    {
        // Looks through everything printed since the start and not just new lines, so a text the
        // peer has said before matches at once. To tell a repeated message from the first one, use
        // count(). The leading word is cut off: "c1 pc-get x" is compared as "pc-get x".
        return waitFor(
            [&] {
                for (const QString &line : m_peer->lines())
                    if (line.section(' ', 1) == text || line.section(' ', 1).startsWith(text))
                        return true;
                return false;
            },
            timeoutMs);
    }
    // Counts what has arrived so far and does not wait, so wait with said() for the last expected
    // line first.
    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : m_peer->lines())
            n += line.section(' ', 1).startsWith(prefix) ? 1 : 0;
        return n;
    }
    template <class Widget> static Widget *field(QWidget *host, const char *name)
    {
        // A missing widget is reported with its name but does not end the test; the caller still
        // gets null.
        auto *widget = host->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // Selects by the code stored with the item and not by its text. A code without an item gives
    // index -1, which clears the selection.
    static void pick(QComboBox *box, int value) { box->setCurrentIndex(box->findData(value)); }

    KivFixture m_console;
    PromptRecorder m_prompts;
    std::unique_ptr<nettest::Peer> m_peer;
    std::unique_ptr<RecorderLink> m_link;
};

} // namespace

TEST_F(SerialPeerTest, ThePcPortIsSetWithTermiosAndItsTerminalTalksToTheDevice)
{
    const QString page = entry("COM1");
    ASSERT_EQ(page, "PCSerialPortConfigView." + path("object.serial.port.0"));
    auto host = open(page);
    // The request must have reached the peer before the boxes are compared with the port's
    // settings.
    ASSERT_TRUE(said("pc-get " + path("object.serial.port.0")));
    auto *baud = field<QComboBox>(host.get(), "baudRateComboBox");
    auto *bits = field<QComboBox>(host.get(), "dataBitsComboBox");
    auto *parity = field<QComboBox>(host.get(), "parityComboBox");
    auto *stop = field<QComboBox>(host.get(), "stopBitsComboBox");
    EXPECT_EQ(baud->currentText(), "9600");
    EXPECT_EQ(bits->currentText(), "8 bits");
    EXPECT_EQ(parity->currentText(), "No parity");
    EXPECT_EQ(stop->currentText(), "1 bit");
    // The boxes take the codes that are sent: 7 data bits, 3 for even parity and 2 for two stop
    // bits.
    pick(baud, 19200);
    pick(bits, 7);
    pick(parity, 3);
    pick(stop, 2);
    apply(*host);
    ASSERT_TRUE(said("termios 19200 2")) << m_peer->lines().join('\n').toStdString();
    // Same values in the order baud rate, data bits, parity, stop bits.
    EXPECT_TRUE(said("settings 19200 7 3 2"));
    // The old page goes before a new one opens, so the texts checked next come from a fresh read
    // of the port and not from the widgets picked in above.
    host.reset();
    host = open(page);
    baud = field<QComboBox>(host.get(), "baudRateComboBox");
    EXPECT_EQ(baud->currentText(), "19200");
    EXPECT_EQ(field<QComboBox>(host.get(), "dataBitsComboBox")->currentData().toInt(), 7);
    EXPECT_EQ(field<QComboBox>(host.get(), "parityComboBox")->currentText(), "Even parity");
    EXPECT_EQ(field<QComboBox>(host.get(), "stopBitsComboBox")->currentText(), "2 bits");
    tolmarc::test::keepScreenshot(host.get(), "serial-peer-pc-page");

    // The terminal: a receipt from the device, a typed line to it.
    const QByteArray receipt("RECEIPT 0042\nCOLA      1.50\nTOTAL     1.50\n");
    bool talked = false;
    // The terminal is modal, so the click below does not return until it is closed. The timer is
    // started first and fires inside the terminal's own event loop, where it finds the dialog and
    // plays the user's part.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *terminal = qobject_cast<QSerialPortTerminal *>(QApplication::activeModalWidget());
        if (!terminal)
            return;
        // Stopped before the waits below: if events are handled during a wait, the timer would
        // otherwise fire again and enter this function a second time.
        poll.stop();
        // Sent as hexadecimal because the receipt contains line feeds, which would split the
        // command line to the peer.
        EXPECT_TRUE(m_peer->writeLine("device " + receipt.toHex()));
        // Compares the raw bytes first; the text field, checked next, shows them in readable form.
        EXPECT_TRUE(waitFor([&] { return terminal->receivedBytes() == receipt; }))
            << terminal->receivedBytes().constData();
        EXPECT_TRUE(terminal->findChild<QPlainTextEdit *>(QStringLiteral("readEdit"))
                        ->toPlainText()
                        .contains("TOTAL     1.50"));
        terminal->resize(640, 420);
        tolmarc::test::keepScreenshot(terminal, "serial-peer-terminal");
        // The field takes percent-encoded text, so %0D%0A leaves as the two bytes CR and LF, as
        // the expected codes in the next check show.
        terminal->findChild<QLineEdit *>(QStringLiteral("writeEdit"))->setText("OPEN DRAWER%0D%0A");
        terminal->findChild<QPushButton *>(QStringLiteral("writeButton"))->click();
        talked = said("device-got " + QByteArray("OPEN DRAWER\r\n").toHex());
        // Closes the terminal and so lets the click below return.
        terminal->accept();
    });
    poll.start();
    field<QPushButton>(host.get(), "terminalButton")->click();
    // Stays false as well when no terminal was found, so the checks inside the timer cannot be
    // skipped unnoticed.
    EXPECT_TRUE(talked) << m_peer->lines().join('\n').toStdString();
    EXPECT_TRUE(said(
        "write " + path("object.serial.port.0") + " " + QByteArray("OPEN DRAWER\r\n").toHex()));
}

TEST_F(SerialPeerTest, TcpFileAndFuelPosPagesEditAndAdd)
{
    // The TCP roles by view name.
    auto server = open(entry("TCP server"));
    ASSERT_TRUE(said("tcp-get " + path("object.serial.port.1")));
    EXPECT_EQ(field<QSpinBox>(server.get(), "portSpinBox")->value(), 4001);
    field<QLineEdit>(server.get(), "addressLineEdit")->setText("127.0.0.1");
    // Only the address was edited; port 4001 goes back as it was read.
    apply(*server);
    EXPECT_TRUE(said("tcp-set " + path("object.serial.port.1") + " 127.0.0.1 4001"));
    auto client = open(entry("TCP client"));
    ASSERT_TRUE(said("tcp-get " + path("object.serial.port.2")));
    EXPECT_EQ(field<QLineEdit>(client.get(), "addressLineEdit")->text(), "127.0.0.1");
    EXPECT_EQ(field<QSpinBox>(client.get(), "portSpinBox")->value(), 4002);

    // The virtual file: 32300 ms is 32.3 s and goes back as it came.
    auto file = open(entry("Virtual file"));
    ASSERT_TRUE(said("file-get " + path("object.serial.port.3")));
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(file.get(), "intervalSpinBox")->value(), 32.3);
    apply(*file);
    EXPECT_TRUE(said("file-set " + path("object.serial.port.3") + " 32300 /var/lib/receipts.dat"));

    // Fuel-Pos: the stored account is shown and sent back as edited.
    auto fuel = open(entry("Fuel-Pos"));
    ASSERT_TRUE(said("fuelpos-get " + path("object.serial.port.4")));
    EXPECT_EQ(field<QSpinBox>(fuel.get(), "portSpinBox")->value(), 7501);
    field<QLineEdit>(fuel.get(), "userLineEdit")->setText("pump");
    apply(*fuel);
    // The text is compared as a beginning, so anything the peer prints after the user name is not
    // checked.
    EXPECT_TRUE(said("fuelpos-set " + path("object.serial.port.4") + " 127.0.0.1 7501 pump"));

    // Adding, as a host that passes "add" would: once per page.
    const QHash<QString, QVariant> add {{QStringLiteral("add"), true}};
    // A new port is added under the parent object, so the path has no port number. The peer
    // numbers the new ports 6, 7 and 8, following the entries 0 to 5 it starts with.
    const QString owner = path("object.serial");
    auto newTcp = open("TcpClientSerialPortConfigView." + owner, add);
    EXPECT_EQ(field<QSpinBox>(newTcp.get(), "portSpinBox")->value(), 1);
    field<QLineEdit>(newTcp.get(), "addressLineEdit")->setText("127.0.0.1");
    field<QSpinBox>(newTcp.get(), "portSpinBox")->setValue(4010);
    apply(*newTcp);
    ASSERT_TRUE(said("added " + owner + " tcp 6 "));
    // A second Apply after a successful add must send nothing; a repeated add would raise the
    // count of three at the end.
    apply(*newTcp);
    auto newFuel = open("SerialFuelPosTcpClientConfigView." + owner, add);
    EXPECT_EQ(field<QSpinBox>(newFuel.get(), "portSpinBox")->value(), 7500);
    apply(*newFuel);
    ASSERT_TRUE(said("added " + owner + " fuelpos 7 "));
    auto newFile = open("VirtualFileSerialPortConfigView." + owner, add);
    field<QLineEdit>(newFile.get(), "fileNameLineEdit")->setText("/var/lib/more.dat");
    field<QDoubleSpinBox>(newFile.get(), "intervalSpinBox")->setValue(2.5);
    apply(*newFile);
    // The JSON is compared as text, so the order of the keys and the spaces matter. The 2.5
    // seconds typed above arrive as 2500.
    ASSERT_TRUE(said("added " + owner
        + " file 8 {\"fileName\": \"/var/lib/more.dat\", "
          "\"interval\": 2500}"))
        << m_peer->lines().join('\n').toStdString();
    EXPECT_EQ(count("added "), 3);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(SerialPeerTest, TheSnifferPageListsMirrorsAndAdds)
{
    const QString owner = path("object.serial");
    auto host
        = open("VarnholtSnifferSerialPortConfigView." + owner, {{QStringLiteral("add"), true}});
    ASSERT_TRUE(said("sniffers " + owner));
    auto *sniffers = field<QComboBox>(host.get(), "snifferComboBox");
    // Ends the test if the list is short, since setCurrentText on a box that is not editable
    // changes nothing when the text is missing.
    ASSERT_EQ(sniffers->count(), 2);
    auto *device = field<QLineEdit>(host.get(), "deviceIPLineEdit");
    auto *serverIp = field<QLineEdit>(host.get(), "serverIPLineEdit");
    auto *gateway = field<QLineEdit>(host.get(), "gatewayIPLineEdit");
    sniffers->setCurrentText("s3");
    EXPECT_EQ(device->text(), "127.0.0.7");
    EXPECT_EQ(gateway->text(), "127.0.0.3");
    // Going back from s3 to s2 shows that the fields follow the selection each time and not just
    // once.
    sniffers->setCurrentText("s2");
    EXPECT_EQ(device->text(), "127.0.0.6");
    // Only the server address is set here, and the gateway field takes the same text.
    serverIp->setText("127.0.0.2");
    EXPECT_EQ(gateway->text(), "127.0.0.2");
    tolmarc::test::keepScreenshot(host.get(), "serial-peer-sniffer-page");
    // s2 reads 38400, which the box lacks: it goes back as read.
    apply(*host);
    ASSERT_TRUE(said("added " + owner + " sniffer 6 "));
    // The assertion above guarantees a matching line, which first() needs. The blank before the
    // word makes the filter match it after the leading "cK".
    const QString added = m_peer->lines().filter(" added ").first();
    // Looked up part by part, so the order of the keys does not matter. The parity was never
    // touched in this test and goes out as the page got it for s2.
    for (const char *part : {"\"baudRate\": 38400", "\"gatewayIp\": \"127.0.0.2\"",
             "\"id\": \"s2\"", "\"ip\": \"127.0.0.6\"", "\"parity\": 2"})
        EXPECT_TRUE(added.contains(part)) << part << " in " << added.toStdString();

    // The port of a sniffer: its one configuration, changed and read again.
    auto edit = open(entry("Sniffer s1"));
    ASSERT_TRUE(said("sniffer-get " + path("object.serial.port.5")));
    // An existing port belongs to one sniffer, so the choice is shown but locked.
    EXPECT_FALSE(field<QComboBox>(edit.get(), "snifferComboBox")->isEnabled());
    field<QComboBox>(edit.get(), "baudRateComboBox")->setCurrentText("19200");
    apply(*edit);
    ASSERT_TRUE(said("sniffer-set " + path("object.serial.port.5")));
    // One read came from opening the page and the second follows the Apply, so the rate checked
    // next is what the peer stored.
    EXPECT_EQ(count("sniffer-get "), 2);
    EXPECT_EQ(field<QComboBox>(edit.get(), "baudRateComboBox")->currentText(), "19200");
}

TEST_F(SerialPeerTest, SchedulerItemsRoundTripThroughTheRecordersScheduler)
{
    const QString scheduler = path("object.scheduler");
    // Creates a scheduler form by view name without a host or parent; the returned pointer owns
    // it. The task, the item and the scheduler object are set before loadItem(), whose request
    // carries them, as "write-action-get task-3 item-1" shows.
    auto form = [&](const char *viewName) {
        std::unique_ptr<QWidget> view(m_console.shell().viewManager()->createView(
            nullptr, QString::fromLatin1(viewName), nullptr, nullptr, {}));
        auto *item = qobject_cast<QSchedulerItemConfigView *>(view.get());
        EXPECT_TRUE(item);
        item->setTaskId(QStringLiteral("task-3"));
        item->setItemId(QStringLiteral("item-1"));
        item->setSchedulerObject(scheduler);
        item->loadItem();
        item->show();
        return view;
    };
    auto ok = [](QWidget *view) {
        field<QDialogButtonBox>(view, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    };

    auto write = form("SerialPortWriteSchedulerConfig");
    ASSERT_TRUE(said("write-action-get task-3 item-1"));
    auto *ports = field<QXmlComboBox>(write.get(), "portsComboBox");
    // The port is chosen by its object path, while the box shows its name, which is checked after
    // the form is loaded again.
    ports->setSelectedObject(path("object.serial.port.0"));
    field<QPlainTextEdit>(write.get(), "dataTextEdit")->setPlainText("OPEN%0D%0A 100%25");
    ok(write.get());
    ASSERT_TRUE(said("write-action-set "));
    // The new form is created and loaded before the assignment deletes the old one. It shows the
    // text percent-encoded again, so a plain "%" has to come back as "%25".
    write = form("SerialPortWriteSchedulerConfig");
    EXPECT_EQ(
        field<QPlainTextEdit>(write.get(), "dataTextEdit")->toPlainText(), "OPEN%0D%0A 100%25");
    EXPECT_EQ(field<QXmlComboBox>(write.get(), "portsComboBox")->currentText(), "COM1");
    const QString stored = m_peer->lines().filter(" write-action-set ").first();
    // The recorder gets the decoded bytes as hexadecimal: "OPEN%0D%0A 100%25" is stored as
    // 4f50454e0d0a2031303025, ending in 25 for the single "%".
    EXPECT_TRUE(stored.contains("\"data\": \"" + QByteArray("OPEN\r\n 100%").toHex() + "\""))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"portName\": \"COM1\"")) << stored.toStdString();

    auto read = form("SerialPortReadSchedulerConfig");
    ASSERT_TRUE(said("read-event-get task-3 item-1"));
    field<QXmlComboBox>(read.get(), "portsComboBox")
        ->setSelectedObject(path("object.serial.port.3"));
    // A backslash and a letter outside ASCII show that the pattern survives quoting and encoding
    // in both directions.
    field<QLineEdit>(read.get(), "patternLineEdit")->setText(QString::fromUtf8("TOTAL \\d+ zł"));
    field<QLineEdit>(read.get(), "maximumLengthLineEdit")->setText("128");
    ok(read.get());
    ASSERT_TRUE(said("read-event-set "));
    read = form("SerialPortReadSchedulerConfig");
    EXPECT_EQ(field<QLineEdit>(read.get(), "patternLineEdit")->text(),
        QString::fromUtf8("TOTAL \\d+ zł"));
    EXPECT_EQ(field<QLineEdit>(read.get(), "maximumLengthLineEdit")->text(), "128");
    EXPECT_EQ(field<QXmlComboBox>(read.get(), "portsComboBox")->currentText(), "Virtual file");
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}
