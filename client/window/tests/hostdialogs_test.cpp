// The view host dialog with a view that asks for an Apply button, and the
// serial port terminal on a port object that records what is written to it
// and publishes received bytes from another thread.

#include "client/shell/shellfactories.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/viewhostdialog.h"
#include "client/window/kiv.h"
#include "client/window/serialportterminal.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "messages/serial_messages/serialmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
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

// A view that asks its host for an Apply button when the context says so.
class ApplyingView : public QViewWidget
{
public:
    ApplyingView(KivInterface *shell, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : QViewWidget(shell, name, local, global, context, parent)
    {
        seenContext = context;
        // The request goes through a property on the parent during construction, so the host can
        // read it only after the view is made. Without a parent there is nobody to ask.
        if (parent && context.value(QStringLiteral("wantsApply")).toBool())
            parent->setProperty("applyButton", true);
    }
    // Static because the dialog creates the view and the test never holds it. Each new view
    // overwrites the value, so it shows the context of the latest one.
    static inline QHash<QString, QVariant> seenContext;
};

QDialogButtonBox::StandardButtons buttonsOf(const QViewHostDialog &dialog)
{
    return dialog.buttonBox()->standardButtons();
}

} // namespace

// Each row builds a new dialog, compares its whole set of buttons and clicks one of them, while
// spies count the three signals. Apply and Close appear only when the view asks for them and the
// caller allows it; otherwise the dialog has OK and Cancel.
TEST(ViewHostDialog, ButtonsFollowTheViewAndTheCallerAndEachButtonAppliesClosesOrStays)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    ASSERT_TRUE(shell.viewManager()->registerView(QStringLiteral("ApplyingView"), QString(),
        QString(), QString(), new QViewFactory<ApplyingView>(&shell, 0)));

    using B = QDialogButtonBox;
    const struct
    {
        const char *name;
        const char *view;
        bool wantsApply;
        bool allowApply;
        B::StandardButtons buttons;
        B::StandardButton pressed;
        // OK applies once and then accepts, and Apply applies and leaves the dialog open. Close
        // accepts without applying, whereas Cancel rejects.
        int applies;
        int accepted; // 1 accepted, 0 rejected, -1 still open
    } cases[] = {
        {"apply view, allowed, OK", "ApplyingView", true, true, B::Apply | B::Close | B::Ok, B::Ok,
            1, 1},
        {"apply view, allowed, Apply", "ApplyingView", true, true, B::Apply | B::Close | B::Ok,
            B::Apply, 1, -1},
        {"apply view, allowed, Close", "ApplyingView", true, true, B::Apply | B::Close | B::Ok,
            B::Close, 0, 1},
        {"apply view, not allowed, OK", "ApplyingView", true, false, B::Ok | B::Cancel, B::Ok, 1,
            1},
        {"apply view, not allowed, Cancel", "ApplyingView", true, false, B::Ok | B::Cancel,
            B::Cancel, 0, 0},
        {"plain view, allowed, OK", "ApplyingView", false, true, B::Ok | B::Cancel, B::Ok, 1, 1},
        {"unknown view, Cancel", "NoSuchView", false, true, B::Ok | B::Cancel, B::Cancel, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The caller passes a window name that collides with the dialog's own, for the check of
        // precedence after the loop.
        QHash<QString, QVariant> context {{QStringLiteral("wantsApply"), c.wantsApply},
            {QStringLiteral("window"), QStringLiteral("window7")}};
        QViewHostDialog dialog(
            QLatin1String(c.view), QStringLiteral("Ports"), &shell, nullptr, context, c.allowApply);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ports"));
        EXPECT_EQ(buttonsOf(dialog), c.buttons);
        QSignalSpy applies(&dialog, &QViewHostDialog::apply);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.buttonBox()->button(c.pressed)->click();
        EXPECT_EQ(applies.count(), c.applies);
        // For -1 both comparisons expect 0, so a dialog that stays open must send neither signal.
        EXPECT_EQ(accepted.count(), c.accepted == 1 ? 1 : 0);
        EXPECT_EQ(rejected.count(), c.accepted == 0 ? 1 : 0);
    }

    // The view saw the dialog's own context over the caller's values.
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("window")).toString(),
        QStringLiteral("window1"));
    // These values come from the last ApplyingView made, the plain view row, because the unknown
    // view in the final row creates none.
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("winnum")).toInt(), 0);
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("archmode")).toInt(), 0);
    EXPECT_EQ(ApplyingView::seenContext.value(QStringLiteral("archnum")).toInt(), 0);
    // Keys that the dialog does not set itself survive from the caller. The value was false in
    // that row, so the check asks for the key and not for the value.
    EXPECT_TRUE(ApplyingView::seenContext.contains(QStringLiteral("wantsApply")));

    QViewHostDialog unknown(QStringLiteral("NoSuchView"), QString(), &shell, nullptr, {}, true);
    // With an unknown view the dialog hosts a label in its place; the cast gives null for any
    // other kind of widget.
    auto *label = qobject_cast<QLabel *>(unknown.hostedWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
        QStringLiteral(
            "Error displaying view ! This view is not supported in this application version."));
}

namespace {

const QString kPortPath = QStringLiteral("object.SerialTestPort..tolmarc");

// Replaces the choice of the export file with a preset name, so that no file dialog opens during a
// test.
class ExportingTerminal : public QSerialPortTerminal
{
public:
    using QSerialPortTerminal::QSerialPortTerminal;
    QString exportFile;

protected:
    QString chooseExportFile() override { return exportFile; }
};

// Serves a port on the fixture's app and plays both ends of it. Writes from a terminal land in
// m_written, and receive() sends bytes the other way. The mutex guards the list of writes, which
// the port's handler fills and the tests read through written().
class SerialTerminalTest : public ::testing::Test
{
protected:
    SerialTerminalTest()
    {
        // The serial message types must be known to the manager before receive() can create one by
        // its id.
        registerSerialMessages(m_fixture.app().ioManager());
        m_port = std::make_unique<ServedObject>(
            &m_fixture.app(), kPortPath, [this](IfMsgBase *command) {
                QIfHolder<IfSerialWriteData> write
                    = QIfHolder<IfSerialWriteData>::adopt(qIfCast<IfSerialWriteData>(command));
                // A command of another kind gives an empty holder and is left alone.
                if (!write)
                    return;
                {
                    // The lock ends before finish() is called, so whatever finishing sets off may
                    // call written() without waiting on the same mutex.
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
        // The holder is copied into the thread, which keeps the message alive there. Because of
        // the join, publishing is over when this returns and two calls stay in order, but the
        // terminal may still have to take the bytes in, hence the waitFor in the tests.
        std::thread([this, message] { m_port->publish(message.get()); }).join();
    }

    QList<QByteArray> written()
    {
        // The copy is made under the lock, so the caller can compare it freely.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    void select(QPlainTextEdit *edit, int start, int end)
    {
        QTextCursor cursor = edit->textCursor();
        // The first call sets the anchor and the second moves only the caret, so the range runs
        // from start up to but not including end. Equal values select nothing.
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // textCursor() returned a copy, so the selection takes effect only here.
        edit->setTextCursor(cursor);
    }

    KivFixture m_fixture;
    PromptRecorder m_prompts;
    // Declared after the fixture, so the port is gone before the app it was made on.
    std::unique_ptr<ServedObject> m_port;
    std::mutex m_mutex;
    QList<QByteArray> m_written;
    // The result given to each write: 1 passes as success, and 2 makes the terminal report a
    // failure.
    qint32 m_writeResult = 1;
};

} // namespace

TEST_F(SerialTerminalTest, ShowsReceivedBytesOneCharacterEachAndDecodesSelections)
{
    QSerialPortTerminal terminal(&m_fixture.shell(), kPortPath, nullptr);
    EXPECT_TRUE(terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->isEnabled());

    QByteArray bytes("AB\r\nC");
    bytes.append(char(0x01));
    bytes.append("\t\xE9xyz0123456789"); // 20 bytes in all
    // The first part ends right after the line feed and the rest follows as a second message,
    // which shows that the terminal appends and does not replace.
    receive(bytes.left(4));
    receive(bytes.mid(4));
    // The bytes come from another thread, so the text may be compared only once they have all
    // arrived.
    ASSERT_TRUE(waitFor([&] { return terminal.receivedBytes() == bytes; }));
    EXPECT_EQ(terminal.findChild<QPlainTextEdit *>(QStringLiteral("readEdit"))->toPlainText(),
        QStringLiteral("AB.\nC..") + QChar(0xE9) + QStringLiteral("xyz0123456789"));

    // Each byte takes one character in the view, with \r shown as a dot and \n as a line break, so
    // positions in the text are also offsets into the bytes. Selecting 1 to 4 covers B, \r and \n
    // and gives 42, 0d and 0a. 19 bytes are still decoded, 20 are refused.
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
        // The long row is compared with the decoding function itself, which shows that all 19
        // bytes reach the label.
        const QString expected
            = s.end == 19 ? QSerialPortTerminal::decodedText(bytes.left(19)) : s.codes;
        EXPECT_EQ(terminal.findChild<QLabel *>(QStringLiteral("readCodes"))->text(), expected);
    }
    // Each code ends in one space and none of these bytes is a space, so 19 spaces mean 19 decoded
    // bytes.
    EXPECT_EQ(QSerialPortTerminal::decodedText(bytes.left(19)).count(QLatin1Char(' ')), 19);
}

TEST_F(SerialTerminalTest, WritesPercentDecodedBytesAndReportsAFailedWrite)
{
    QSerialPortTerminal terminal(&m_fixture.shell(), kPortPath, nullptr);
    // %2B stands for a plus sign and %0D for a carriage return, so nine typed characters become
    // the five bytes AT+1\r.
    terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))
        ->setText(QStringLiteral("AT%2B1%0D"));
    terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->click();
    // Checked without waiting: the port must have the bytes by the time the click returns.
    ASSERT_EQ(written(), (QList<QByteArray> {QByteArray("AT+1\r")}));
    // The typed text stays in the field after a write, still in its encoded form; the second write
    // below uses it again.
    EXPECT_EQ(terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))->text(),
        QStringLiteral("AT%2B1%0D"));
    EXPECT_TRUE(m_prompts.requests().isEmpty());

    // From here on the port answers with a failure, and the next write must raise exactly one
    // prompt.
    m_writeResult = 2;
    terminal.writeData();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(
        m_prompts.requests().first().text.startsWith(QStringLiteral("Unable to write data!")))
        << qPrintable(m_prompts.requests().first().text);
}

TEST_F(SerialTerminalTest, ExportsTheReceivedBytesUnchanged)
{
    QTemporaryDir folder;
    ExportingTerminal terminal(&m_fixture.shell(), kPortPath, nullptr);
    QByteArray bytes;
    // Covers each byte value once, including zero, \r and \n, so any text conversion on the way to
    // the file would show.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    receive(bytes);
    // Waiting for the size is enough here, since cmp compares the content afterwards.
    ASSERT_TRUE(waitFor([&] { return terminal.receivedBytes().size() == bytes.size(); }));

    const QString expected = folder.filePath(QStringLiteral("expected.dat"));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    terminal.exportFile = folder.filePath(QStringLiteral("export.dat"));
    {
        // The inner block closes the old file before the export opens the same path.
        QFile old(terminal.exportFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the 256 bytes to be exported: without truncation 744 old bytes would remain
        // at the end and cmp would report a difference.
        old.write(QByteArray(1000, 'x')); // truncated by the export
    }
    terminal.exportData();
    // cmp ends with 0 only for identical files, and a program that cannot be started gives a
    // negative value, so neither case passes by mistake.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/cmp"), {expected, terminal.exportFile}), 0);

    // A cancelled choice writes nothing.
    terminal.exportFile.clear();
    terminal.exportData();
}

// The terminal must still open when its port cannot be found, but offer no way to write.
TEST_F(SerialTerminalTest, AnUnknownPortDisablesWritingAndShowsNothing)
{
    QSerialPortTerminal terminal(&m_fixture.shell(), QStringLiteral("NoSuchPort"), nullptr);
    EXPECT_FALSE(terminal.findChild<QPushButton *>(QStringLiteral("writeButton"))->isEnabled());
    terminal.findChild<QLineEdit *>(QStringLiteral("writeEdit"))->setText(QStringLiteral("x"));
    // Called directly because a disabled button ignores clicks. The field has text, so an empty
    // input is not the reason that nothing is written, and the missing port raises no prompt
    // either.
    terminal.writeData();
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(m_prompts.requests().isEmpty());
}
