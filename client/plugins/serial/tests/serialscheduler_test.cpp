// The serial scheduler items: the percent coding of their data and pattern,
// checked against Python's urllib.parse.quote, and both forms on a served
// scheduler object.

#include "client/plugins/serial/serialportschedulerviews.h"
#include "client/plugins/serial/tests/serialfixture.h"
#include "client/shell/viewmanager.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/schedulerform.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

using tolmarc::test::SerialPortFixture;

namespace {

// The tests serve this path and pass the same one to the form, so the form's requests arrive at
// the served object.
const QString kScheduler = QStringLiteral("object.scheduler..rec1");
// One group holding two ports. A response names its port by object path and the form sends back
// the item's text too, so the path ending in port.1 has to come back with the name COM2.
const QString kPorts
    = QStringLiteral("<item text=\"Serial ports\" object=\"object.serial..rec1\">"
                     "<item text=\"COM1\" object=\"object.serial.port.0..rec1\"/>"
                     "<item text=\"COM2\" object=\"object.serial.port.1..rec1\"/></item>");

// Python's quote of each input with the ASCII bytes of the exclusion set as
// safe characters, one result a line.
QStringList pythonQuoted(const QList<QByteArray> &inputs)
{
    QStringList hex;
    // Hex lets NUL, control and upper bytes travel as command line arguments, where a raw NUL
    // would end the argument. CR LF goes out as 0d0a.
    for (const QByteArray &input : inputs)
        hex.append(QString::fromLatin1(input.toHex()));
    // The safe set is unescaped twice, by C++ and then by Python, so the four backslashes stand
    // for a single one. It ends in a space, which is why "a b" comes back unchanged, and it lacks
    // the percent sign, which therefore becomes %25.
    QStringList arguments {QStringLiteral("-c"),
        QStringLiteral("import sys, urllib.parse\n"
                       "safe = '`!@#$^&*()=+{}[]|\\\\:;,\"\\'<>?/ '\n"
                       "for h in sys.argv[1:]:\n"
                       "    print(urllib.parse.quote(bytes.fromhex(h), safe=safe))\n")};
    arguments += hex;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    // The result is not looked at here. If Python is missing or too slow the output has too few
    // lines, and the size check in the test stops there.
    python.waitForFinished(10000);
    QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    // Each print ends in a newline, so the split leaves an empty last entry. A newline inside an
    // input cannot add a line, because quote turns it into %0A.
    lines.removeLast();
    return lines;
}

class SerialSchedulerTest : public SerialPortFixture
{
protected:
    // Opens the form for action or event item-2 of task-1. The tests look for these two ids in the
    // requests the form sends.
    template <class View> std::unique_ptr<View> open(const char *viewName)
    {
        return tolmarc::test::openSchedulerForm<View>(m_console.shell(),
            QString::fromLatin1(viewName), QStringLiteral("task-1"), QStringLiteral("item-2"),
            kScheduler);
    }
    static QPushButton *ok(QDialog *view) { return tolmarc::test::schedulerFormOk(view); }
};

} // namespace

TEST(SerialPercentCoding, DataAndPatternAsPythonQuotesThem)
{
    // The ASCII part of the exclusion set against the independent coder.
    QList<QByteArray> inputs = {QByteArray("\r\n"), QByteArray("%"), QByteArray("\t"),
        QByteArray("a b"), QByteArray("\\d+"), QByteArray("STX\x02 ETX\x03"),
        QByteArray("~_.-`!@#$^&*()=+{}[]|\\:;,\"'<>?/")};
    QByteArray ascii;
    for (int byte = 0; byte < 0x80; ++byte)
        ascii.append(char(byte));
    // All 128 ASCII values in one input, starting with NUL, so a character missing from the
    // hand-picked inputs is still compared.
    inputs.append(ascii);
    const QStringList expected = pythonQuoted(inputs);
    // Has to be fatal: the loop below indexes expected by the input's position.
    ASSERT_EQ(expected.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(serialpercent::dataText(inputs[i]), expected[i]) << i;
        // The size is passed because the last input begins with NUL and would otherwise end up
        // empty. ASCII is the same in Latin-1 and UTF-8, so one expected text serves both the data
        // and the pattern coder.
        EXPECT_EQ(serialpercent::patternText(
                      QString::fromLatin1(inputs[i].constData(), inputs[i].size())),
            expected[i])
            << i;
    }
    EXPECT_EQ(serialpercent::dataText("\r\n"), "%0D%0A");
    EXPECT_EQ(serialpercent::dataBytes("%0D%0A"), QByteArray("\r\n"));
    EXPECT_EQ(serialpercent::patternValue("50%25"), "50%");

    // Every byte comes back as it went.
    QByteArray all;
    // The counter is an int because a char could not reach 0x100 and the loop would not end.
    for (int byte = 0; byte < 0x100; ++byte)
        all.append(char(byte));
    EXPECT_EQ(serialpercent::dataBytes(serialpercent::dataText(all)), all);

    // The code page's letters stay letters in the data; other upper bytes are
    // escaped.
    EXPECT_EQ(serialpercent::dataText(QByteArray("\xA3\xF3\x64\x9F\xE9")), "Łódź%E9");
    // Four letters give four Windows-1250 bytes, where UTF-8 would give seven. The d is written as
    // \x64 because a plain d after \xF3 would be read as one more hex digit.
    EXPECT_EQ(serialpercent::dataBytes(QString::fromUtf8("Łódź")), QByteArray("\xA3\xF3\x64\x9F"));
    // A pattern's UTF-8 letters show as typed and store unchanged.
    const QString letters = QString::fromUtf8("zażółć \\d+ ó%");
    // Only the percent sign changes. The backslash, the spaces and the Polish letters stay as they
    // are, so the expression remains readable.
    EXPECT_EQ(serialpercent::patternText(letters), QString::fromUtf8("zażółć \\d+ ó%25"));
    EXPECT_EQ(serialpercent::patternValue(serialpercent::patternText(letters)), letters);
}

TEST_F(SerialSchedulerTest, WriteActionShowsAndStoresTheBytes)
{
    serve(kScheduler);
    // The answer is set before the form opens, because the form asks for its settings while
    // opening. The first argument is the result code: 1 is success, and the failure test below
    // uses 2.
    answer<QSerialGetPortWriteAction>(1, [](QSerialGetPortWriteRes &r) {
        r.ports = kPorts;
        r.portObject = QStringLiteral("object.serial.port.1..rec1");
        r.data = QByteArray("OPEN\r\n");
    });
    auto view = open<QSerialPortWriteActionConfigView>("SerialPortWriteSchedulerConfig");
    ASSERT_TRUE(view);
    ASSERT_EQ(sent<QSerialGetPortWriteAction>().size(), 1u);
    EXPECT_EQ(sent<QSerialGetPortWriteAction>()[0].taskId, "task-1");
    EXPECT_EQ(sent<QSerialGetPortWriteAction>()[0].actionId, "item-2");
    auto *data = view->findChild<QPlainTextEdit *>("dataTextEdit");
    EXPECT_EQ(data->toPlainText(), "OPEN%0D%0A");
    tolmarc::test::keepScreenshot(view.get(), "serial-write-action");
    // Mixes both directions of the coding: %0D%0A must become two bytes, %25 a single percent
    // sign, and the plain space must stay.
    data->setPlainText("CLOSE%0D%0A 100%25");
    ok(view.get())->click();
    const auto sets = sent<QSerialSetPortWriteAction>();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].taskId, "task-1");
    EXPECT_EQ(sets[0].actionId, "item-2");
    EXPECT_EQ(sets[0].portObject, "object.serial.port.1..rec1");
    // The response carried only the object path, so this name was looked up in the port list.
    EXPECT_EQ(sets[0].portName, "COM2");
    EXPECT_EQ(sets[0].data, QByteArray("CLOSE\r\n 100%"));
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

TEST_F(SerialSchedulerTest, ReadEventShowsAndStoresThePattern)
{
    serve(kScheduler);
    answer<QSerialGetPortReadEvent>(1, [](QSerialGetPortReadRes &r) {
        r.ports = kPorts;
        r.portObject = QStringLiteral("object.serial.port.0..rec1");
        r.pattern = QString::fromUtf8("TOTAL \\d+ zł 5%");
        r.maxLength = 64;
    });
    auto view = open<QSerialPortReadEventConfigView>("SerialPortReadSchedulerConfig");
    ASSERT_TRUE(view);
    EXPECT_EQ(sent<QSerialGetPortReadEvent>()[0].eventId, "item-2");
    auto *pattern = view->findChild<QLineEdit *>("patternLineEdit");
    EXPECT_EQ(pattern->text(), QString::fromUtf8("TOTAL \\d+ zł 5%25"));
    auto *length = view->findChild<QLineEdit *>("maximumLengthLineEdit");
    EXPECT_EQ(length->text(), "64");
    tolmarc::test::keepScreenshot(view.get(), "serial-read-event");
    ok(view.get())->click();
    // An empty length field is stored as 0, which the second request checks.
    length->clear();
    // Accepting a dialog hides it, so it is shown again before the second click.
    view->show();
    ok(view.get())->click();
    const auto sets = sent<QSerialSetPortReadEvent>();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].pattern, QString::fromUtf8("TOTAL \\d+ zł 5%"));
    EXPECT_EQ(sets[0].maxLength, 64);
    EXPECT_EQ(sets[0].portName, "COM1");
    EXPECT_EQ(sets[1].maxLength, 0);
}

TEST_F(SerialSchedulerTest, FailedReadOrStoreLosesNothing)
{
    serve(kScheduler);
    // Result 2 makes the read fail, so the form has no settings to show.
    answer<QSerialGetPortReadEvent>(2);
    auto view = open<QSerialPortReadEventConfigView>("SerialPortReadSchedulerConfig");
    EXPECT_FALSE(ok(view.get())->isEnabled());
    // A click on a disabled button does nothing in Qt. Nothing may be stored here, as that would
    // replace the real settings with the form's blanks.
    ok(view.get())->click();
    EXPECT_TRUE(sent<QSerialSetPortReadEvent>().empty());

    answer<QSerialGetPortWriteAction>(1, [](QSerialGetPortWriteRes &r) { r.ports = kPorts; });
    // The read succeeds and only the store fails, so the form must stay open with the typed text
    // for another try.
    answer<QSerialSetPortWriteAction>(2);
    auto write = open<QSerialPortWriteActionConfigView>("SerialPortWriteSchedulerConfig");
    write->findChild<QPlainTextEdit *>("dataTextEdit")->setPlainText("typed");
    ok(write.get())->click();
    EXPECT_EQ(sent<QSerialSetPortWriteAction>().size(), 1u);
    EXPECT_TRUE(write->isVisible());
    EXPECT_EQ(write->findChild<QPlainTextEdit *>("dataTextEdit")->toPlainText(), "typed");
    EXPECT_NE(write->result(), QDialog::Accepted);
}
