/*
 * Implements two scheduler item forms, one that writes bytes to a port and one that matches data
 * read from a port, together with the percent encoding they use. Each constructor builds the rows
 * and hands its store method to the button box. loadItem runs a get command and fills the fields
 * from the response; the store method runs a set command with the values of the fields. The
 * serialpercent functions come in pairs, one to show a value and one to turn the text back:
 * dataText with dataBytes, patternText with patternValue.
 */
#include "client/plugins/serial/serialportschedulerviews.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/xmlcombobox.h"
#include "framework/cmd.h"
#include "messages/serial_messages/serialmessages.h"

#include <QDialogButtonBox>
#include <QDomDocument>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QVBoxLayout>

namespace {

// The bytes that stay unescaped besides letters, digits, "-", ".", "_", "~".
const char kAsciiKept[] = "`!@#$^&*()=+{}[]|\\:;,\"'<>?/ ";
// These are bytes and not characters, since the escaping runs on the raw data before it becomes
// text. A byte of 0x80 or above that is not listed here shows as an escape in the write action.
const unsigned char kCodePageLetters[] = {0xD3, 0xF3, 0xA5, 0xB9, 0xCA, 0xEA, 0x8C, 0x9C, 0xC6,
    0xE6, 0xA3, 0xB3, 0xD1, 0xF1, 0xAF, 0xBF, 0x8F, 0x9F};

QByteArray dataExclusions()
{
    // "%" is not in the set, so a literal percent sign is escaped as %25 and cannot be taken for
    // the start of an escape when the text is read back.
    QByteArray set(kAsciiKept);
    for (unsigned char byte : kCodePageLetters)
        set.append(char(byte));
    return set;
}

QByteArray patternExclusions()
{
    QByteArray set(kAsciiKept);
    // The counter is an int because an unsigned char can never exceed 0xFF and the loop would not
    // end. The bytes of a multi-byte UTF-8 sequence all lie in this range, so no letter is broken
    // up by an escape.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        set.append(char(byte));
    return set;
}

// Gives null when Qt has no such codec; dataText and dataBytes then both fall back to Latin-1, so
// the two directions still match. Qt owns the codec, so callers must not delete it.
QTextCodec *dataCodePage()
{
    return QTextCodec::codecForName("Windows-1250");
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The list is filled before the selection is made, since the selection names one of its entries.
void showPorts(QXmlComboBox *box, const QString &ports, const QString &selected)
{
    QDomDocument document;
    document.setContent(ports);
    box->setContent(document.documentElement(), true);
    box->setSelectedObject(selected);
}

} // namespace

namespace serialpercent {

// Escapes first and decodes second, so the codec sees just the kept bytes and ASCII escapes. The
// bytes 41 0D 25 80 become "A%0D%25%80". Line breaks in the data are escaped too and do not break
// the shown text.
QString dataText(const QByteArray &data)
{
    const QByteArray escaped = data.toPercentEncoding(dataExclusions(), QByteArray(), '%');
    QTextCodec *codec = dataCodePage();
    return codec ? codec->toUnicode(escaped) : QString::fromLatin1(escaped);
}

// Takes the steps of dataText in reverse: text to code page bytes, then escapes to raw bytes.
// "A%0D" gives the bytes 41 0D. A line break typed with Enter becomes the byte 0A, which shows as
// %0A when the item is loaded again.
QByteArray dataBytes(const QString &text)
{
    QTextCodec *codec = dataCodePage();
    return QByteArray::fromPercentEncoding(codec ? codec->fromUnicode(text) : text.toLatin1(), '%');
}

// The pattern \d+% shows as \d+%25 and a tab shows as %09, so control characters can be seen and
// edited in the single-line field.
QString patternText(const QString &pattern)
{
    return QString::fromUtf8(
        pattern.toUtf8().toPercentEncoding(patternExclusions(), QByteArray(), '%'));
}

// Escapes stand for UTF-8 bytes, not for characters: %C5%BC is one letter.
QString patternValue(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8(), '%'));
}

} // namespace serialpercent

QSerialPortWriteActionConfigView::QSerialPortWriteActionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form = buildFormLayout("QSerialPortWriteActionConfigView",
        tr("Write data to serial port"), QSize(358, 249), false);
    m_ports = new QXmlComboBox(this, &services.icons());
    m_ports->setObjectName(QStringLiteral("portsComboBox"));
    form->addRow(label(this, "serialPortsLabel", tr("Serial port:")), m_ports);
    m_data = new QPlainTextEdit(this);
    m_data->setObjectName(QStringLiteral("dataTextEdit"));
    form->addRow(label(this, "dataLabel", tr("Data:")), m_data);
    QLabel *note = label(this, "label_2",
        tr("* Use percent encoding to write special characters or raw data. For example %20 is "
           "the character with code 0x20."));
    note->setWordWrap(true);
    form->addRow(note);
    addButtonBox(&QSerialPortWriteActionConfigView::storeAction);
}

QSerialPortWriteActionConfigView::~QSerialPortWriteActionConfigView() = default;

void QSerialPortWriteActionConfigView::loadItem()
{
    QIfHolder<QSerialGetPortWriteAction> command = actionCommand<QSerialGetPortWriteAction>();
    // The null test must come before runGet, which is given the raw pointer. On failure the method
    // leaves before it touches a field.
    if (!command || !runGet(command.get(), tr("Unable to get configuration!")))
        return;
    const QSerialGetPortWriteRes &response = command->responseRecord();
    showPorts(m_ports, response.ports, response.portObject);
    m_data->setPlainText(serialpercent::dataText(response.data));
}

void QSerialPortWriteActionConfigView::storeAction()
{
    QIfHolder<QSerialSetPortWriteAction> command = actionCommand<QSerialSetPortWriteAction>();
    if (!command)
        return;
    // This refers to the command's own record, so it has to be filled before runSet sends the
    // command.
    QSerialSetPortWriteReq &request = command->requestRecord();
    request.portObject = m_ports->selectedObject();
    request.portName = m_ports->currentText();
    request.data = serialpercent::dataBytes(m_data->toPlainText());
    runSet(command.get(), tr("Unable to setConfiguration!"));
}

QSerialPortReadEventConfigView::QSerialPortReadEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form = buildFormLayout(
        "QSerialPortReadEventConfigView", tr("Read data from serial port"), QSize(340, 138), false);
    m_ports = new QXmlComboBox(this, &services.icons());
    m_ports->setObjectName(QStringLiteral("portsComboBox"));
    form->addRow(label(this, "portLabel", tr("Port:")), m_ports);
    m_pattern = new QLineEdit(this);
    m_pattern->setObjectName(QStringLiteral("patternLineEdit"));
    form->addRow(label(this, "patternLabel", tr("Pattern (regexp):")), m_pattern);
    m_maximumLength = new QLineEdit(this);
    m_maximumLength->setObjectName(QStringLiteral("maximumLengthLineEdit"));
    // No bounds are given, so the validator accepts the whole int range, negative numbers
    // included.
    m_maximumLength->setValidator(new QIntValidator(m_maximumLength));
    form->addRow(label(this, "maximumLengthLabel", tr("Maximum length:")), m_maximumLength);
    addButtonBox(&QSerialPortReadEventConfigView::storeEvent);
}

QSerialPortReadEventConfigView::~QSerialPortReadEventConfigView() = default;

void QSerialPortReadEventConfigView::loadItem()
{
    QIfHolder<QSerialGetPortReadEvent> command = eventCommand<QSerialGetPortReadEvent>();
    if (!command || !runGet(command.get(), tr("Unable to get configuration!")))
        return;
    const QSerialGetPortReadRes &response = command->responseRecord();
    showPorts(m_ports, response.ports, response.portObject);
    m_pattern->setText(serialpercent::patternText(response.pattern));
    m_maximumLength->setText(QString::number(response.maxLength));
}

void QSerialPortReadEventConfigView::storeEvent()
{
    QIfHolder<QSerialSetPortReadEvent> command = eventCommand<QSerialSetPortReadEvent>();
    if (!command)
        return;
    QSerialSetPortReadReq &request = command->requestRecord();
    request.portObject = m_ports->selectedObject();
    request.portName = m_ports->currentText();
    request.pattern = serialpercent::patternValue(m_pattern->text());
    // toInt gives 0 for text that is not a number, so an empty field is stored as 0.
    request.maxLength = m_maximumLength->text().toInt();
    runSet(command.get(), tr("Unable to setConfiguration!"));
}
