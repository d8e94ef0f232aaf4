/*
 * Shows a sample of serial data as text, has the recorder parse it with the protocol being edited,
 * and lists the resulting events in a table. Samples from a file, the serial capture or a trimmed
 * selection all go through parseBuffer(), which updates text, table and shared state. setContext()
 * must come before setProtocol(), or nothing is requested from the recorder. Table rows, the text
 * selection and the byte description are tied together by offsets: one character of the text is
 * one byte of the sample. Sample, parsed text and pattern are shared by the views of the process.
 */
#include "client/plugins/pos/posserialbufferview.h"

#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/tabledoubleitem.h"
#include "core/ifapp.h"
#include "messages/pos_messages/posmessages.h"
#include "messages/serial_messages/serialmessages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegExp>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// State that outlives a single view, so a view opened later starts with the last sample and
// pattern.
struct Shared
{
    // The raw bytes on show, which text selections index directly.
    QByteArray sample;
    // The text the recorder returned with the last successful parse. findPattern() searches this,
    // not the text on display.
    QString parseText;
    QString pattern;
};

Shared &shared()
{
    // Created on the first call and kept until the program ends.
    static Shared state;
    return state;
}

bool printable(uchar byte)
{
    // The byte is taken as Latin-1, so 0x20 and 0xe9 count as printable, while 0x0a and 0x80 are
    // control characters and do not.
    return QChar(QLatin1Char(char(byte))).isPrint();
}

// The order must match the header list in the constructor, which is read by column number. A new
// column needs an entry in both places and a case in columnFlag().
enum Column {
    TypeColumn,
    PosColumn,
    TimeColumn,
    TransactionColumn,
    NameColumn,
    CodeColumn,
    QuantityColumn,
    UnitPriceColumn,
    TotalPriceColumn,
    CardColumn,
    TaxColumn,
    DiscountColumn,
    ToPayColumn,
    PaymentColumn,
    PaymentTypeColumn,
    ChangeColumn,
    CashierColumn,
    Value1Column,
    // Value1Column is 17 and stands for four columns, 17 to 20. The data columns are therefore 21
    // to 24 and ColumnCount is 25.
    Data1Column = Value1Column + 4,
    ColumnCount = Data1Column + 4
};

// The flag of each column from TransactionColumn on.
bool columnFlag(const QPosEventType &type, int column)
{
    switch (column) {
    case TransactionColumn:
        return type.isTransaction;
    case NameColumn:
        return type.isName;
    case CodeColumn:
        return type.isCode;
    case QuantityColumn:
        return type.isQuantity;
    case UnitPriceColumn:
        return type.isUnitPrice;
    case TotalPriceColumn:
        return type.isTotalPrice;
    case CardColumn:
        return type.isCardNo;
    case TaxColumn:
        return type.isTax;
    case DiscountColumn:
        return type.isDiscount;
    case ToPayColumn:
        return type.isToPay;
    case PaymentColumn:
        return type.isPayment;
    case PaymentTypeColumn:
        return type.isPaymentType;
    case ChangeColumn:
        return type.isChange;
    case CashierColumn:
        return type.isCashier;
    default:
        // The offset from the first column of the group is the array index: column 19 reads
        // isValue[2] and column 22 reads isData[1].
        if (column >= Value1Column && column < Data1Column)
            return type.isValue[column - Value1Column];
        if (column >= Data1Column && column < ColumnCount)
            return type.isData[column - Data1Column];
        return false;
    }
}

// The display data is the number itself rather than a string, so the cell keeps its integer value.
QTableWidgetItem *numberItem(qint64 number)
{
    auto *item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, number);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Amounts arrive in thousandths. With the defaults 12340 shows as "12.34"; with 'g' and precision
// 6 a quantity of 1500 shows as "1.5", without trailing zeros.
QTableWidgetItem *amountItem(qint64 thousandths, char format = 'f', int precision = 2)
{
    auto *item = new QTableDoubleItem(format == 'g'
            ? QString::number(double(thousandths) / 1000.0, 'g', precision)
            : QString::number(double(thousandths) / 1000.0, 'f', precision));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

QPosSerialBufferView::QPosSerialBufferView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QPosSerialBufferView"));
    resize(598, 605);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("Testing"), this);
    title->setMargin(5);
    layout->addWidget(title);
    auto *imports = new QHBoxLayout;
    auto *importFile = new QPushButton(tr("Import data from file..."), this);
    importFile->setObjectName(QStringLiteral("importData"));
    auto *importSerial = new QPushButton(tr("Import serial data ..."), this);
    importSerial->setObjectName(QStringLiteral("pushButton"));
    imports->addWidget(importFile);
    imports->addWidget(importSerial);
    imports->addStretch();
    layout->addLayout(imports);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_table = new QTableWidget(splitter);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setCornerButtonEnabled(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setColumnCount(ColumnCount);
    const QStringList headers = {tr("Type"), tr("POS"), tr("Time"), tr("Transaction"), tr("Name"),
        tr("Code"), tr("Quantity"), tr("Unit price"), tr("Total price"), tr("Card"), tr("Tax"),
        tr("Discount"), tr("To pay"), tr("Payment"), tr("Payment type"), tr("Change"),
        tr("Cashier"), tr("Value1"), tr("Value2"), tr("Value3"), tr("Value4"), tr("Data1"),
        tr("Data2"), tr("Data3"), tr("Data4")};
    for (int column = 0; column < ColumnCount; ++column) {
        auto *header = new QTableWidgetItem(headers.at(column));
        if (column >= ChangeColumn && column <= Value1Column + 3)
            header->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // setProtocol() later renames the value and data headers through these items without a
        // null check, so they have to exist from here on.
        m_table->setHorizontalHeaderItem(column, header);
    }
    auto *lower = new QWidget(splitter);
    lower->setObjectName(QStringLiteral("layoutWidget"));
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_text = new QPlainTextEdit(lower);
    m_text->setObjectName(QStringLiteral("plainTextEdit"));
    m_text->setReadOnly(true);
    m_text->setFont(QFont(QStringLiteral("Lucida Console")));
    // Without wrapping, a line on screen is a line of the sample.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_info = new QLineEdit(lower);
    m_info->setObjectName(QStringLiteral("infoLabel"));
    m_info->setReadOnly(true);
    {
        // The line shows byte codes and ASCII, which need no text shaping
        // (for Latin text only a matter of fine spacing; scripts that need
        // it are still shaped): laying the line out again is most of a find
        // step otherwise. Only the strategy is set, the rest follows the view.
        QFont strategy;
        strategy.setStyleStrategy(QFont::PreferNoShaping);
        m_info->setFont(strategy);
    }
    auto *patternRow = new QHBoxLayout;
    patternRow->addWidget(new QLabel(tr("Test pattern :"), lower));
    m_pattern = new QLineEdit(lower);
    m_pattern->setObjectName(QStringLiteral("pattern"));
    auto *find = new QPushButton(tr("Find pattern"), lower);
    find->setObjectName(QStringLiteral("findPattern"));
    auto *trim = new QPushButton(tr("Trim buffer"), lower);
    trim->setObjectName(QStringLiteral("pushButton_2"));
    patternRow->addWidget(m_pattern);
    patternRow->addWidget(find);
    patternRow->addWidget(trim);
    lowerLayout->addWidget(m_text);
    lowerLayout->addWidget(m_info);
    lowerLayout->addLayout(patternRow);
    layout->addWidget(splitter);

    setTabOrder(importFile, importSerial);
    setTabOrder(importSerial, m_table);
    setTabOrder(m_table, m_text);
    setTabOrder(m_text, m_info);
    setTabOrder(m_info, m_pattern);
    setTabOrder(m_pattern, find);
    setTabOrder(find, trim);

    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { rowClicked(row); });
    connect(importFile, &QPushButton::clicked, this, &QPosSerialBufferView::importDataFromFile);
    connect(importSerial, &QPushButton::clicked, this, &QPosSerialBufferView::importDataFromSerial);
    connect(
        m_text, &QPlainTextEdit::selectionChanged, this, &QPosSerialBufferView::selectionChanged);
    connect(find, &QPushButton::clicked, this, &QPosSerialBufferView::findPattern);
    connect(trim, &QPushButton::clicked, this, &QPosSerialBufferView::trimBuffer);
    connect(m_pattern, &QLineEdit::textChanged, this, &QPosSerialBufferView::patternChanged);
}

QPosSerialBufferView::~QPosSerialBufferView() = default;

void QPosSerialBufferView::setContext(const QConsoleServices &services, IfObjectProxy *proxy)
{
    m_services = services;
    m_proxy = proxy;
}

QByteArray QPosSerialBufferView::lastSample()
{
    return shared().sample;
}

void QPosSerialBufferView::resetShared()
{
    shared() = Shared();
}

// Callers must have checked that the proxy and the services are set, as both are used here
// unchecked. They read the response only after a true result.
template <class Cmd> bool QPosSerialBufferView::run(Cmd *command, const QString &failure)
{
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, &m_services->appLog(), failure);
}

void QPosSerialBufferView::setProtocol(const QString &document)
{
    m_document = document;
    // Comes first, because the headers below take their texts from the column names it loads. If
    // loading fails, the names held so far are used.
    loadConfig();
    for (int i = 0; i < 4; ++i) {
        m_table->horizontalHeaderItem(Value1Column + i)->setText(m_columns.valueNames[i]);
        m_table->horizontalHeaderItem(Data1Column + i)->setText(m_columns.dataNames[i]);
    }
    // This fires patternChanged(), which just writes the same text back to the shared state.
    m_pattern->setText(shared().pattern);
    // Parses the shared sample again, so the table reflects the new protocol document without
    // another import.
    if (!shared().sample.isEmpty())
        parseBuffer(shared().sample);
}

void QPosSerialBufferView::loadConfig()
{
    if (!m_proxy || !m_services)
        return;
    QIfHolder<QPosGetConfig> command = qIoCreate<QPosGetConfig>(m_services->app().ioManager());
    if (!command || !run(command.get(), tr("Unable to get POS protocol list!")))
        return;
    const QPosConfigResponse &config = command->responseRecord();
    m_eventNames = config.eventNames;
    m_eventTypes = config.events.eventTypes;
    m_columns = config.columns;
}

// Gives exactly one character per byte, so that a text position is also an offset into the sample.
// A line feed is kept to break lines, while other unprintable bytes, carriage return and tab
// included, become dots: the bytes 41 0d 0a 01 give "A.", a line break and ".".
QString QPosSerialBufferView::displayText(const QByteArray &bytes)
{
    // The characters start out uninitialized, which is fine because the loop writes each of them.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes.at(i));
        out[i] = byte == '\n' || printable(byte) ? QChar(QLatin1Char(char(byte))) : QChar('.');
    }
    return text;
}

// Describes the bytes from start up to but not including end, clipped to the array. The byte 0x41
// gives "0x41  A | ", and a carriage return gives its code followed by its escape.
QString QPosSerialBufferView::describe(const QByteArray &bytes, int start, int end)
{
    QString text;
    static const char kHex[] = "0123456789abcdef";
    for (int i = std::max(start, 0); i < end && i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes.at(i));
        text += QLatin1String("0x");
        text += QLatin1Char(kHex[byte >> 4]);
        text += QLatin1Char(kHex[byte & 15]);
        text += QLatin1Char(' ');
        if (printable(byte)) {
            text += QLatin1Char(' ');
            text += QChar(QLatin1Char(char(byte)));
        } else if (byte == '\r') {
            text += QLatin1String("\\r");
        } else if (byte == '\n') {
            text += QLatin1String("\\n");
        } else if (byte == '\t') {
            text += QLatin1String("\\t");
        }
        text += QLatin1String(" | ");
        // Checked after a whole entry, so the text may pass the limit by one entry and the dots,
        // but no entry is cut in half. It bounds the work for a large selection.
        if (text.size() > kDescriptionLimit) {
            text += QLatin1String(" ... ");
            break;
        }
    }
    return text;
}

// Makes the bytes the current sample and has them parsed. Text and sample are set before any
// check, so without a proxy or a document the data can still be viewed and trimmed, with an empty
// table.
void QPosSerialBufferView::parseBuffer(const QByteArray &bytes)
{
    m_table->clearContents();
    m_table->setRowCount(0);
    m_text->setPlainText(displayText(bytes));
    shared().sample = bytes;
    if (!m_proxy || !m_services || m_document.isEmpty() || bytes.isEmpty())
        return;
    QIfHolder<QPosParseBuffer> command = qIoCreate<QPosParseBuffer>(m_services->app().ioManager());
    if (!command)
        return;
    command->requestRecord().document = m_document;
    command->requestRecord().buffer = bytes;
    if (!run(command.get(), tr("Error when parsing buffer !")))
        return;
    QPosParseBufferResponse &response = command->responseRecord();
    // Must be replaced before fillTable(), which takes the visible columns and the cells to fill
    // from these types.
    m_eventTypes = response.config.eventTypes;
    // Moved to avoid copying the whole list. The response belongs to the local command and its
    // events are not read again.
    m_events = std::move(response.events);
    shared().parseText = response.text;
    fillTable();
    // Errors do not discard the result: the events that were recognized are already in the table
    // when the message appears.
    if (!response.errors.isEmpty())
        QPrompt::warning(this, tr("Error"), response.errors);
}

void QPosSerialBufferView::fillTable()
{
    // A column is shown if at least one configured event type uses it, even when no event in this
    // sample does. Type, POS and time are outside the loop and stay visible.
    for (int column = TransactionColumn; column < ColumnCount; ++column) {
        bool shown = false;
        for (const QPosEventType &type : qAsConst(m_eventTypes))
            shown = shown || columnFlag(type, column);
        m_table->setColumnHidden(column, !shown);
    }
    // Painting is suspended while the cells are filled, so the table is not redrawn for each one.
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(m_events.size());
    const QPosEventType none;
    for (int row = 0; row < m_events.size(); ++row) {
        const QPosParsedEvent &parsed = m_events.at(row);
        const QPosEvent &event = parsed.event;
        // Names and types are separate lists that may differ in length, so the event's type is
        // checked against each of them before indexing.
        const bool known = event.type >= 0 && event.type < m_eventNames.size();
        const bool flagged = event.type >= 0 && event.type < m_eventTypes.size();
        const QPosEventType &type = flagged ? m_eventTypes.at(event.type) : none;
        auto *typeItem = new QTableWidgetItem(
            known ? m_eventNames.at(event.type) : tr("UNRECOGNIZED POS EVENT !"));
        // The type cell carries the event's raw type, offset, size and line in four consecutive
        // roles. rowClicked() depends on the offset at UserRole + 1 and the size at UserRole + 2.
        typeItem->setData(Qt::UserRole, event.type);
        typeItem->setData(Qt::UserRole + 1, parsed.pos);
        typeItem->setData(Qt::UserRole + 2, parsed.size);
        typeItem->setData(Qt::UserRole + 3, parsed.line);
        m_table->setItem(row, TypeColumn, typeItem);
        // Terminals count from 0 in the data and from 1 on screen, so id 0 shows as 1. Widening
        // before the addition keeps the highest id from overflowing, and the raw id stays in
        // UserRole.
        QTableWidgetItem *posItem = numberItem(qint64(event.posId) + 1);
        posItem->setData(Qt::UserRole, event.posId);
        m_table->setItem(row, PosColumn, posItem);
        // The time is in milliseconds since the epoch. Zero or less leaves the cell empty instead
        // of showing a date around 1970.
        if (event.time >= 1)
            m_table->setItem(row, TimeColumn,
                new QTableWidgetItem(QDateTime::fromMSecsSinceEpoch(event.time).toString()));
        if (type.isTransaction)
            m_table->setItem(row, TransactionColumn, numberItem(event.transactionId));
        if (type.isName)
            m_table->setItem(row, NameColumn, new QTableWidgetItem(event.name));
        m_table->setItem(row, CodeColumn, new QTableWidgetItem(event.code));
        if (type.isQuantity)
            m_table->setItem(row, QuantityColumn, amountItem(event.quantity, 'g', 6));
        if (type.isUnitPrice)
            m_table->setItem(row, UnitPriceColumn, amountItem(event.unitPrice));
        if (type.isTotalPrice)
            m_table->setItem(row, TotalPriceColumn, amountItem(event.totalPrice));
        if (type.isCardNo)
            m_table->setItem(row, CardColumn, new QTableWidgetItem(event.cardNo));
        if (type.isTax)
            m_table->setItem(row, TaxColumn, numberItem(event.tax));
        if (type.isDiscount)
            m_table->setItem(row, DiscountColumn, amountItem(event.discount));
        if (type.isToPay)
            m_table->setItem(row, ToPayColumn, amountItem(event.toPay));
        if (type.isPayment)
            m_table->setItem(row, PaymentColumn, amountItem(event.payment));
        if (type.isPaymentType)
            m_table->setItem(row, PaymentTypeColumn, new QTableWidgetItem(event.paymentType));
        if (type.isChange)
            m_table->setItem(row, ChangeColumn, amountItem(event.change));
        // Decided by the event's value, unlike the neighbouring cells: a cashier number of 0 or
        // less leaves the cell empty.
        if (event.cashier > 0)
            m_table->setItem(row, CashierColumn, numberItem(event.cashier));
        for (int i = 0; i < 4; ++i) {
            if (type.isValue[i])
                m_table->setItem(row, Value1Column + i, amountItem(event.value[i]));
            if (type.isData[i])
                m_table->setItem(row, Data1Column + i, new QTableWidgetItem(event.data[i]));
        }
    }
    m_table->setUpdatesEnabled(true);
    m_table->resizeColumnsToContents();
}

void QPosSerialBufferView::rowClicked(int row)
{
    const QTableWidgetItem *item = m_table->item(row, TypeColumn);
    if (!item)
        return;
    const int pos = item->data(Qt::UserRole + 1).toInt();
    const int size = item->data(Qt::UserRole + 2).toInt();
    QTextCursor cursor = m_text->textCursor();
    // The first call sets the anchor and the second moves the end, so an event at offset 10 with
    // size 5 selects positions 10 to 15.
    cursor.setPosition(pos);
    cursor.setPosition(pos + size, QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    // Called directly as well, because the text sends no signal when the selection stays the same,
    // and the line may still show the result of a search.
    selectionChanged();
}

void QPosSerialBufferView::selectionChanged()
{
    showSelection(QString());
}

void QPosSerialBufferView::showSelection(const QString &prefix)
{
    const QTextCursor cursor = m_text->textCursor();
    if (!cursor.hasSelection()) {
        m_info->setText(prefix);
        return;
    }
    // The selection's positions are used as byte offsets into the sample, which holds because
    // displayText() maps byte for character.
    m_info->setText(
        prefix + describe(shared().sample, cursor.selectionStart(), cursor.selectionEnd()));
    // Brings the start of a long description into view, where setText() would leave the end
    // showing.
    m_info->setCursorPosition(0);
}

void QPosSerialBufferView::findPattern()
{
    // Each step of a find reuses the compiled expression.
    if (m_expression.pattern() != m_pattern->text() || m_expression.isEmpty())
        m_expression = QRegExp(m_pattern->text(), Qt::CaseSensitive, QRegExp::RegExp);
    QRegExp &expression = m_expression;
    if (!expression.isValid()) {
        QPrompt::critical(this, tr("Error"), expression.errorString());
        return;
    }
    QTextCursor cursor = m_text->textCursor();
    // Starting at the end of the selection makes repeated clicks step from match to match. Without
    // a selection the search starts at the top.
    const int from = cursor.hasSelection() ? cursor.selectionEnd() : 0;
    // Found in the parsed text but selected in the displayed one, so the two must agree in their
    // positions.
    const int at = expression.indexIn(shared().parseText, from);
    QString value;
    {
        // The selection is described once, below, together with the value.
        const QSignalBlocker blocker(m_text);
        if (at < 0) {
            // With the selection gone, the next click searches from the top again, so the search
            // wraps around after the last match.
            cursor.clearSelection();
            m_text->setTextCursor(cursor);
        } else {
            cursor.setPosition(at);
            cursor.setPosition(at + expression.matchedLength(), QTextCursor::KeepAnchor);
            m_text->setTextCursor(cursor);
            // The first capture group is the value an event field would take. The pattern "Total:
            // ([0-9]+)" on "Total: 250" selects the whole match and reports 250.
            value = expression.captureCount() > 0 ? expression.cap(1) : QString();
        }
    }
    showSelection(value.isEmpty() ? QString() : tr("Value found: %1 | ").arg(value));
}

void QPosSerialBufferView::trimBuffer()
{
    const QTextCursor cursor = m_text->textCursor();
    if (!cursor.hasSelection()) {
        QPrompt::critical(this, tr("Error"), tr("No data selected !"));
        return;
    }
    const int start = cursor.selectionStart();
    // mid() makes a separate array, so parseBuffer() can overwrite the sample with it. A selection
    // from 4 to 10 leaves 6 bytes, and the rest comes back only by importing again.
    parseBuffer(shared().sample.mid(start, cursor.selectionEnd() - start));
}

void QPosSerialBufferView::importDataFromFile()
{
    const QString name = QPrompt::getOpenFileName(
        this, tr("Choose file with sample POS data"), QString(), tr("Data files (*.dat)"));
    // An empty name means that no file was chosen, and the current sample stays.
    if (name.isEmpty())
        return;
    QFile file(name);
    // Opened without the Text flag, so line endings are not translated and the parser gets the
    // bytes as they are in the file.
    if (!file.open(QIODevice::ReadOnly)) {
        QPrompt::critical(this, tr("Error"), tr("Can't open the selected file !"));
        return;
    }
    parseBuffer(file.readAll());
}

void QPosSerialBufferView::importDataFromSerial()
{
    if (!m_proxy || !m_services)
        return;
    QIfHolder<QSerialGetCaptureBuffer> command
        = qIoCreate<QSerialGetCaptureBuffer>(m_services->app().ioManager());
    if (!command || !run(command.get(), tr("Unable to get capture buffer!")))
        return;
    const QSerialGetCaptureBufferRes &capture = command->responseRecord();
    // A negative port says that capturing is off. It is tested before the empty buffer, so the
    // user is told the cause and not just that there is no data.
    if (capture.port < 0)
        QPrompt::critical(this, tr("Warning"),
            tr("Serial data capturing is off. Go to serial port configuration to set "
               "capturing."));
    else if (capture.data.isEmpty())
        QPrompt::critical(this, tr("Error"), tr("Serial buffer is empty !"));
    else
        parseBuffer(capture.data);
}

void QPosSerialBufferView::patternChanged(const QString &pattern)
{
    // Stored on every change, so the pattern is there for the next view even if no search was run.
    shared().pattern = pattern;
}

void QPosSerialBufferView::help()
{
    // The help page is looked up relative to the program's own directory, not the working
    // directory, and opens in the program the desktop assigns to it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        QCoreApplication::applicationDirPath() + QStringLiteral("/pos/posregexp.htm")));
}
