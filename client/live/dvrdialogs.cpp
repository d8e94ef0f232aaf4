/*
 * Builds the forms for entering a new recorder and for editing a known one, and turns their fields
 * into the records callers read back. Small helpers make the port fields, the password fields and
 * the Ok/Cancel frame, which both constructors then fill with rows. The widgets are the only store
 * of what is typed: setters write into them and getters read them afresh on every call. The
 * recorder's id is not shown in a field; it is fixed at construction and added to the result.
 * Nothing is sent from here, so acting on an accepted dialog is up to the caller.
 */
#include "client/live/dvrdialogs.h"

#include "client/shell/kivinterface.h"
#include "client/shell/widgethelpers.h"
#include "client/window/connectionmanager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range has to be set before the value: a new QSpinBox allows 0 to 99, so a port of 9000 set
// first would be cut to 99. Values outside 0..65535 are clamped, here and in later setValue calls.
QSpinBox *portBox(QWidget *parent, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, 65535);
    box->setValue(value);
    return box;
}

QLineEdit *passwordEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Lays out an empty form above the Ok and Cancel buttons and returns the form, so the caller adds
// its rows afterwards and they still appear above the buttons. The outer layout is installed on
// the dialog, so this may run only once per dialog.
QFormLayout *frame(QDialog *dialog)
{
    auto *layout = new QVBoxLayout(dialog);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return form;
}

} // namespace

QNewDvrDialog::QNewDvrDialog(KivInterface *shell, bool passiveOnly, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_type(new QComboBox(this))
    , m_address(new QLineEdit(this))
    , m_port(portBox(this, 9000))
    , m_backupPort(portBox(this, 0))
    , m_adminLogin(new QLineEdit(this))
    , m_adminPassword(passwordEdit(this))
    , m_userLogin(new QLineEdit(this))
    , m_userPassword(passwordEdit(this))
    , m_reportInterval(new QSpinBox(this))
    , m_serverAddress(new QLineEdit(this))
    , m_serverPort(portBox(this, 0))
    , m_serverLogin(new QLineEdit(this))
    , m_serverPassword(passwordEdit(this))
{
    setObjectName(QStringLiteral("QNewDvrDialog"));
    // Made once per dialog, so repeated calls of lastDvr() describe the same recorder under the
    // same id.
    m_dvrId = createUniqueName(QStringLiteral("pelk."));
    setWindowTitle(tr("New DVR"));
    // The type is carried as item data, 0 or 1, and not by position: with passiveOnly, Passive is
    // the entry at index 0 but still has the data 1.
    if (!passiveOnly)
        m_type->addItem(tr("Active"), 0);
    m_type->addItem(tr("Passive"), 1);
    m_reportInterval->setRange(0, 100000);
    m_reportInterval->setSuffix(tr(" min"));
    QFormLayout *form = frame(this);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Type:"), m_type);
    form->addRow(tr("Address:"), m_address);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("Backup port:"), m_backupPort);
    form->addRow(tr("Administrator login:"), m_adminLogin);
    form->addRow(tr("Administrator password:"), m_adminPassword);
    form->addRow(tr("User login:"), m_userLogin);
    form->addRow(tr("User password:"), m_userPassword);
    form->addRow(tr("Report interval:"), m_reportInterval);
    form->addRow(tr("Server address:"), m_serverAddress);
    form->addRow(tr("Server port:"), m_serverPort);
    form->addRow(tr("Server login:"), m_serverLogin);
    form->addRow(tr("Server password:"), m_serverPassword);
    // An Active recorder reports to the server the console is connected to.
    if (QConnectionManager *connection = shell ? shell->connection() : nullptr) {
        // Only a starting value that the user or setServerAccount() can replace. The server login
        // and password stay empty.
        m_serverAddress->setText(connection->connectionAddress());
        m_serverPort->setValue(connection->connectionPort());
    }
    // Disabling a field keeps its content, so switching to Passive and back loses nothing, and
    // serverAccount() returns the server fields for a Passive recorder too.
    const auto activeOnly = [this] {
        const bool active = m_type->currentData().toInt() == 0;
        for (QWidget *field : {static_cast<QWidget *>(m_reportInterval),
                 static_cast<QWidget *>(m_serverAddress), static_cast<QWidget *>(m_serverPort),
                 static_cast<QWidget *>(m_serverLogin), static_cast<QWidget *>(m_serverPassword)})
            field->setEnabled(active);
    };
    // Connected after the entries were added, so the selection of the first entry has already
    // happened unnoticed. The direct call that follows sets the initial state, for example
    // disabled server fields when only Passive is offered.
    connect(m_type, qOverload<int>(&QComboBox::currentIndexChanged), this, activeOnly);
    activeOnly();
}

QDvrInfo QNewDvrDialog::lastDvr() const
{
    QDvrInfo dvr;
    // An Active recorder's own id replaces this one once it was set up.
    dvr.dvrId = m_dvrId;
    dvr.online = 1;
    // Name and address lose surrounding blanks, while logins and passwords are taken exactly as
    // typed, since a blank can belong to them.
    dvr.name = m_name->text().trimmed();
    dvr.type = m_type->currentData().toInt();
    dvr.address = m_address->text().trimmed();
    dvr.port = m_port->value();
    dvr.backupPort = m_backupPort->value();
    dvr.adminLogin = m_adminLogin->text();
    dvr.adminPassword = m_adminPassword->text();
    dvr.userLogin = m_userLogin->text();
    dvr.userPassword = m_userPassword->text();
    // A Passive recorder gets 0 even if the disabled field still shows an interval entered while
    // Active was selected.
    dvr.reportInterval = dvr.type == 0 ? m_reportInterval->value() : 0;
    return dvr;
}

QTmServerAccount QNewDvrDialog::serverAccount() const
{
    QTmServerAccount account;
    account.address = m_serverAddress->text().trimmed();
    account.port = m_serverPort->value();
    account.login = m_serverLogin->text();
    account.password = m_serverPassword->text();
    return account;
}

// Takes over the editable fields only. The id in dvr is ignored, so lastDvr() keeps returning the
// id this dialog created.
void QNewDvrDialog::setDvr(const QDvrInfo &dvr)
{
    m_name->setText(dvr.name);
    // findData gives -1 for a type that is not offered. An Active recorder put into a passiveOnly
    // dialog therefore stays on Passive, and lastDvr() returns it with type 1 and interval 0.
    const int type = m_type->findData(dvr.type);
    if (type >= 0)
        m_type->setCurrentIndex(type);
    m_address->setText(dvr.address);
    m_port->setValue(dvr.port);
    m_backupPort->setValue(dvr.backupPort);
    m_adminLogin->setText(dvr.adminLogin);
    m_adminPassword->setText(dvr.adminPassword);
    m_userLogin->setText(dvr.userLogin);
    m_userPassword->setText(dvr.userPassword);
    // The spin box clamps this to 0..100000, as the port fields clamp to 0..65535, so lastDvr()
    // can return other numbers than were passed in.
    m_reportInterval->setValue(dvr.reportInterval);
}

void QNewDvrDialog::setServerAccount(const QTmServerAccount &account)
{
    m_serverAddress->setText(account.address);
    m_serverPort->setValue(account.port);
    m_serverLogin->setText(account.login);
    m_serverPassword->setText(account.password);
}

QEditDvrDialog::QEditDvrDialog(const QDvrInfo &dvr, bool, QWidget *parent)
    : QDialog(parent)
    , m_dvrId(dvr.dvrId)
    , m_description(dvr.description)
    , m_name(new QLineEdit(dvr.name, this))
    , m_address(new QLineEdit(dvr.address, this))
    , m_port(portBox(this, dvr.port))
    , m_backupPort(portBox(this, dvr.backupPort))
    , m_adminLogin(new QLineEdit(dvr.adminLogin, this))
    , m_adminPassword(passwordEdit(this))
    , m_userLogin(new QLineEdit(dvr.userLogin, this))
    , m_userPassword(passwordEdit(this))
{
    setObjectName(QStringLiteral("QEditDvrDialog"));
    setWindowTitle(tr("Edit DVR"));
    // The password fields come from the helper without text, so unlike the other line edits they
    // are filled here.
    m_adminPassword->setText(dvr.adminPassword);
    m_userPassword->setText(dvr.userPassword);
    QFormLayout *form = frame(this);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Address:"), m_address);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("Backup port:"), m_backupPort);
    form->addRow(tr("Administrator login:"), m_adminLogin);
    form->addRow(tr("Administrator password:"), m_adminPassword);
    form->addRow(tr("User login:"), m_userLogin);
    form->addRow(tr("User password:"), m_userPassword);
}

// Joins the edited fields with the id and description kept from the constructor.
QDvrSetData QEditDvrDialog::dvrSetData() const
{
    QDvrSetData data;
    data.dvrId = m_dvrId;
    data.name = m_name->text().trimmed();
    // The description has no field in this dialog. It is passed through unchanged so that saving
    // the other settings does not blank it.
    data.description = m_description;
    data.address = m_address->text().trimmed();
    data.port = m_port->value();
    data.backupPort = m_backupPort->value();
    data.adminLogin = m_adminLogin->text();
    data.adminPassword = m_adminPassword->text();
    data.userLogin = m_userLogin->text();
    data.userPassword = m_userPassword->text();
    return data;
}

// Overwrites the fields only. The id and description in data are ignored, and dvrSetData() goes on
// returning those of the recorder the dialog was opened for.
void QEditDvrDialog::setDvrSetData(const QDvrSetData &data)
{
    m_name->setText(data.name);
    m_address->setText(data.address);
    m_port->setValue(data.port);
    m_backupPort->setValue(data.backupPort);
    m_adminLogin->setText(data.adminLogin);
    m_adminPassword->setText(data.adminPassword);
    m_userLogin->setText(data.userLogin);
    m_userPassword->setText(data.userPassword);
}
