/*
 * Runs a dialog that shows the bytes arriving from a serial port and sends typed bytes to it. The
 * constructor builds the form, looks up the port's proxy and then subscribes to its messages.
 * onData adds each buffer to the view as readable text and to m_received as raw bytes;
 * selectionChanged and exportData work from m_received, because the view has lost the values of
 * unprintable bytes. writeData goes the other way, turning percent-encoded text into a write
 * command for the same proxy.
 */
#include "client/plugins/serial/serialportterminal.h"

#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/iomanager.h"
#include "messages/serial_messages/serialmessages.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The test in selectionChanged is >=, so 19 characters is the longest selection that gets decoded
// and 20 already gives the message.
constexpr int kMaxDecodedSelection = 20;

// Takes the byte as Latin-1: 0x41 and 0xE9 are printable, 0x07 and 0x85 are control characters and
// are not.
bool isPrintable(char byte)
{
    return QChar::fromLatin1(byte).isPrint();
}

QLabel *marginLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setMargin(5);
    return label;
}

// The row has no parent until the caller's addLayout takes it over. The expanding spacer keeps the
// button at the right edge.
QHBoxLayout *buttonRow(const char *name, QPushButton *button)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QLatin1String(name));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(button);
    return row;
}

} // namespace

QSerialPortTerminal::QSerialPortTerminal(
    const QConsoleServices &services, const QString &portPath, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_portPath(portPath)
    , m_callbacks(&services.taskScheduler())
{
    // 1. The form.
    setObjectName(QStringLiteral("QSerialPortTerminal"));
    resize(831, 514);
    setWindowTitle(tr("Terminal"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(marginLabel("configLabel_3", tr("Data read "), this));
    m_readEdit = new QPlainTextEdit(this);
    m_readEdit->setObjectName(QStringLiteral("readEdit"));
    m_readEdit->setFont(QFont(QStringLiteral("Lucida Console")));
    m_readEdit->setReadOnly(true);
    m_readEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With undo enabled the document would also keep a history of the inserted text, which would
    // grow as data arrives.
    m_readEdit->setUndoRedoEnabled(false);
    layout->addWidget(m_readEdit);
    m_readCodes = new QLabel(this);
    m_readCodes->setObjectName(QStringLiteral("readCodes"));
    layout->addWidget(m_readCodes);
    m_exportButton = new QPushButton(tr("Export data to file ..."), this);
    m_exportButton->setObjectName(QStringLiteral("pushButton"));
    layout->addLayout(buttonRow("horizontalLayout_2", m_exportButton));
    layout->addWidget(marginLabel("configLabel_4", tr("Write data *"), this));
    m_writeEdit = new QLineEdit(this);
    m_writeEdit->setObjectName(QStringLiteral("writeEdit"));
    layout->addWidget(m_writeEdit);
    auto *hint = new QLabel(tr("* Use percent encoding to write special characters or raw data. "
                               "For example %20 is the character with code 0x20."),
        this);
    hint->setObjectName(QStringLiteral("label_2"));
    hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(hint);
    m_writeButton = new QPushButton(tr("Write data to port"), this);
    m_writeButton->setObjectName(QStringLiteral("writeButton"));
    layout->addLayout(buttonRow("horizontalLayout_3", m_writeButton));
    setTabOrder(m_readEdit, m_exportButton);
    setTabOrder(m_exportButton, m_writeEdit);
    setTabOrder(m_writeEdit, m_writeButton);
    connect(m_writeButton, &QPushButton::clicked, this, &QSerialPortTerminal::writeData);
    connect(m_writeEdit, &QLineEdit::returnPressed, this, &QSerialPortTerminal::writeData);
    connect(m_exportButton, &QPushButton::clicked, this, &QSerialPortTerminal::exportData);
    connect(m_readEdit, &QPlainTextEdit::selectionChanged, this,
        &QSerialPortTerminal::selectionChanged);

    // 2. The port.
    IfObjectManager *objects = m_services.app().objectManager();
    if (objects)
        m_port = objects->object<IfObjectProxy>(m_portPath);
    if (!m_port) {
        // The dialog still opens without a port, but it receives nothing. Return in the write
        // field stays connected to writeData, which is why that method tests m_port again.
        m_writeButton->setEnabled(false);
        return;
    }
    // 3. Its messages, on the GUI thread.
    m_callbacks.connect(m_port->messageNotify(), this, &QSerialPortTerminal::onData);
}

QSerialPortTerminal::~QSerialPortTerminal()
{
    // Drops the subscription while the widgets and m_received still exist, as onData uses both.
    m_callbacks.clear();
}

// Gives exactly one character for each byte, so the text is as long as the data. "OK" followed by
// 0D 0A becomes "OK." and a line break: the carriage return turns into a dot and the line feed is
// kept. A change that drops or expands bytes would upset selectionChanged, which uses text
// positions as byte offsets.
QString QSerialPortTerminal::readableText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        if (byte == '\n')
            text += QLatin1Char('\n');
        else if (isPrintable(byte))
            text += QChar::fromLatin1(byte);
        else
            text += QLatin1Char('.');
    }
    return text;
}

// Writes each byte as two hex digits, then the character in brackets, then a space. The bytes 41
// 0D 07 give "41(A) 0d(\r) 07() ", with empty brackets for a byte that has neither a short name
// here nor a printable form.
QString QSerialPortTerminal::decodedText(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        // The cast to uchar matters where char is signed: without it a byte such as 0xE9 would be
        // passed on as a negative number.
        text += QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
        switch (byte) {
        case '\r':
            text += QStringLiteral("(\\r)");
            break;
        case '\n':
            text += QStringLiteral("(\\n)");
            break;
        case '\t':
            text += QStringLiteral("(\\t)");
            break;
        default:
            text += isPrintable(byte) ? QStringLiteral("(%1)").arg(QChar::fromLatin1(byte))
                                      : QStringLiteral("()");
            break;
        }
        text += QLatin1Char(' ');
    }
    return text;
}

void QSerialPortTerminal::onData(IfUnknownObject *object, int)
{
    // The cast gives null for a message of another kind, which is then ignored.
    const auto message = QIfHolder<IfSerialDataMsg>::adopt(qIfCast<IfSerialDataMsg>(object));
    if (!message)
        return;
    const QSerialData *data = qMsgData<QSerialDataMsg>(message.get());
    if (!data)
        return;
    m_readEdit->textCursor().insertText(readableText(data->buffer));
    // Keeps the bytes unchanged for as long as the dialog lives, since the dots in the view cannot
    // be turned back into values.
    m_received += data->buffer;
}

void QSerialPortTerminal::selectionChanged()
{
    const QTextCursor cursor = m_readEdit->textCursor();
    if (!cursor.hasSelection()) {
        m_readCodes->clear();
        return;
    }
    // Text positions serve directly as byte offsets: a selection from 3 to 7 decodes the four
    // bytes 3 to 6 of m_received.
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // The length is tested before decoding, so a large selection costs nothing and the label stays
    // short.
    if (end - start >= kMaxDecodedSelection) {
        m_readCodes->setText(tr("Selection too long !"));
        return;
    }
    m_readCodes->setText(decodedText(m_received.mid(start, end - start)));
}

void QSerialPortTerminal::writeData()
{
    if (!m_port)
        return;
    IfIoManager *types = m_services.app().ioManager();
    QIfHolder<IfMsgBase> created;
    if (!types || !types->createById(IfSerialWriteData::kId, created.slot()) || !created)
        return;
    QIfHolder<IfCmd> command = created.query<IfCmd>();
    QSerialWriteDataReq *request = qCmdRequest<QSerialWriteData>(command.get());
    if (!request)
        return;
    // The text goes through the system's 8-bit encoding first, then the escapes become raw bytes:
    // "AT%0D" sends 41 54 0D. No line ending is added, so one that the device expects has to be
    // typed as an escape. Characters outside ASCII depend on the system's encoding here, unlike in
    // the scheduler's write action, which prefers a fixed code page.
    request->buffer = QByteArray::fromPercentEncoding(m_writeEdit->text().toLocal8Bit(), '%');
    // The request has to be filled before this call hands the command to the port; runCommand then
    // waits for the result and shows the message on failure.
    m_port->request(command.get());
    QCmdDialog::runCommand(command.get(), this, &m_services.appLog(), tr("Unable to write data!"));
}

QString QSerialPortTerminal::chooseExportFile()
{
    return QPrompt::getSaveFileName(this, tr("Data files"), QString(), tr("Data files (*.dat)"));
}

void QSerialPortTerminal::exportData()
{
    const QString name = chooseExportFile();
    // An empty name means that no file was chosen, and nothing is written.
    if (name.isEmpty())
        return;
    QFile file(name);
    // Truncate discards the content of an existing file, so an export replaces it and does not
    // append.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Writes the raw bytes and not the text of the view. m_received is read after the name was
    // chosen, so data added to it in the meantime is included.
    file.write(m_received);
}
