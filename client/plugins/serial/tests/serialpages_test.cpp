// The four serial port pages on a served port object, opened by view name in
// the view host dialog.

#include "client/plugins/serial/pcserialportconfigview.h"
#include "client/plugins/serial/serialfuelpostcpclientconfigview.h"
#include "client/plugins/serial/tcpserialportconfigdialog.h"
#include "client/plugins/serial/tests/serialfixture.h"
#include "client/plugins/serial/virtualfileserialportconfigview.h"
#include "client/shell/viewmanager.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

using tolmarc::test::SerialPortFixture;

namespace {

// The path has dots and a double dot of its own, so a page reaches the served object only if its
// name is cut right after the view name and not at a later dot.
const QString kPort = QStringLiteral("object.serial.port.3..rec1");

class SerialPagesTest : public SerialPortFixture
{
};

// Returns null when the view has no combo box of that object name. The tests use the result at
// once, so the names must match those the page sets.
QComboBox *box(QWidget *view, const char *name)
{
    return view->findChild<QComboBox *>(QString::fromLatin1(name));
}

} // namespace

// The fixture's constructor has already initialized the plug-in, so looking the names up in the
// view manager is enough and no page is opened.
TEST_F(SerialPagesTest, PluginRegistersTheEightViewNames)
{
    for (const char *name : {"VarnholtSnifferSerialPortConfigView", "PCSerialPortConfigView",
             "TcpServerSerialPortConfigView", "TcpClientSerialPortConfigView",
             "VirtualFileSerialPortConfigView", "SerialFuelPosTcpClientConfigView"})
        EXPECT_TRUE(m_console.shell().viewManager()->contains(QString::fromLatin1(name))) << name;
}

TEST_F(SerialPagesTest, PcPageShowsAndSendsTheLineSettingsByTheirCodes)
{
    // read -> shown -> sent untouched. A value no item holds shows "Unknown"
    // and goes back as read, so an untouched page never changes the port.
    struct Case
    {
        // The initializers give baud rate, stop bits, parity and data bits in this order, unlike
        // the texts after them. {115200, 3, 2, 7} is stop code 3 for "1.5 bits", parity code 2 for
        // "Odd parity" and 7 data bits.
        QSerialPortConfig read;
        const char *baud, *bits, *parity, *stop;
    };
    // The last two rows both show "Unknown" for different reasons: 14400, 0, 1 and 9 belong to no
    // item, while 0 and -1 are the codes of the "Unknown" items themselves.
    const Case cases[] = {
        {{9600, 1, 0, 8}, "9600", "8 bits", "No parity", "1 bit"},
        {{115200, 3, 2, 7}, "115200", "7 bits", "Odd parity", "1.5 bits"},
        {{1200, 2, 3, 5}, "1200", "5 bits", "Even parity", "2 bits"},
        {{57600, 1, 5, 6}, "57600", "6 bits", "Mark parity", "1 bit"},
        {{38400, 1, 4, 8}, "38400", "8 bits", "Space parity", "1 bit"},
        {{14400, 0, 1, 9}, "Unknown", "Unknown", "Unknown", "Unknown"},
        {{0, -1, -1, -1}, "Unknown", "Unknown", "Unknown", "Unknown"},
    };
    serve(kPort);
    for (const Case &c : cases) {
        // Replaces the answer of the previous row. It must be in place before the page opens,
        // because the page reads its settings while it is being opened.
        answer<QSerialGetConfig>(1, [&](QSerialGetConfigRes &r) { r.config = c.read; });
        std::unique_ptr<QViewHostDialog> host = open("PCSerialPortConfigView." + kPort);
        QWidget *view = host->hostedWidget();
        ASSERT_TRUE(qobject_cast<QPCSerialPortConfigView *>(view));
        EXPECT_EQ(box(view, "baudRateComboBox")->currentText(), c.baud) << c.read.baudRate;
        EXPECT_EQ(box(view, "dataBitsComboBox")->currentText(), c.bits) << c.read.dataBits;
        EXPECT_EQ(box(view, "parityComboBox")->currentText(), c.parity) << c.read.parity;
        EXPECT_EQ(box(view, "stopBitsComboBox")->currentText(), c.stop) << c.read.stopBits;
        apply(*host);
        ASSERT_FALSE(sent<QSerialSetConfig>().empty());
        // The requests of earlier rows stay recorded, so the last one is the one this row's Apply
        // sent.
        const QSerialPortConfig out = sent<QSerialSetConfig>().back().config;
        EXPECT_EQ(out.baudRate, c.read.baudRate);
        EXPECT_EQ(out.dataBits, c.read.dataBits);
        EXPECT_EQ(out.parity, c.read.parity);
        EXPECT_EQ(out.stopBits, c.read.stopBits);
    }
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(SerialPagesTest, PcPageSendsTheItemsTheUserPicks)
{
    serve(kPort);
    // 14400 matches no item, so the baud rate box starts on "Unknown" while the page still holds
    // the value it read.
    answer<QSerialGetConfig>(1, [](QSerialGetConfigRes &r) { r.config = {14400, 1, 0, 8}; });
    std::unique_ptr<QViewHostDialog> host = open("PCSerialPortConfigView." + kPort);
    QWidget *view = host->hostedWidget();
    // Picking an item, "Unknown" included, sends that item's code.
    auto pick = [&](const char *name, const QString &text) {
        QComboBox *combo = box(view, name);
        combo->setCurrentIndex(combo->findText(text));
        // QComboBox emits activated for a choice made by the user and not for setCurrentIndex, so
        // the test emits it to make the change count as a pick.
        emit combo->activated(combo->currentIndex());
    };
    pick("baudRateComboBox", "19200");
    pick("dataBitsComboBox", "Unknown");
    pick("parityComboBox", "Even parity");
    pick("stopBitsComboBox", "1.5 bits");
    apply(*host);
    // A picked "Unknown" differs from an untouched one: this Apply sends the item's code 0, where
    // a box left alone would send back the 14400 that was read.
    pick("baudRateComboBox", "Unknown");
    apply(*host);
    const auto requests = sent<QSerialSetConfig>();
    // One request for each of the two Applies; the picks themselves send nothing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].config.baudRate, 19200);
    EXPECT_EQ(requests[0].config.dataBits, -1);
    EXPECT_EQ(requests[0].config.parity, 3);
    EXPECT_EQ(requests[0].config.stopBits, 3);
    EXPECT_EQ(requests[1].config.baudRate, 0);
    EXPECT_TRUE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view));
    tolmarc::test::keepScreenshot(host.get(), "serial-pc-page");
}

TEST_F(SerialPagesTest, PcPageTakesThePathWithItsDotsAndKeepsQuietWithoutAnObserver)
{
    serve(QStringLiteral("a.b..c"), false);
    std::unique_ptr<QViewHostDialog> host = open(QStringLiteral("PCSerialPortConfigView.a.b..c"));
    auto *view = qobject_cast<QPCSerialPortConfigView *>(host->hostedWidget());
    ASSERT_TRUE(view);
    // Whatever follows the first dot is the path, the empty part between the two dots included.
    EXPECT_EQ(view->objectPath(), "a.b..c");
    // The read meets no observer and fails with its box; Apply stays silent.
    EXPECT_EQ(m_prompts.requests().size(), 1);
    apply(*host);
    EXPECT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(sent<QSerialSetConfig>().empty());
}

TEST_F(SerialPagesTest, TcpPageRoleFollowsTheViewName)
{
    struct Case
    {
        const char *name;
        bool server;
        const char *portLabel, *addressLabel;
    };
    // The last two rows mark the limits of the role test. An extra letter after the view name
    // still gives the client role, since a prefix is compared, but a small first letter falls back
    // to the server role.
    const Case cases[] = {
        {"TcpClientSerialPortConfigView", false, "Port:", "Address:"},
        {"TcpServerSerialPortConfigView", true, "Listening port:", "Bind to address (optional):"},
        {"TcpClientSerialPortConfigViewX", false, "Port:", "Address:"},
        {"tcpClientSerialPortConfigView", true, "Listening port:", "Bind to address (optional):"},
    };
    serve(kPort);
    for (const Case &c : cases) {
        // Constructed directly and not through the view host, so that a name can be tried whether
        // or not a view is registered under it.
        auto *view = new QTcpSerialPortConfigDialog(m_console.services(),
            QString::fromLatin1(c.name) + "." + kPort, nullptr, nullptr, addMode(), nullptr);
        EXPECT_EQ(view->isServer(), c.server) << c.name;
        EXPECT_EQ(view->findChild<QLabel *>("portLabel")->text(), c.portLabel) << c.name;
        EXPECT_EQ(view->findChild<QLabel *>("addressLabel")->text(), c.addressLabel) << c.name;
        EXPECT_EQ(view->windowTitle(), "TCP Server");
        delete view;
    }
    // Add mode returns from the constructor before the read, so creating the four pages sent no
    // command at all.
    EXPECT_TRUE(m_sent.isEmpty());
}

TEST_F(SerialPagesTest, AddModeReadsNothingAndAddsOnce)
{
    // Each adding page: hidden terminal, no read, its defaults, one add for
    // two Applies once the first succeeded (after a failed add the next
    // Apply tries again).
    serve(kPort);
    {
        // Result 2 makes the command fail and 1 makes it succeed. Three Applies therefore give two
        // requests: the failed one with its message box, the successful one, and none for the
        // third, which the page swallows.
        answer<QSerialTcpAddPort>(2);
        std::unique_ptr<QViewHostDialog> host
            = open("TcpClientSerialPortConfigView." + kPort, addMode());
        QWidget *view = host->hostedWidget();
        EXPECT_FALSE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view));
        EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 1);
        view->findChild<QLineEdit *>("addressLineEdit")->setText("127.0.0.1");
        apply(*host);
        EXPECT_EQ(m_prompts.requests().size(), 1);
        answer<QSerialTcpAddPort>(1);
        apply(*host);
        apply(*host);
        const auto adds = sent<QSerialTcpAddPort>();
        ASSERT_EQ(adds.size(), 2u);
        EXPECT_FALSE(adds[1].isServer);
        EXPECT_EQ(adds[1].address, "127.0.0.1");
        EXPECT_EQ(adds[1].port, 1);
    }
    {
        std::unique_ptr<QViewHostDialog> host
            = open("VirtualFileSerialPortConfigView." + kPort, addMode());
        QWidget *view = host->hostedWidget();
        EXPECT_FALSE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view));
        // The page takes seconds and sends milliseconds. 32.3 has no exact binary form and its
        // double times 1000 lies just below 32300, so cutting off the fraction would send 32299;
        // the conversion has to round.
        view->findChild<QDoubleSpinBox *>("intervalSpinBox")->setValue(32.3);
        view->findChild<QLineEdit *>("fileNameLineEdit")->setText("/data/pos.dat");
        apply(*host);
        apply(*host);
        // No answer was set for this command, so the fixture finished it with 1 and the first
        // Apply already counts as a successful add.
        const auto adds = sent<QSerialVirtualFileAddPort>();
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(adds[0].interval, 32300);
        EXPECT_EQ(adds[0].fileName, "/data/pos.dat");
    }
    {
        std::unique_ptr<QViewHostDialog> host
            = open("SerialFuelPosTcpClientConfigView." + kPort, addMode());
        QWidget *view = host->hostedWidget();
        // The default port of this page, unlike the 1 of the TCP page.
        EXPECT_EQ(view->findChild<QSpinBox *>("portSpinBox")->value(), 7500);
        apply(*host);
        apply(*host);
        const auto adds = sent<QSerialAddFuelPosClient>();
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(adds[0].config.port, 7500);
    }
    // The list of sent types covers the three blocks above, so one check for each read command is
    // enough at the end.
    EXPECT_FALSE(m_sent.contains("SerialTcpGetConfig"));
    EXPECT_FALSE(m_sent.contains("SerialVirtualFileGetConfig"));
    EXPECT_FALSE(m_sent.contains("SerialGetFuelPosClientConfig"));
}

TEST_F(SerialPagesTest, EditPagesShowWhatTheyReadAndSendItBackUnchanged)
{
    serve(kPort);
    // The values differ from the defaults of a new page, for example 4001 against port 1 and 7600
    // against 7500, so a field that was not filled from the answer would show up in what is sent
    // back.
    answer<QSerialTcpGetConfig>(1, [](QSerialTcpGetConfigRes &r) {
        r.address = "10.1.2.3";
        r.port = 4001;
    });
    answer<QSerialVirtualFileGetConfig>(1, [](QSerialVirtualFileGetConfigRes &r) {
        r.fileName = "/var/pos/a b.dat";
        r.interval = 32300;
    });
    answer<QSerialGetFuelPosClientConfig>(1, [](QSerialGetFuelPosClientConfigRes &r) {
        r.config = {"fuel.local", 7600, "op", "pw"};
    });
    // The TCP client view is left out because it is the same page class; its role changes the
    // labels and the add request, not the edit.
    for (const char *name : {"TcpServerSerialPortConfigView", "VirtualFileSerialPortConfigView",
             "SerialFuelPosTcpClientConfigView"}) {
        std::unique_ptr<QViewHostDialog> host = open(QString::fromLatin1(name) + "." + kPort);
        QWidget *view = host->hostedWidget();
        EXPECT_TRUE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view)) << name;
        apply(*host);
        tolmarc::test::keepScreenshot(host.get(), QString::fromLatin1(name));
    }
    // A size of one also shows that filling the fields from the read sends nothing by itself.
    ASSERT_EQ(sent<QSerialTcpSetConfig>().size(), 1u);
    EXPECT_EQ(sent<QSerialTcpSetConfig>()[0].address, "10.1.2.3");
    EXPECT_EQ(sent<QSerialTcpSetConfig>()[0].port, 4001);
    ASSERT_EQ(sent<QSerialVirtualFileSetConfig>().size(), 1u);
    EXPECT_EQ(sent<QSerialVirtualFileSetConfig>()[0].interval, 32300);
    EXPECT_EQ(sent<QSerialVirtualFileSetConfig>()[0].fileName, "/var/pos/a b.dat");
    ASSERT_EQ(sent<QSerialSetFuelPosClientConfig>().size(), 1u);
    const QSerialFuelPosClientConfig fuel = sent<QSerialSetFuelPosClientConfig>()[0].config;
    EXPECT_EQ(fuel.address, "fuel.local");
    EXPECT_EQ(fuel.port, 7600);
    EXPECT_EQ(fuel.user, "op");
    EXPECT_EQ(fuel.password, "pw");
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(SerialPagesTest, VirtualFilePageChoosesTheDataFile)
{
    serve(kPort);
    std::unique_ptr<QViewHostDialog> host
        = open("VirtualFileSerialPortConfigView." + kPort, addMode());
    QWidget *view = host->hostedWidget();
    auto *name = view->findChild<QLineEdit *>("fileNameLineEdit");
    name->setText("/tmp/old.dat");
    // Queued before the click, because the page asks for the file during the click and takes this
    // text as the reply.
    m_prompts.queueText("/tmp/new.dat");
    view->findChild<QToolButton *>("filePathButton")->click();
    EXPECT_EQ(name->text(), "/tmp/new.dat");
    // A cancelled dialog changes nothing.
    QPromptAnswer cancel;
    cancel.accepted = false;
    m_prompts.queue(cancel);
    // Called by name through the meta-object system, which finds the method only while it stays a
    // slot or is marked invokable.
    QMetaObject::invokeMethod(view, "getFilePath");
    EXPECT_EQ(name->text(), "/tmp/new.dat");
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Data file");
    // The dialog starts in the folder of the file named in the field: "/tmp/old.dat" gives "/tmp",
    // and so does "/tmp/new.dat" the second time.
    EXPECT_EQ(m_prompts.requests().at(0).folder, "/tmp");
    EXPECT_EQ(m_prompts.requests().at(1).folder, "/tmp");
}
