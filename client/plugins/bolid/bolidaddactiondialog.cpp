/*
 * Lets the user enter one camera action and copies it between the form's widgets and a
 * QBolidActionItem. The constructor fills the combo boxes from the given messages, one action kind
 * and the recorders of the controller. setAction loads an existing item before the dialog is run,
 * and fillAction reads the widgets back once it is accepted. The boxes show texts and names while
 * the item also holds codes and ids, so both methods search m_messages to translate, and
 * fillAction asks the controller again for the recorder's id.
 */
#include "client/plugins/bolid/bolidaddactiondialog.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/recordercontroller.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

QBolidAddActionDialog::QBolidAddActionDialog(
    const QConsoleServices &services, const QList<QBolidMessage> &messages, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("QBolidAddActionDialog"));
    setWindowTitle(tr("Dialog"));
    resize(509, 578);
    setSizeGripEnabled(false);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    int row = 0;
    // Captures row by reference, so the order of the calls is the order on the form. Column 1
    // stays empty; the field goes to column 2.
    auto add
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              auto *label = new QLabel(text, this);
              label->setObjectName(QString::fromLatin1(labelName));
              field->setObjectName(QString::fromLatin1(fieldName));
              grid->addWidget(label, row, 0);
              grid->addWidget(field, row, 2);
              ++row;
          };
    m_messageBox = new QComboBox(this);
    add("label", tr("Message"), m_messageBox, "comboBoxMessages");
    m_actionBox = new QComboBox(this);
    add("label_6", tr("Action"), m_actionBox, "comboBoxAction");
    m_dvrBox = new QComboBox(this);
    add("label_8", tr("DvrId"), m_dvrBox, "comboBoxDvr");
    m_cameraEdit = new QLineEdit(this);
    add("label_7", tr("Camera num."), m_cameraEdit, "lineEditCamera");
    m_deviceEdit = new QLineEdit(this);
    add("label_2", tr("Addr Device"), m_deviceEdit, "lineEditDevice");
    m_elementEdit = new QLineEdit(this);
    add("label_3", tr("Addr Element"), m_elementEdit, "lineEditElement");
    m_pultEdit = new QLineEdit(this);
    add("label_4", tr("Addr Pult"), m_pultEdit, "lineEditPult");
    m_portEdit = new QLineEdit(this);
    add("label_5", tr("Addr Port"), m_portEdit, "lineEditPort");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, row, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (const QBolidMessage &message : m_messages)
        m_messageBox->addItem(message.messageText);
    m_actionBox->addItem(QStringLiteral("ShowCamera"));
    IfApp *app = &services.app();
    // Without a controller the recorder box stays empty and fillAction leaves dvrId alone.
    m_controller = findDvrController(app);
    if (m_controller)
        for (const QString &id : m_controller->dvrIds())
            m_dvrBox->addItem(m_controller->dvrInfo(id).name);
}

void QBolidAddActionDialog::setAction(const QBolidActionItem &action)
{
    // findText gives -1 for a text the box lacks. The guard then keeps the current choice, where
    // setCurrentIndex(-1) would clear it.
    auto select = [](QComboBox *box, const QString &text) {
        const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            box->setCurrentIndex(index);
    };
    for (const QBolidMessage &message : m_messages)
        if (message.id == action.messageCode) {
            select(m_messageBox, message.messageText);
            break;
        }
    select(m_actionBox, action.actionText);
    m_deviceEdit->setText(action.addrDevice);
    m_elementEdit->setText(action.addrElement);
    m_pultEdit->setText(action.addrPult);
    m_portEdit->setText(action.addrPort);
    m_cameraEdit->setText(QString::number(action.camera));
    select(m_dvrBox, action.dvrName);
}

// Writes what the form holds, plus enabled. The id is not touched, so an edited copy can go back
// to the list under its old id.
void QBolidAddActionDialog::fillAction(QBolidActionItem &action) const
{
    // The first message with the chosen text gives the code. Without a match, as with an empty
    // list, messageCode keeps the value it came with.
    for (const QBolidMessage &message : m_messages)
        if (message.messageText == m_messageBox->currentText()) {
            action.messageCode = message.id;
            break;
        }
    action.actionText = m_actionBox->currentText();
    action.addrDevice = m_deviceEdit->text();
    action.addrElement = m_elementEdit->text();
    action.addrPult = m_pultEdit->text();
    action.addrPort = m_portEdit->text();
    // toInt gives 0 for text that is no number: "12" becomes 12, an empty field 0.
    action.camera = m_cameraEdit->text().toInt();
    if (m_controller)
        for (const QString &id : m_controller->dvrIds())
            if (m_controller->dvrInfo(id).name == m_dvrBox->currentText()) {
                action.dvrId = id;
                break;
            }
    action.dvrName = m_dvrBox->currentText();
    action.enabled = true;
}
