/*
 * Editor for the POS protocols of a recorder: choosing a name fetches its XML into m_document, and
 * the controls show the general settings and the patterns of one event type at a time. An edit is
 * written to m_document at once and sets m_modified; saving, testing and exporting then use the
 * text of the whole document. typeSelected() fills the controls with m_tracking off, so that its
 * own changes are not taken for edits. Pending edits belong to m_currentName, therefore
 * offerToSave() has to run before the document or that name is replaced. Recorder requests go
 * through run() and need m_proxy.
 */
#include "client/plugins/pos/posprotocolview.h"

#include "client/plugins/pos/posnamedialogs.h"
#include "client/plugins/pos/posserialbufferview.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "messages/pos_messages/posmessages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextCodec>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Doc = QPosProtocolDocument;

// Describes the widgets of one pattern row; buildForm() turns each entry into a label, an editor
// and, where asked for, a format combo.
struct Row
{
    // Object name of the label, not its visible text.
    const char *label;
    // Visible text. The value and data rows carry untranslated placeholders, which
    // updateCustomRows() replaces with the configured column names.
    const char *text;
    // The tag to use in the OSD text, shown as the label's tooltip; empty where the row offers
    // none.
    const char *tag;
    const char *edit;
    // Object name of the number format combo, or null for a field without one; m_formats must then
    // be tested before use.
    const char *format;
};

// The pattern grid, one row per field in the order of the document's fields.
const Row kRows[] = {
    {"label_3", QT_TRANSLATE_NOOP("QPosProtocolView", "Event pattern"), "", "eventPatternEdit",
        nullptr},
    {"nameLabel_2", QT_TRANSLATE_NOOP("QPosProtocolView", "Transaction"), "", "transactionEdit",
        nullptr},
    {"nameLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Name"), "%name", "nameEdit", nullptr},
    {"label_4", QT_TRANSLATE_NOOP("QPosProtocolView", "Code"), "%code", "codeEdit", nullptr},
    {"quantityLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Quantity"), "%quantity",
        "quantityEdit", "quantityFormat"},
    {"label_5", QT_TRANSLATE_NOOP("QPosProtocolView", "Unit price"), "", "unitPriceEdit",
        "unitPriceFormat"},
    {"totalPriceLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Total price"), "%totalPrice",
        "totalPriceEdit", "totalPriceFormat"},
    {"toPayLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "To pay"), "%toPay", "toPayEdit",
        "toPayFormat"},
    {"discountLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Discount"), "%discount",
        "discountEdit", "discountFormat"},
    {"paymentTypeLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Payment type"), "%paymentType",
        "paymentTypeEdit", nullptr},
    {"paymentLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Payment"), "%payment", "paymentEdit",
        "paymentFormat"},
    {"changeLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Change"), "%change", "changeEdit",
        "changeFormat"},
    {"taxLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Tax"), "%tax", "taxEdit", "taxFormat"},
    {"cardNumberLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Card number"), "%cardNo",
        "cardNumberEdit", nullptr},
    {"cashierLabel", QT_TRANSLATE_NOOP("QPosProtocolView", "Cashier"), "%cashier", "cashierEdit",
        nullptr},
    {"value1Label", "value1", "%value1", "value1Edit", "value1Format"},
    {"value2Label", "value2", "%value2", "value2Edit", "value2Format"},
    {"value3Label", "value3", "%value3", "value3Edit", "value3Format"},
    {"value4Label", "value4", "%value4", "value4Edit", "value4Format"},
    {"data1Label", "data1", "%data1", "data1Edit", nullptr},
    {"data2Label", "data2", "%data2", "data2Edit", nullptr},
    {"data3Label", "data3", "%data3", "data3Edit", nullptr},
    {"data4Label", "data4", "%data4", "data4Edit", nullptr},
};
// TextOsd follows the last pattern field and has a line edit of its own, so its enum value, 23, is
// also the number of rows. This checks the count only; the order has to be kept by hand.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == Doc::TextOsd, "one row per pattern field");

// Sets a flag for the scope and gives back its old value afterwards.
class FlagScope
{
public:
    // The old value is taken in the initializer list, before the body overwrites the flag.
    FlagScope(bool &flag, bool value)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = value;
    }
    // Runs on every way out of the scope, so nested scopes unwind to the value each of them found.
    ~FlagScope() { m_flag = m_old; }

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

// The order of the steps matters: the proxy is set before the loaders that test it, the form is
// built before anything fills it, and the edit signals are connected after the first load.
QPosProtocolView::QPosProtocolView(
    const QConsoleServices &services, IfObjectProxy *proxy, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    m_proxy = proxy;
    buildForm();
    m_testView->setContext(services, proxy);

    QStringList codecs;
    for (const QByteArray &name : QTextCodec::availableCodecs())
        codecs.append(QString::fromLatin1(name));
    // Offered even where Qt lists no codec of that name; the test avoids a second entry where it
    // does.
    if (!codecs.contains(QStringLiteral("Mazovia")))
        codecs.append(QStringLiteral("Mazovia"));
    // Compares UTF-8 bytes, so the order does not depend on the locale and capitals come before
    // small letters.
    std::sort(codecs.begin(), codecs.end(),
        [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    for (const QString &name : qAsConst(codecs))
        m_codePageCombo->addItem(QIcon(), name);
    // A combo selects its first entry when it is filled. Clearing that keeps an arbitrary code
    // page from showing until a document names one.
    m_codePageCombo->setCurrentIndex(-1);

    // Loading the list selects the first protocol while the type combo is still empty, so its
    // patterns stay blank at first. loadEventTypes() then selects row 0, and typeSelected() fills
    // them in.
    loadProtocolList();
    loadEventTypes();
    loadColumnNames();

    connect(
        m_codePageCombo, &QComboBox::currentTextChanged, this, &QPosProtocolView::codePageChanged);
    // textEdited reports only the user's typing, not setText().
    connect(m_lineBreakEdit, &QLineEdit::textEdited, this, &QPosProtocolView::lineBreakChanged);
    connect(m_decimalCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QPosProtocolView::decimalSeparatorChanged);
    using Slot = void (QPosProtocolView::*)();
    // Indexed by Field like m_edits. Each slot passes its own field on, so a swapped entry would
    // store one field's text under another.
    static const Slot kSlots[kPatternFields] = {&QPosProtocolView::eventPatternChanged,
        &QPosProtocolView::transactionPatternChanged, &QPosProtocolView::namePatternChanged,
        &QPosProtocolView::codePatternChanged, &QPosProtocolView::quantityPatternChanged,
        &QPosProtocolView::unitPricePatternChanged, &QPosProtocolView::totalPricePatternChanged,
        &QPosProtocolView::toPayPatternChanged, &QPosProtocolView::discountPatternChanged,
        &QPosProtocolView::paymentTypePatternChanged, &QPosProtocolView::paymentPatternChanged,
        &QPosProtocolView::changePatternChanged, &QPosProtocolView::taxPatternChanged,
        &QPosProtocolView::cardPatternChanged, &QPosProtocolView::cashierPatternChanged,
        &QPosProtocolView::value1PatternChanged, &QPosProtocolView::value2PatternChanged,
        &QPosProtocolView::value3PatternChanged, &QPosProtocolView::value4PatternChanged,
        &QPosProtocolView::data1PatternChanged, &QPosProtocolView::data2PatternChanged,
        &QPosProtocolView::data3PatternChanged, &QPosProtocolView::data4PatternChanged};
    for (int field = 0; field < kPatternFields; ++field) {
        // Unlike textEdited, textChanged also fires for setPlainText(); m_tracking is what keeps a
        // refill from counting as an edit. The format combo shares the slot, because
        // fieldChanged() reads both controls.
        connect(m_edits[field], &QPlainTextEdit::textChanged, this, kSlots[field]);
        if (m_formats[field])
            connect(m_formats[field], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                kSlots[field]);
    }
    connect(m_osdEdit, &QLineEdit::textEdited, this, &QPosProtocolView::osdTextChanged);

    const QString help = QStringList {tr("Number format: "), tr("FP - floating point (12.30) "),
        tr("x 10 - integer x10 (123) "), tr("x 100 - interger x100 (1230) "),
        tr("x 1000 - interger x1000 (12300)")}
                             .join(QStringLiteral("\r\n"));
    for (QComboBox *format : m_formats)
        if (format)
            format->setToolTip(help);
}

QPosProtocolView::~QPosProtocolView() = default;

// Builds the widgets and connects the buttons, the two selection combos and the check box. These
// connections are live before the constructor loads any data, which is how the first protocol gets
// fetched.
void QPosProtocolView::buildForm()
{
    setObjectName(QStringLiteral("QPosProtocolView"));
    setWindowTitle(tr("POS Protocols"));
    resize(1081, 952);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("POS protocol"), this);
    title->setMargin(5);
    layout->addWidget(title);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Current protocol:"), this));
    m_protocolCombo = new QComboBox(this);
    m_protocolCombo->setObjectName(QStringLiteral("protocolComboBox"));
    m_protocolCombo->setMinimumWidth(100);
    top->addWidget(m_protocolCombo);
    // Created without a parent; addLayout() below hands the buttons to the view along with their
    // row.
    m_addButton = new QPushButton(QIcon(QStringLiteral(":/icons/add.png")), tr("Add protocol"));
    m_addButton->setObjectName(QStringLiteral("addProtocolButton"));
    m_removeButton
        = new QPushButton(QIcon(QStringLiteral(":/icons/delete.png")), tr("Remove protocol"));
    m_removeButton->setObjectName(QStringLiteral("removeProtocolButton"));
    top->addWidget(m_addButton);
    top->addWidget(m_removeButton);
    top->addStretch();
    auto *typesButton = new QPushButton(tr("Edit event types..."), this);
    typesButton->setObjectName(QStringLiteral("eventTypesButton"));
    auto *columnsButton = new QPushButton(tr("Edit custom columns..."), this);
    columnsButton->setObjectName(QStringLiteral("columnsButton"));
    top->addWidget(typesButton);
    top->addWidget(columnsButton);
    layout->addLayout(top);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *configuration = new QWidget(splitter);
    configuration->setObjectName(QStringLiteral("configurationWidget"));
    configuration->setMinimumWidth(350);
    auto *config = new QVBoxLayout(configuration);
    auto *general = new QLabel(tr("General configuration"), configuration);
    general->setMargin(4);
    config->addWidget(general);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_lineBreakEdit = new QLineEdit(configuration);
    m_lineBreakEdit->setObjectName(QStringLiteral("lineBreakEdit"));
    m_codePageCombo = new QComboBox(configuration);
    m_codePageCombo->setObjectName(QStringLiteral("codePageComboBox"));
    m_decimalCombo = new QComboBox(configuration);
    m_decimalCombo->setObjectName(QStringLiteral("decimalSeparatorComboBox"));
    // The row number itself is stored in the document: 0 for not used, 1 for the point, 2 for the
    // comma. Reordering the entries would change the meaning of stored protocols.
    m_decimalCombo->addItems(
        {tr("not used"), tr(". ( decimal point )"), tr(", ( decimal comma )")});
    m_dontRecordBox = new QCheckBox(configuration);
    m_dontRecordBox->setObjectName(QStringLiteral("dontRecordInDatabaseCheckBox"));
    form->addRow(tr("Type pattern"), m_lineBreakEdit);
    form->addRow(tr("Code page"), m_codePageCombo);
    form->addRow(tr("Decimal separator :"), m_decimalCombo);
    form->addRow(tr("Don't record in database"), m_dontRecordBox);
    config->addLayout(form);
    auto *events = new QLabel(tr("POS events"), configuration);
    events->setMargin(4);
    config->addWidget(events);
    m_typesCombo = new QComboBox(configuration);
    m_typesCombo->setObjectName(QStringLiteral("typesWidget"));
    config->addWidget(m_typesCombo);
    auto *scroll = new QScrollArea(configuration);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *patterns = new QWidget;
    patterns->setObjectName(QStringLiteral("regExpWidget"));
    auto *grid = new QGridLayout(patterns);
    // The field number serves as index into kRows, m_labels, m_edits and m_formats and as grid
    // row.
    for (int field = 0; field < kPatternFields; ++field) {
        const Row &row = kRows[field];
        auto *label = new QLabel(field < Doc::Value1 ? tr(row.text) : QLatin1String(row.text));
        label->setObjectName(QLatin1String(row.label));
        label->setToolTip(QLatin1String(row.tag));
        auto *edit = new QPlainTextEdit;
        edit->setObjectName(QLatin1String(row.edit));
        edit->setMaximumHeight(48);
        grid->addWidget(label, field, 0);
        grid->addWidget(edit, field, 1);
        m_labels[field] = label;
        m_edits[field] = edit;
        if (row.format) {
            auto *format = new QComboBox;
            format->setObjectName(QLatin1String(row.format));
            // Same order as Doc::formatIndex(): row 2, "x 100", stands for the stored factor 100.
            format->addItems({tr("FP"), tr("x 10"), tr("x 100"), tr("x 1000")});
            grid->addWidget(format, field, 2);
            m_formats[field] = format;
        }
    }
    auto *osdLabel = new QLabel(tr("OSD text "));
    osdLabel->setObjectName(QStringLiteral("osdTextLabel"));
    m_osdEdit = new QLineEdit;
    m_osdEdit->setObjectName(QStringLiteral("osdTextLineEdit"));
    m_osdEdit->setToolTip(
        tr("<html><head/><body><p>Use tags to insert column values in OSD. Tooltip over column "
           "name shows related tag or use %rawData to show all data.</p></body></html>"));
    // The patterns fill grid rows 0 to 22, so row 25 lies below them. The expanding spacer in row
    // 26 takes the surplus height and keeps the fields together at the top.
    grid->addWidget(osdLabel, 25, 0);
    grid->addWidget(m_osdEdit, 25, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 26, 0);
    // Done after the grid is complete; the scroll area takes ownership of the widget, which was
    // created without a parent.
    scroll->setWidget(patterns);
    config->addWidget(scroll, 1);
    m_testView = new QPosSerialBufferView(splitter);
    m_testView->setObjectName(QStringLiteral("testWidget"));
    layout->addWidget(splitter, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *testButton = new QPushButton(QIcon(QStringLiteral(":/icons/config.png")), tr("Test ..."));
    testButton->setObjectName(QStringLiteral("testProtocolButton"));
    m_saveButton = new QPushButton(QIcon(QStringLiteral(":/icons/save.png")), tr("Save changes"));
    m_saveButton->setObjectName(QStringLiteral("saveProtocolButton"));
    auto *exportButton
        = new QPushButton(QIcon(QStringLiteral(":/icons/html.png")), tr("Export to xml"));
    exportButton->setObjectName(QStringLiteral("xmlExportButton"));
    bottom->addWidget(testButton);
    bottom->addWidget(m_saveButton);
    bottom->addWidget(exportButton);
    layout->addLayout(bottom);

    // Also fires with an empty text when the last entry goes away, and protocolChanged() then
    // blanks the form.
    connect(
        m_protocolCombo, &QComboBox::currentTextChanged, this, &QPosProtocolView::protocolChanged);
    connect(m_addButton, &QPushButton::clicked, this, &QPosProtocolView::addProtocol);
    connect(m_removeButton, &QPushButton::clicked, this, &QPosProtocolView::delProtocol);
    connect(m_saveButton, &QPushButton::clicked, this, &QPosProtocolView::saveProtocol);
    connect(columnsButton, &QPushButton::clicked, this, &QPosProtocolView::editColumns);
    connect(typesButton, &QPushButton::clicked, this, &QPosProtocolView::editEventTypes);
    connect(testButton, &QPushButton::clicked, this, &QPosProtocolView::testProtocol);
    connect(exportButton, &QPushButton::clicked, this, &QPosProtocolView::exportToXml);
    connect(m_typesCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QPosProtocolView::typeSelected);
    // This slot does not look at m_tracking, so code that sets the box has to block its signals,
    // as showGeneral() does.
    connect(m_dontRecordBox, &QCheckBox::stateChanged, this,
        &QPosProtocolView::dontRecordInDatabaseCheckBoxChanged);
}

// Hands the command to the proxy and then to QCmdDialog with the text for a failure. Callers read
// the response record only after true, and they test m_proxy beforehand, since it is dereferenced
// here unchecked.
template <class Cmd> bool QPosProtocolView::run(Cmd *command, const QString &failure)
{
    m_proxy->request(command);
    return QCmdDialog::runCommand(command, this, nullptr, failure);
}

// Refills the protocol combo. The old entries are cleared only after the request has succeeded, so
// a failure leaves the list as it was.
void QPosProtocolView::loadProtocolList()
{
    if (!m_proxy)
        return;
    QIfHolder<QPosGetProtocolList> command
        = qIoCreate<QPosGetProtocolList>(m_services.app().ioManager());
    if (!command || !run(command.get(), tr("Unable to get POS protocol list!")))
        return;
    m_protocolCombo->clear();
    // The first name added to the empty combo becomes current, so protocolChanged() runs from
    // within this loop and fetches that protocol.
    for (const QPosProtocolInfo &info : command->responseRecord().protocols)
        m_protocolCombo->addItem(QIcon(), info.name);
}

void QPosProtocolView::loadEventTypes()
{
    if (!m_proxy)
        return;
    QIfHolder<QPosGetEventTypes> command
        = qIoCreate<QPosGetEventTypes>(m_services.app().ioManager());
    if (!command || !run(command.get(), tr("Unable to event types!")))
        return;
    m_eventNames = command->responseRecord().eventNames;
    // Clearing and refilling both reach typeSelected(): first with no type, which blanks the
    // fields, then with row 0. Nothing typed is lost, as edits are already in m_document.
    m_typesCombo->clear();
    m_typesCombo->addItems(m_eventNames);
    m_typesCombo->setCurrentIndex(0);
}

void QPosProtocolView::loadColumnNames()
{
    if (!m_proxy)
        return;
    QIfHolder<QPosGetColumnNames> command
        = qIoCreate<QPosGetColumnNames>(m_services.app().ioManager());
    if (!command || !run(command.get(), tr("Unable to get column names!")))
        return;
    m_columns = command->responseRecord().columns;
    // Until this call the custom rows show their placeholder names.
    updateCustomRows();
}

// Shows a custom row only if its column has a name. Hiding a row does not touch the document, so
// patterns already stored for an unused column survive.
void QPosProtocolView::updateCustomRows()
{
    for (int i = 0; i < 4; ++i) {
        // The enum keeps the four values, and likewise the four data fields, in sequence: i = 2
        // gives 17, which is Value3.
        const int value = Doc::Value1 + i;
        const bool valueShown = !m_columns.valueNames[i].isEmpty();
        m_labels[value]->setText(m_columns.valueNames[i]);
        m_labels[value]->setVisible(valueShown);
        m_edits[value]->setVisible(valueShown);
        // Value fields have a format combo in kRows, so no null test is needed; data fields have
        // none.
        m_formats[value]->setVisible(valueShown);
        const int data = Doc::Data1 + i;
        const bool dataShown = !m_columns.dataNames[i].isEmpty();
        m_labels[data]->setText(m_columns.dataNames[i]);
        m_labels[data]->setVisible(dataShown);
        m_edits[data]->setVisible(dataShown);
    }
}

// Asks only when there are pending edits. Answering no leaves m_modified set; it is up to the
// caller to discard the edits.
void QPosProtocolView::offerToSave()
{
    if (!m_modified)
        return;
    if (QPrompt::question(this, tr("POS Protocols"),
            tr("Some changes you have recently made remains unsaved. Do you wish to save them?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // A read-only protocol is refused by saveProtocol(), so its edits can only be kept in a file.
    if (m_readOnly)
        exportToXml();
    else
        saveProtocol();
}

void QPosProtocolView::protocolChanged(const QString &name)
{
    // Has to come first: the combo already shows the new name, but m_document and m_currentName
    // still hold the protocol being left.
    offerToSave();
    if (!m_proxy)
        return;
    // Start from an empty, nameless, read-only state, so that after a failed request nothing of
    // the old protocol can be saved or removed under the new selection.
    m_document.clear();
    m_readOnly = true;
    m_currentName.clear();
    m_modified = false;
    // An emptied list has no protocol to ask for.
    QIfHolder<QPosGetProtocol> command = name.isEmpty()
        ? QIfHolder<QPosGetProtocol>()
        : qIoCreate<QPosGetProtocol>(m_services.app().ioManager());
    if (command) {
        command->requestRecord().id = name;
        if (run(command.get(), tr("Unable to get protocol configuration!"))) {
            m_document.setContent(command->responseRecord().document);
            m_readOnly = command->responseRecord().readOnly;
            m_currentName = name;
            m_modified = false;
        }
    }
    // Runs after a failure as well, in which case it blanks the controls.
    showGeneral();
    typeSelected();
    // Read-only protocols lose only these buttons; their fields can still be changed, for testing
    // or export.
    m_saveButton->setVisible(!m_readOnly);
    m_removeButton->setVisible(!m_readOnly);
}

void QPosProtocolView::showGeneral()
{
    // The check box slot would otherwise write the value back and mark the freshly loaded protocol
    // as modified.
    const QSignalBlocker blocker(m_dontRecordBox);
    m_dontRecordBox->setChecked(m_document.dontRecordInDatabase());
}

// The row in the combo is the event type number used in the document; -1 means that no types are
// loaded.
int QPosProtocolView::selectedType() const
{
    return m_typesCombo->currentIndex();
}

// Refills the controls from the document, both for another event type and for another protocol.
// With no type selected the pattern fields go blank and the formats fall back to FP.
void QPosProtocolView::typeSelected()
{
    // Showing other data is not an edit, so the modified state is carried across the refill.
    const bool modified = m_modified;
    {
        FlagScope tracking(m_tracking, false);
        // A code page missing from the list gives -1 and leaves the combo blank; codePageChanged()
        // ignores that state, so the stored name is not overwritten.
        m_codePageCombo->setCurrentIndex(
            m_codePageCombo->findText(m_document.codePage(), Qt::MatchExactly));
        m_lineBreakEdit->setText(m_document.lineBreak());
        m_decimalCombo->setCurrentIndex(m_document.decimalSeparator());
        const int type = selectedType();
        for (int field = 0; field < kPatternFields; ++field) {
            const auto f = Doc::Field(field);
            m_edits[field]->setPlainText(type >= 0 ? m_document.pattern(type, f) : QString());
            // For example, a stored 100 selects row 2.
            if (m_formats[field])
                m_formats[field]->setCurrentIndex(
                    Doc::formatIndex(type >= 0 ? m_document.numberFormat(type, f) : 1));
        }
        m_osdEdit->setText(type >= 0 ? m_document.pattern(type, Doc::TextOsd) : QString());
    }
    m_modified = modified;
    // Tracking is on from here, whatever value the scope has just restored.
    m_tracking = true;
}

// Common end of the field slots. It stores the pattern and the format together, so a change of
// either control rewrites both for the selected type.
void QPosProtocolView::fieldChanged(QPosProtocolDocument::Field field)
{
    const int type = selectedType();
    if (!m_tracking || type < 0)
        return;
    // TextOsd lies one past the last pattern row and must not be used as an index into m_edits or
    // m_formats.
    const QString text = field == Doc::TextOsd ? m_osdEdit->text() : m_edits[field]->toPlainText();
    // Combo row 2 gives 100. Fields without a combo pass 1, which setField() does not store for
    // them.
    const int format = field != Doc::TextOsd && m_formats[field]
        ? Doc::numberFormat(m_formats[field]->currentIndex())
        : 1;
    m_document.setField(type, field, text, format);
    m_modified = true;
}

void QPosProtocolView::lineBreakChanged()
{
    if (!m_tracking)
        return;
    m_document.setLineBreak(m_lineBreakEdit->text());
    m_modified = true;
}

void QPosProtocolView::codePageChanged()
{
    // Without a selection there is no name to store, and the document keeps its code page.
    if (!m_tracking || m_codePageCombo->currentIndex() < 0)
        return;
    m_document.setCodePage(m_codePageCombo->currentText());
    m_modified = true;
}

void QPosProtocolView::decimalSeparatorChanged()
{
    if (!m_tracking || m_decimalCombo->currentIndex() < 0)
        return;
    m_document.setDecimalSeparator(m_decimalCombo->currentIndex());
    m_modified = true;
}

void QPosProtocolView::dontRecordInDatabaseCheckBoxChanged(int state)
{
    // The flag belongs to the whole protocol, so no event type has to be selected.
    m_document.setDontRecordInDatabase(state == Qt::Checked);
    m_modified = true;
}

// This slot and the pattern slots below only name their field; the text is read from the control
// in fieldChanged().
void QPosProtocolView::osdTextChanged()
{
    fieldChanged(Doc::TextOsd);
}
void QPosProtocolView::eventPatternChanged()
{
    fieldChanged(Doc::EventPattern);
}
void QPosProtocolView::transactionPatternChanged()
{
    fieldChanged(Doc::Transaction);
}
void QPosProtocolView::namePatternChanged()
{
    fieldChanged(Doc::Name);
}
void QPosProtocolView::codePatternChanged()
{
    fieldChanged(Doc::Code);
}
// For fields with a number format the slot runs on a change of the pattern as well as of the
// combo.
void QPosProtocolView::quantityPatternChanged()
{
    fieldChanged(Doc::Quantity);
}
void QPosProtocolView::unitPricePatternChanged()
{
    fieldChanged(Doc::UnitPrice);
}
void QPosProtocolView::totalPricePatternChanged()
{
    fieldChanged(Doc::TotalPrice);
}
void QPosProtocolView::discountPatternChanged()
{
    fieldChanged(Doc::Discount);
}
void QPosProtocolView::toPayPatternChanged()
{
    fieldChanged(Doc::ToPay);
}
void QPosProtocolView::paymentPatternChanged()
{
    fieldChanged(Doc::Payment);
}
void QPosProtocolView::paymentTypePatternChanged()
{
    fieldChanged(Doc::PaymentType);
}
void QPosProtocolView::changePatternChanged()
{
    fieldChanged(Doc::Change);
}
void QPosProtocolView::taxPatternChanged()
{
    fieldChanged(Doc::Tax);
}
void QPosProtocolView::cardPatternChanged()
{
    fieldChanged(Doc::CardNo);
}
void QPosProtocolView::cashierPatternChanged()
{
    fieldChanged(Doc::Cashier);
}
void QPosProtocolView::value1PatternChanged()
{
    fieldChanged(Doc::Value1);
}
void QPosProtocolView::value2PatternChanged()
{
    fieldChanged(Doc::Value2);
}
void QPosProtocolView::value3PatternChanged()
{
    fieldChanged(Doc::Value3);
}
void QPosProtocolView::value4PatternChanged()
{
    fieldChanged(Doc::Value4);
}
void QPosProtocolView::data1PatternChanged()
{
    fieldChanged(Doc::Data1);
}
void QPosProtocolView::data2PatternChanged()
{
    fieldChanged(Doc::Data2);
}
void QPosProtocolView::data3PatternChanged()
{
    fieldChanged(Doc::Data3);
}
void QPosProtocolView::data4PatternChanged()
{
    fieldChanged(Doc::Data4);
}

void QPosProtocolView::addProtocol()
{
    // The document is about to be replaced by a new one, so edits to the current protocol have to
    // be settled first.
    offerToSave();
    bool ok = false;
    const QString name = QPrompt::getText(
        this, tr("Add Protocol"), tr("Protocol name:"), QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // Names differing only in case count as different. saveProtocol() sends the same command for
    // new and changed protocols, so this view tells them apart only here.
    if (m_protocolCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        QPrompt::critical(this, tr("POS Protocols"), tr("Protocol already exists !"));
        return;
    }
    // The new protocol takes over the current state of the check box.
    m_document.create(m_dontRecordBox->isChecked());
    // saveProtocol() refuses a read-only protocol and sends m_currentName, so both are set before
    // the call.
    m_readOnly = false;
    m_currentName = name;
    m_modified = true;
    if (saveProtocol()) {
        m_protocolCombo->addItem(QIcon(), name);
        // Selecting the new entry makes protocolChanged() fetch it back from the recorder. The
        // save has cleared m_modified, so no question comes up on the way.
        m_protocolCombo->setCurrentIndex(m_protocolCombo->count() - 1);
    } else {
        // The new document is given up; left set, the flag would make protocolChanged() offer to
        // save it.
        m_modified = false;
        // setCurrentIndex(0) emits nothing if row 0 is already current, so the slot is called
        // directly then. An empty combo, at -1, passes an empty name and blanks the form.
        if (m_protocolCombo->currentIndex() <= 0)
            protocolChanged(m_protocolCombo->itemText(0));
        else
            m_protocolCombo->setCurrentIndex(0);
    }
}

// Sends the whole document and returns true once the command has succeeded, even if the recorder
// reports errors in the protocol.
bool QPosProtocolView::saveProtocol()
{
    if (!m_proxy || m_readOnly)
        return false;
    QIfHolder<QPosAddProtocol> command = qIoCreate<QPosAddProtocol>(m_services.app().ioManager());
    if (!command)
        return false;
    // Not the combo's text: when offerToSave() runs during a change of protocol, the combo is
    // already on the next one.
    command->requestRecord().name = m_currentName;
    command->requestRecord().document = m_document.toString();
    if (!run(command.get(), tr("Unable to save protocol: %1!").arg(m_currentName)))
        return false;
    // Cleared only after success, so a failed save leaves the edits pending.
    m_modified = false;
    // These come with a successful response and are shown as a warning only.
    const QString errors = command->responseRecord().errors;
    if (!errors.isEmpty())
        QPrompt::warning(this, tr("Error"), errors);
    return true;
}

void QPosProtocolView::delProtocol()
{
    if (m_readOnly || !m_proxy)
        return;
    if (QPrompt::question(this, tr("POS Protocols"),
            tr("Are you sure you want to remove current protocol?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QIfHolder<QPosDelProtocol> command = qIoCreate<QPosDelProtocol>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().id = m_currentName;
    if (!run(command.get(), tr("Unable to remove protocol!")))
        return;
    // Pending edits belonged to the removed protocol. They are dropped before removeItem(), whose
    // signal would otherwise lead to an offer to save them.
    m_modified = false;
    const int index
        = m_protocolCombo->findText(m_currentName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_protocolCombo->removeItem(index); // selects a neighbour and loads it
    // With A, B and C, removing C first loads B as the neighbour and then A through this call.
    if (m_protocolCombo->count() > 0)
        m_protocolCombo->setCurrentIndex(0);
}

void QPosProtocolView::editColumns()
{
    if (!m_proxy)
        return;
    // The dialog edits a copy; m_columns changes only once the recorder has accepted the names.
    QPosColumnsDialog dialog(m_columns, this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QIfHolder<QPosSetColumnNames> command
        = qIoCreate<QPosSetColumnNames>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().columns = dialog.columnNames();
    if (!run(command.get(), tr("Unable to set column names!")))
        return;
    m_columns = dialog.columnNames();
    // Column names are not part of the protocol document, so m_modified stays as it is.
    updateCustomRows();
}

void QPosProtocolView::editEventTypes()
{
    if (!m_proxy)
        return;
    QPosEventTypesConfigView dialog(m_eventNames, this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QIfHolder<QPosSetEventTypes> command
        = qIoCreate<QPosSetEventTypes>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().eventNames = dialog.eventTypeNames();
    if (!run(command.get(), tr("Unable to set event type names!")))
        return;
    // Kept even if the reload below fails, so the next dialog starts from the accepted names.
    m_eventNames = dialog.eventTypeNames();
    // Reads the names back and rebuilds the combo, which moves the selection to event type 0.
    loadEventTypes();
}

void QPosProtocolView::testProtocol()
{
    // Passes the text as edited so far, so changes can be tried without saving them to the
    // recorder.
    m_testView->setProtocol(m_document.toString());
}

void QPosProtocolView::exportToXml()
{
    const QString name = QPrompt::getSaveFileName(
        this, tr("Export to xml"), QDir::homePath(), tr("XML files (*.xml)"));
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QByteArray text = m_document.toString().toUtf8();
    // A short write or a failed flush ends here, before the success notice and with m_modified
    // unchanged.
    if (file.write(text) != text.size() || !file.flush())
        return;
    file.close();
    QPrompt::information(this, tr("Export to xml"), tr("Export finnished!"));
    // For a read-only protocol the file is the only place to keep edits, so they count as saved.
    // Those of a writable one still have to go to the recorder.
    if (m_readOnly)
        m_modified = false;
}

void QPosProtocolView::closeEvent(QCloseEvent *event)
{
    offerToSave();
    // The view closes whatever was answered and whether or not the save succeeded.
    event->accept();
}
