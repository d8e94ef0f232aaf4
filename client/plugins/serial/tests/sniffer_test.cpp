// The sniffer device page on a served port object.

#include "client/plugins/serial/murrinserialconfigdialog.h"
#include "client/plugins/serial/tests/serialfixture.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QLineEdit>

using tolmarc::test::SerialPortFixture;

namespace {

const QString kPath = QStringLiteral("object.serial..rec1");
// A view is opened by its name, a dot and the path of the object it works on.
const QString kView = QStringLiteral("VarnholtSnifferSerialPortConfigView.") + kPath;

class SnifferPageTest : public SerialPortFixture
{
protected:
    // The pointers belong to the view, so a Fields value is usable only while its host dialog
    // lives.
    struct Fields
    {
        QComboBox *sniffer, *baud, *parity;
        QLineEdit *device, *server, *gateway;
    };
    static Fields fields(QWidget *view)
    {
        // The order must follow the declaration in Fields. The members share two types, so swapped
        // entries would still compile and the tests would read the wrong box.
        return {view->findChild<QComboBox *>("snifferComboBox"),
            view->findChild<QComboBox *>("baudRateComboBox"),
            view->findChild<QComboBox *>("parityComboBox"),
            view->findChild<QLineEdit *>("deviceIPLineEdit"),
            view->findChild<QLineEdit *>("serverIPLineEdit"),
            view->findChild<QLineEdit *>("gatewayIPLineEdit")};
    }
};

// The gateway is fixed at all zeros, unlike any server address used here. A page that shows the
// server address as gateway has therefore taken it from the server field and not from the reported
// gateway.
QSerialMurrinSnifferConfig sniffer(
    const char *id, const char *ip, const char *server, qint32 baud, qint32 parity)
{
    return {id, ip, server, "0.0.0.0", baud, parity};
}

} // namespace

TEST_F(SnifferPageTest, AddModeListsTheSniffersAndAddsTheChosenOne)
{
    serve(kPath);
    answer<QSerialMurrinSnifferGetList>(1, [](QSerialMurrinSnifferGetListRes &r) {
        r.sniffers = {sniffer("S-1", "10.0.0.5", "10.0.0.1", 4800, 2),
            sniffer("S-2", "10.0.0.6", "10.0.0.2", 38400, 3)};
    });
    std::unique_ptr<QViewHostDialog> host = open(kView, addMode());
    QWidget *view = host->hostedWidget();
    ASSERT_TRUE(qobject_cast<QMurrinSerialConfigDialog *>(view));
    Fields f = fields(view);
    // isVisibleTo asks whether the button would show if the view did, so the check does not depend
    // on the window being on screen.
    EXPECT_FALSE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view));
    EXPECT_TRUE(f.sniffer->isEnabled());
    EXPECT_FALSE(f.gateway->isEnabled());
    ASSERT_EQ(f.sniffer->count(), 2);
    // The first sniffer is chosen on loading and fills the fields without any user action.
    EXPECT_EQ(f.sniffer->currentText(), "S-1");
    EXPECT_EQ(f.device->text(), "10.0.0.5");
    EXPECT_EQ(f.gateway->text(), "10.0.0.1");
    EXPECT_EQ(f.baud->currentText(), "4800");
    // The tests fix the parity codes: 1 is Even, 2 is Odd and 3 is Ignore.
    EXPECT_EQ(f.parity->currentText(), "Odd");

    // The second sniffer: 38400 is not listed, the box stays empty and the
    // rate goes back as reported.
    f.sniffer->setCurrentText("S-2");
    EXPECT_EQ(f.device->text(), "10.0.0.6");
    EXPECT_EQ(f.server->text(), "10.0.0.2");
    EXPECT_EQ(f.gateway->text(), "10.0.0.2");
    EXPECT_EQ(f.baud->currentIndex(), -1);
    EXPECT_EQ(f.parity->currentText(), "Ignore");
    tolmarc::test::keepScreenshot(host.get(), "serial-sniffer-page");
    // Applied with the rate box still empty. This is the first add checked below, which must carry
    // 38400 and not a default.
    apply(*host);

    // Typing the server address moves the gateway with every key.
    f.server->clear();
    for (QChar c : QStringLiteral("192.168.1.9")) {
        f.server->insert(QString(c));
        EXPECT_EQ(f.gateway->text(), f.server->text());
    }
    // A rate picked from the list replaces the reported 38400 in the second add.
    f.baud->setCurrentText("19200");
    f.parity->setCurrentIndex(1);
    apply(*host);

    const auto adds = sent<QSerialMurrinSnifferAddPort>();
    // Each apply sends its own add, even on the same page.
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].id, "S-2");
    EXPECT_EQ(adds[0].config.id, "S-2");
    EXPECT_EQ(adds[0].config.ip, "10.0.0.6");
    EXPECT_EQ(adds[0].config.baudRate, 38400);
    EXPECT_EQ(adds[0].config.parity, 3);
    EXPECT_EQ(adds[0].config.gatewayIp, "10.0.0.2");
    EXPECT_EQ(adds[1].config.serverIp, "192.168.1.9");
    EXPECT_EQ(adds[1].config.gatewayIp, "192.168.1.9");
    EXPECT_EQ(adds[1].config.baudRate, 19200);
    EXPECT_EQ(adds[1].config.parity, 1);
    // Switching between sniffers uses the list already received and does not ask again.
    EXPECT_EQ(m_sent.count("SerialMurrinSnifferGetList"), 1);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}

TEST_F(SnifferPageTest, AddModeWithoutASnifferSendsNothing)
{
    // A failed list and an empty one: defaults shown, no add with an empty id.
    for (qint32 result : {2, 1}) {
        // Both records are emptied on each pass, otherwise the prompt from the failed list would
        // be counted again for the empty one.
        m_requests.clear();
        m_prompts.clear();
        serve(kPath);
        // No response is filled in, so result 1 gives a successful but empty list.
        answer<QSerialMurrinSnifferGetList>(result);
        std::unique_ptr<QViewHostDialog> host = open(kView, addMode());
        Fields f = fields(host->hostedWidget());
        EXPECT_EQ(f.sniffer->count(), 0);
        EXPECT_EQ(f.baud->currentText(), "9600");
        EXPECT_EQ(f.parity->currentText(), "None");
        // A failed list is reported once, while an empty one is no error and stays silent.
        EXPECT_EQ(m_prompts.requests().size(), result == 1 ? 0 : 1);
        apply(*host);
        EXPECT_TRUE(sent<QSerialMurrinSnifferAddPort>().empty()) << result;
    }
}

TEST_F(SnifferPageTest, EditModeReadsAgainAfterAChange)
{
    serve(kPath);
    answer<QSerialMurrinSnifferGetConfig>(1, [](QSerialMurrinSnifferGetConfigRes &r) {
        r.config = sniffer("S-7", "10.0.0.7", "10.0.0.1", 9600, 0);
    });
    std::unique_ptr<QViewHostDialog> host = open(kView);
    QWidget *view = host->hostedWidget();
    Fields f = fields(view);
    // An existing port is tied to its sniffer, so the choice is locked in edit mode.
    EXPECT_FALSE(f.sniffer->isEnabled());
    EXPECT_TRUE(view->findChild<QWidget *>("terminalButton")->isVisibleTo(view));
    EXPECT_EQ(f.device->text(), "10.0.0.7");

    // A failed change keeps the fields and reads nothing.
    answer<QSerialMurrinSnifferSetConfig>(2);
    f.device->setText("10.0.0.77");
    apply(*host);
    EXPECT_EQ(f.device->text(), "10.0.0.77");
    // The one read is the one made on opening. Reading after a failed change would overwrite what
    // the user typed.
    EXPECT_EQ(m_sent.count("SerialMurrinSnifferGetConfig"), 1);

    // A successful one is followed by what the sniffer now reports.
    answer<QSerialMurrinSnifferSetConfig>(1);
    // The new answer is in place before the apply, because the page reads the settings again right
    // after a successful change.
    answer<QSerialMurrinSnifferGetConfig>(1, [](QSerialMurrinSnifferGetConfigRes &r) {
        r.config = sniffer("S-7", "10.0.0.78", "10.0.0.3", 2400, 1);
    });
    apply(*host);
    EXPECT_EQ(m_sent.count("SerialMurrinSnifferGetConfig"), 2);
    // The box is refilled and not appended to, so reading twice still leaves one entry.
    EXPECT_EQ(f.sniffer->count(), 1);
    EXPECT_EQ(f.sniffer->currentText(), "S-7");
    // The page sent an address ending in 77 and the sniffer reports 78. Showing 78 proves the
    // field holds the answer and not the typed text.
    EXPECT_EQ(f.device->text(), "10.0.0.78");
    EXPECT_EQ(f.gateway->text(), "10.0.0.3");
    EXPECT_EQ(f.baud->currentText(), "2400");
    EXPECT_EQ(f.parity->currentText(), "Even");
    const auto sets = sent<QSerialMurrinSnifferSetConfig>();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].config.id, "S-7");
    EXPECT_EQ(sets[1].config.ip, "10.0.0.77");
    EXPECT_EQ(sets[1].config.baudRate, 9600);
    EXPECT_TRUE(sent<QSerialMurrinSnifferAddPort>().empty());
}
