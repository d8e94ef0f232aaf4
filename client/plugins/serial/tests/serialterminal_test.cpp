// The serial port terminal on a port object that records what is written to
// it and publishes received bytes from another thread.

#include "client/plugins/serial/serialportterminal.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "messages/serial_messages/serialmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::ServedObject;
using tolmarc::test::waitFor;

namespace {

// The port is served under this path and the terminals open it by the same path.
const QString kPortPath = QStringLiteral("object.SerialTestPort..tolmarc");

// Replaces the file choice with a preset path, so exportData runs without a dialog. An empty path
// stands for a cancelled choice.
class ExportingTerminal : public QSerialPortTerminal
{
public:
    using QSerialPortTerminal::QSerialPortTerminal;
    QString exportFile;

protected:
    QString chooseExportFile() override { return exportFile; }
};

// Plays the device behind the terminal. Writes go through the served object's callback into
// m_written, and received bytes are published by receive(). The callback and the test share
// m_written only under m_mutex.
class SerialTerminalTest : public ::testing::Test
{
protected:
    SerialTerminalTest()
    {
        // Comes first, since receive() later creates its data message from the manager by id.
        registerSerialMessages(m_fixture.app().ioManager());
        // Built in the body, when all members exist, because the callback uses the mutex, the list
        // and the result code.
        m_port = std::make_unique<ServedObject>(
            &m_fixture.app(), kPortPath, [this](IfMsgBase *command) {
                QIfHolder<IfSerialWriteData> write
                    = QIfHolder<IfSerialWriteData>::adopt(qIfCast<IfSerialWriteData>(command));
                // Commands other than a write are neither recorded nor finished here.
                if (!write)
                    return;
                {
                    // The inner block releases the lock before finish(). The mutex is not
                    // recursive, so code run by finish() on this thread could not call written()
                    // while it was held.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_written.append(qCmdRequest<QSerialWriteData>(write.get())->buffer);
                }
                write->finish(m_writeResult);
            });
    }

    // Publishes the bytes as received data from another thread.
    void receive(const QByteArray &bytes)
    {
        QIfHolder<IfMsgBase> created;
        ASSERT_TRUE(m_fixture.app().ioManager()->createById(IfSerialDataMsg::kId, created.slot()));
        QIfHolder<IfMsg> message = created.query<IfMsg>();
        qMsgData<QSerialDataMsg>(message.get())->buffer = bytes;
        // The thread keeps its own holder of the message. The join means publish() has returned
        // before the next call, so two calls cannot overtake each other, but the terminal may
        // still take the bytes later, hence waitFor in the tests.
        std::thread([this, message] { m_port->publish(message.get()); }).join();
    }

    QList<QByteArray> written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    void select(QPlainTextEdit *edit, int start, int end)
    {
        // The first position sets both ends of the cursor and the second moves only the free end,
        // so start to end is selected. Equal positions give an empty selection.
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }

    KivFixture m_fixture;
    PromptRecorder m_prompts;
    std::unique_ptr<ServedObject> m_port;
    std::mutex m_mutex;
    QList<QByteArray> m_written;
    // Result code for every recorded write: 1 is success, and a test sets 2 to make the write
    // fail.
    qint32 m_writeResult = 1;
};

} // namespace

TEST_F(SerialTerminalTest, ShowsReceivedBytesOneCharacterEachAndDecodesSelections)
{
    QSerialPortTerminal terminal(m_fixture.services(), kPortPath, nullptr);
    EXPECT_TRUE(terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->isEnabled());

    QByteArray bytes("AB\r\nC");
    bytes.append(char(0x01));
    bytes.append("\t\xE9xyz0123456789"); // 20 bytes in all
    // The data comes in two messages, cut after the line feed, so the terminal has to append the
    // second to the first.
    receive(bytes.left(4));
    receive(bytes.mid(4));
    ASSERT_TRUE(waitFor([&] { return terminal.receivedBytes() == bytes; }));
    // CR, 0x01 and tab each show as one dot and LF as a line break. Each byte takes exactly one
    // character, so a text position is also a byte offset.
    EXPECT_EQ(terminal.findChild<QPlainTextEdit *>(QStringLiteral("readEdit"))->toPlainText(),
        QStringLiteral("AB.\nC..") + QChar(0xE9) + QStringLiteral("xyz0123456789"));

    // The positions pick bytes by offset: 1 to 4 covers B, CR and LF, which are decoded from the
    // received bytes and not from the dots on screen. The limit lies between 19 and 20 characters.
    const struct
    {
        int start;
        int end;
        QString codes;
    } selections[] = {
        {0, 0, QString()},
        {1, 4, QStringLiteral("42(B) 0d(\\r) 0a(\\n) ")},
        {5, 8, QStringLiteral("01() 09(\\t) e9(") + QChar(0xE9) + QStringLiteral(") ")},
        {0, 19, QString()}, // filled below: all 19 decoded
        {0, 20, QStringLiteral("Selection too long !")},
    };
    for (const auto &s : selections) {
        SCOPED_TRACE(s.end);
        select(terminal.findChild<QPlainTextEdit *>(QStringLiteral("readEdit")), s.start, s.end);
        const QString expected
            = s.end == 19 ? QSerialPortTerminal::decodedText(bytes.left(19)) : s.codes;
        EXPECT_EQ(terminal.findChild<QLabel *>(QStringLiteral("readCodes"))->text(), expected);
    }
    // Each decoded byte ends in one space, as in "42(B) ", and none of these bytes is a space
    // itself, so 19 bytes give 19 spaces.
    EXPECT_EQ(QSerialPortTerminal::decodedText(bytes.left(19)).count(QLatin1Char(' ')), 19);
}

TEST_F(SerialTerminalTest, WritesPercentDecodedBytesAndReportsAFailedWrite)
{
    QSerialPortTerminal terminal(m_fixture.services(), kPortPath, nullptr);
    // %2B is the plus sign and %0D the carriage return, so nine typed characters become five
    // bytes.
    terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))
        ->setText(QStringLiteral("AT%2B1%0D"));
    terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->click();
    // Checked without waiting: the write has reached the port by the time click() returns.
    ASSERT_EQ(written(), (QList<QByteArray> {QByteArray("AT+1\r")}));
    // The typed text stays after a write, so the same command can be sent again.
    EXPECT_EQ(terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))->text(),
        QStringLiteral("AT%2B1%0D"));
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    m_writeResult = 2;
    terminal.writeData();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    // Only the start is compared, so the prompt may add details of the failure.
    EXPECT_TRUE(
        m_prompts.requests().first().text.startsWith(QStringLiteral("Unable to write data!")))
        << qPrintable(m_prompts.requests().first().text);
}

TEST_F(SerialTerminalTest, ExportsTheReceivedBytesUnchanged)
{
    QTemporaryDir folder;
    ExportingTerminal terminal(m_fixture.services(), kPortPath, nullptr);
    QByteArray bytes;
    // Covers all byte values. NUL, CR and LF are the ones that text mode or C string handling
    // would cut or change.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    receive(bytes);
    ASSERT_TRUE(waitFor([&] { return terminal.receivedBytes().size() == bytes.size(); }));

    const QString expected = folder.filePath(QStringLiteral("expected.dat"));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    terminal.exportFile = folder.filePath(QStringLiteral("export.dat"));
    {
        // The old file is longer than the 256 bytes exported, so a leftover tail would make the
        // comparison fail.
        QFile old(terminal.exportFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x')); // truncated by the export
    }
    terminal.exportData();
    // cmp returns 0 only when both files are identical in content and length.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/cmp"), {expected, terminal.exportFile}), 0);

    // A cancelled choice writes nothing.
    terminal.exportFile.clear();
    terminal.exportData();
}

TEST_F(SerialTerminalTest, AnUnknownPortDisablesWritingAndShowsNothing)
{
    QSerialPortTerminal terminal(m_fixture.services(), QStringLiteral("NoSuchPort"), nullptr);
    EXPECT_FALSE(terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->isEnabled());
    terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))->setText(QStringLiteral("x"));
    // Called directly because the button is disabled, so the method itself must refuse. It neither
    // writes nor prompts.
    terminal.writeData();
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}
