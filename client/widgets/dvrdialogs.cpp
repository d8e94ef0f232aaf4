/*
 * Builds two dialogs that collect a recorder's settings: a wizard for a new one and a plain form
 * for a known one. The wizard works on two static records: its constructor fills the fields from
 * them and accept() writes the fields back, so the next wizard starts from what the last one left.
 * The type combo box steers the wizard, as typeChanged() shows or hides rows and takes the server
 * page out or puts it back. The edit form keeps a record of its own, which changes only when the
 * form is accepted.
 */
#include "client/widgets/dvrdialogs.h"

#include "client/shell/prompt.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

const QString kEventServer = QStringLiteral("object.events.server..tolmarc");

// The range has to be set before the value, because setValue() clamps to the current range: with
// QSpinBox's default maximum of 99, a port of 9000 would become 99.
QSpinBox *portBox(QWidget *parent, const QString &name, int value)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(1, 65535);
    box->setValue(value);
    return box;
}

QLineEdit *lineEdit(QWidget *parent, const QString &name, bool password = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPlainTextEdit *descriptionEdit(QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QStringLiteral("descriptionEdit"));
    // Tab moves on to the next field instead of typing a tab character, so the keyboard can leave
    // the description.
    edit->setTabChangesFocus(true);
    return edit;
}

// Returns the label so that the caller can hide or rename the row later. The form must already
// belong to a widget for the label to get a parent here.
QLabel *addRow(QFormLayout *form, const QString &text, QWidget *field)
{
    auto *label = new QLabel(text, form->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
}

// Label and field are separate widgets in the form, so both have to be switched for the row to go.
// A hidden field keeps its text, and the accept() methods still read it.
void showRow(QLabel *label, QWidget *field, bool visible)
{
    label->setVisible(visible);
    field->setVisible(visible);
}

QDvrInfo firstDvr()
{
    QDvrInfo dvr;
    dvr.port = 9000;
    dvr.backupPort = 4000;
    return dvr;
}

} // namespace

QDvrInfo QNewDvrDialog::lastDvr = firstDvr();
QTmServerAccount QNewDvrDialog::serverAccount;

// With the server address empty again, the next wizard that is not passive-only also asks the
// server for its account anew.
void QNewDvrDialog::resetKeptValues()
{
    lastDvr = firstDvr();
    serverAccount = QTmServerAccount();
}

QNewDvrDialog::QNewDvrDialog(const QConsoleServices &services, bool passiveOnly, QWidget *parent)
    : QWizard(parent)
    , m_services(services)
    , m_passiveOnly(passiveOnly)
{
    // Everything after this writes to the widgets, so they have to exist first.
    buildForm();
    // Each wizard starts at 60, whatever the last run stored. A Passive run leaves 0 here, which
    // the spin box, with its minimum of 1, would show as 1.
    lastDvr.reportInterval = 60;
    if (m_passiveOnly)
        removePage(ServerPage);
    else if (serverAccount.address.isEmpty())
        loadServerAccount();
    // The combo box has no connection to typeChanged() yet, so selecting the kept type here
    // changes no rows or pages.
    setDvr(lastDvr);
    setServerAccount(serverAccount);
    // Has to come last: it fills the combo box anew, which drops the type setDvr() selected, and
    // then brings rows and pages in line with the first entry.
    fillTypes();
}

QNewDvrDialog::~QNewDvrDialog()
{
    // QWizard::removePage() takes a page out without deleting it, so a server page that is out at
    // the end is deleted here. One that is still in the wizard is left to it.
    if (m_serverPage && !pageIds().contains(ServerPage))
        delete m_serverPage.data();
}

// Makes all three pages whatever the type, and connects no signals. The values set here are only a
// start: the constructor overwrites them from the kept records.
void QNewDvrDialog::buildForm()
{
    setObjectName(QStringLiteral("QNewDvrDialog"));
    setWindowTitle(tr("DVR wizard"));
    resize(562, 362);
    setWizardStyle(QWizard::ModernStyle);

    auto *data = new QWizardPage(this);
    data->setObjectName(QStringLiteral("dataPage"));
    data->setTitle(tr("DVR data"));
    data->setSubTitle(tr("Enter name and description of a new DVR"));
    auto *dataForm = new QFormLayout(data);
    m_name = lineEdit(data, QStringLiteral("nameEdit"));
    addRow(dataForm, tr("Name:"), m_name);
    m_description = descriptionEdit(data);
    m_description->setMaximumHeight(70);
    addRow(dataForm, tr("Descritpion HTML:"), m_description);
    m_reportInterval = new QSpinBox(data);
    m_reportInterval->setObjectName(QStringLiteral("reportIntervalSpinBox"));
    m_reportInterval->setRange(1, 9999);
    m_reportInterval->setValue(60);
    m_reportInterval->setSuffix(tr(" min"));
    m_reportIntervalLabel = addRow(dataForm, tr("Report interval:"), m_reportInterval);
    m_type = new QComboBox(data);
    m_type->setObjectName(QStringLiteral("typeComboBox"));
    // The item data holds the type, and the index must not stand in for it: in the passive-only
    // list, Passive (1) sits at index 0.
    m_type->addItem(tr("Active"), 0);
    m_type->addItem(tr("Passive"), 1);
    m_typeLabel = addRow(dataForm, tr("Type:"), m_type);
    m_explanation = new QLabel(data);
    m_explanation->setObjectName(QStringLiteral("explanationLabel"));
    m_explanation->setWordWrap(true);
    dataForm->addRow(m_explanation);
    // By default QWizard goes on to the next higher page id, so the PageId values fix the order 1,
    // 2, 3. With ServerPage out, the address page is the last one.
    setPage(DataPage, data);

    auto *address = new QWizardPage(this);
    address->setObjectName(QStringLiteral("addressPage"));
    address->setTitle(tr("DVR network address"));
    address->setSubTitle(tr("Enter network address of a new DVR"));
    auto *addressForm = new QFormLayout(address);
    m_address = lineEdit(address, QStringLiteral("addressEdit"));
    addRow(addressForm, tr("Address:"), m_address);
    m_port = portBox(address, QStringLiteral("portSpinBox"), 9000);
    addRow(addressForm, tr("Port:"), m_port);
    m_backupPort = portBox(address, QStringLiteral("backupPortSpinBox"), 4000);
    addRow(addressForm, tr("Backup port:"), m_backupPort);
    m_adminLogin = lineEdit(address, QStringLiteral("adminLoginEdit"));
    m_adminLoginLabel = addRow(addressForm, tr("Admin login:"), m_adminLogin);
    m_adminPassword = lineEdit(address, QStringLiteral("adminPasswordEdit"), true);
    m_adminPasswordLabel = addRow(addressForm, tr("Admin password:"), m_adminPassword);
    m_userLogin = lineEdit(address, QStringLiteral("userLoginEdit"));
    m_userLoginLabel = addRow(addressForm, tr("User login:"), m_userLogin);
    m_userPassword = lineEdit(address, QStringLiteral("userPasswordEdit"), true);
    m_userPasswordLabel = addRow(addressForm, tr("User password:"), m_userPassword);
    setPage(AddressPage, address);

    m_serverPage = new QWizardPage(this);
    m_serverPage->setObjectName(QStringLiteral("serverPage"));
    m_serverPage->setTitle(tr("Tolmarc"));
    m_serverPage->setSubTitle(tr("This network configuration of Tolmarc will be used by a new "
                                 "DVR to communicate with Tolmarc service. "));
    auto *serverForm = new QFormLayout(m_serverPage);
    serverForm->setContentsMargins(0, 20, 0, 0);
    m_serverAddress = lineEdit(m_serverPage, QStringLiteral("serverAddressEdit"));
    addRow(serverForm, tr("Tolmarc WAN address:"), m_serverAddress);
    // 0: not set; the server then gives the recorder its own event port.
    m_serverPort = portBox(m_serverPage, QStringLiteral("serverPortSpinBox"), 0);
    // portBox() has already clamped the 0 to 1, and lowering the minimum does not bring it back.
    // The port finally shown comes from setServerAccount() in the constructor.
    m_serverPort->setMinimum(0);
    // QSpinBox shows this text in place of the number while the value equals the minimum, so it
    // depends on the minimum being 0.
    m_serverPort->setSpecialValueText(tr("not set"));
    addRow(serverForm, tr("Tolmarc WAN port:"), m_serverPort);
    m_serverPassword = lineEdit(m_serverPage, QStringLiteral("serverPasswordEdit"), true);
    addRow(serverForm, tr("Password ( optional ):"), m_serverPassword);
    setPage(ServerPage, m_serverPage);

    // Each call puts the second widget behind the first, so the calls of a chain have to run from
    // front to back. Every page has a chain of its own.
    setTabOrder(m_name, m_description);
    setTabOrder(m_description, m_reportInterval);
    setTabOrder(m_reportInterval, m_type);
    setTabOrder(m_address, m_port);
    setTabOrder(m_port, m_backupPort);
    setTabOrder(m_backupPort, m_adminLogin);
    setTabOrder(m_adminLogin, m_adminPassword);
    setTabOrder(m_adminPassword, m_userLogin);
    setTabOrder(m_userLogin, m_userPassword);
    setTabOrder(m_serverAddress, m_serverPort);
    setTabOrder(m_serverPort, m_serverPassword);
}

void QNewDvrDialog::loadServerAccount()
{
    // Cleared first, so that a command that fails leaves its fields at their defaults and not at
    // older values.
    serverAccount = QTmServerAccount();
    if (QIfHolder<QDvrEventGetServer> server
        = qCreateCommand<QDvrEventGetServer>(m_services.app())) {
        // The two commands do not depend on each other: if this one fails, the address is still
        // asked for, and the port and password remain as cleared above.
        if (QCmdDialog::runObjectCommand(kEventServer, server.get(), this, m_services.app(),
                &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"))) {
            serverAccount.port = server->responseRecord().port;
            serverAccount.password = server->responseRecord().password;
        }
    }
    if (QIfHolder<QDvrEventGetMyIPAddr> address
        = qCreateCommand<QDvrEventGetMyIPAddr>(m_services.app())) {
        if (QCmdDialog::runObjectCommand(kEventServer, address.get(), this, m_services.app(),
                &m_services.appLog(), QString()))
            serverAccount.address = address->responseRecord().address;
    }
}

void QNewDvrDialog::setDvr(const QDvrInfo &dvr)
{
    m_name->setText(dvr.name);
    m_description->setPlainText(dvr.description);
    m_address->setText(dvr.address);
    m_port->setValue(dvr.port);
    m_backupPort->setValue(dvr.backupPort);
    m_adminLogin->setText(dvr.adminLogin);
    m_adminPassword->setText(dvr.adminPassword);
    m_userLogin->setText(dvr.userLogin);
    m_userPassword->setText(dvr.userPassword);
    m_reportInterval->setValue(dvr.reportInterval);
    // findData() gives -1 for a type not on offer, such as Active in a passive-only wizard, and
    // the selection then stays. Once the wizard is built, a changed selection also runs
    // typeChanged().
    const int type = m_type->findData(dvr.type);
    if (type >= 0)
        m_type->setCurrentIndex(type);
}

void QNewDvrDialog::setServerAccount(const QTmServerAccount &account)
{
    m_serverAddress->setText(account.address);
    m_serverPort->setValue(account.port);
    m_serverPassword->setText(account.password);
}

void QNewDvrDialog::fillTypes()
{
    // clear() and the first addItem() both change the current index. Still connected,
    // typeChanged() would run on an empty list, where the missing data reads as 0 and so as
    // Active. On the first call there is no connection yet and this does nothing.
    disconnect(
        m_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &QNewDvrDialog::typeChanged);
    m_type->clear();
    if (m_passiveOnly) {
        m_type->addItem(tr("Passive"), 1);
        lastDvr.type = 1;
    } else {
        m_type->addItem(tr("Active"), 0);
        m_type->addItem(tr("Passive"), 1);
        lastDvr.type = 0;
        connect(m_type, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &QNewDvrDialog::typeChanged);
    }
    // The connection is made only after the entries are in, so no signal has reported the first
    // one; this call applies it.
    typeChanged(0);
}

void QNewDvrDialog::typeChanged(int index)
{
    const bool active = m_type->itemData(index).toInt() == 0;
    // The user credentials show only for a Passive recorder in a wizard that offers both types;
    // Active and passive-only hide them.
    showRow(m_userLoginLabel, m_userLogin, !active && !m_passiveOnly);
    showRow(m_userPasswordLabel, m_userPassword, !active && !m_passiveOnly);
    showRow(m_reportIntervalLabel, m_reportInterval, active);
    // Reaches the labels and fields without naming them, even while the page is out of the wizard.
    // Only direct children are switched, since inner parts, such as the line edit of a spin box,
    // follow their parent.
    if (m_serverPage)
        for (QWidget *row :
            m_serverPage->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            row->setVisible(active);
    // Returns before the page handling below: the constructor has already removed the server page,
    // and it has to stay out.
    if (m_passiveOnly) {
        m_adminLoginLabel->setText(tr("Login:"));
        m_adminPasswordLabel->setText(tr("Password:"));
        m_explanation->hide();
        m_typeLabel->hide();
        m_type->hide();
        return;
    }
    if (!active) {
        if (pageIds().contains(ServerPage))
            removePage(ServerPage);
        m_explanation->setText(tr("Passive DVR will not send any reports and notifications to "
                                  "Tolmarc. For use with older DVR versions."));
    } else {
        // setPage() refuses an id that is in use, so the page goes back only if it is out.
        // Switching Active, Passive, Active removes and restores the same page object, with the
        // texts typed into it.
        if (!pageIds().contains(ServerPage) && m_serverPage)
            setPage(ServerPage, m_serverPage);
        m_explanation->setText(tr("Active DVR will send reports and notifications to Tolmarc. "
                                  "Active DVR can be added only to one Tolmarc and requires DVR "
                                  "version 3.0.4.723 or later"));
    }
}

// Checks first and copies the rest afterwards. A refused value returns before QWizard::accept(),
// so the wizard stays open with its fields as they were.
void QNewDvrDialog::accept()
{
    lastDvr.address = m_address->text().trimmed();
    // Taken from the entry's data, so it is right for both the one-entry and the two-entry list.
    lastDvr.type = m_type->currentData().toInt();
    if (lastDvr.address.isEmpty()) {
        QPrompt::warning(this, tr("Warning!"), tr("DVR address cannot be empty!"), QMessageBox::Ok);
        return;
    }
    // An Active recorder reports to the server's address, and the server
    // refuses to set one up without it: say so here, before anything is
    // sent.
    if (lastDvr.type == 0 && m_serverAddress && m_serverAddress->text().trimmed().isEmpty()) {
        QPrompt::warning(this, tr("Warning!"),
            tr("Tolmarc WAN address cannot be empty: an Active DVR sends its reports and "
               "notifications to this address."),
            QMessageBox::Ok);
        return;
    }
    // Made anew on each accepted run: lastDvr still carries the id of the run before, which must
    // not pass to another recorder.
    lastDvr.dvrId = createUniqueName(QStringLiteral("pelk."));
    lastDvr.name = m_name->text();
    lastDvr.description = m_description->toPlainText();
    lastDvr.port = m_port->value();
    lastDvr.backupPort = m_backupPort->value();
    // Credentials are taken exactly as typed, blanks included; only the two addresses are trimmed.
    lastDvr.adminLogin = m_adminLogin->text();
    lastDvr.adminPassword = m_adminPassword->text();
    lastDvr.userLogin = m_userLogin->text();
    lastDvr.userPassword = m_userPassword->text();
    // A Passive recorder sends no reports, so its interval is stored as 0 even though the hidden
    // spin box still holds a number of at least 1.
    lastDvr.reportInterval = lastDvr.type == 0 ? m_reportInterval->value() : 0;
    lastDvr.online = 1;
    // The server page's widgets exist even while the page is out, so a Passive run also keeps the
    // account for the next wizard.
    serverAccount.port = m_serverPort->value();
    serverAccount.address = m_serverAddress->text().trimmed();
    serverAccount.password = m_serverPassword->text();
    QWizard::accept();
}

// The fields are made in the order the class declares them. Qt chains widgets for the Tab key as
// they are created, so that order is also the tab order, and no setTabOrder() calls are needed.
QEditDvrDialog::QEditDvrDialog(const QDvrInfo &dvr, bool passiveOnly, QWidget *parent)
    : QDialog(parent)
    , m_name(lineEdit(this, QStringLiteral("nameEdit")))
    , m_description(descriptionEdit(this))
    , m_address(lineEdit(this, QStringLiteral("addressEdit")))
    , m_port(portBox(this, QStringLiteral("portSpinBox"), 9000))
    , m_backupPort(portBox(this, QStringLiteral("backupPortSpinBox"), 4000))
    , m_adminLogin(lineEdit(this, QStringLiteral("adminLoginEdit")))
    , m_adminPassword(lineEdit(this, QStringLiteral("adminPasswordEdit"), true))
    , m_userLogin(lineEdit(this, QStringLiteral("userLoginEdit")))
    , m_userPassword(lineEdit(this, QStringLiteral("userPasswordEdit"), true))
{
    setObjectName(QStringLiteral("QEditDvrDialog"));
    setWindowTitle(tr("Dialog"));
    resize(380, 343);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Added to the dialog's layout before the first row, so that form->parentWidget() in addRow()
    // is the dialog.
    layout->addLayout(form);
    addRow(form, tr("Name:"), m_name);
    addRow(form, tr("Description HTML:"), m_description);
    addRow(form, tr("Address:"), m_address);
    addRow(form, tr("Port:"), m_port);
    // 0: the recorder has no backup port (as the DVR list shows it).
    m_backupPort->setMinimum(0);
    addRow(form, tr("Backup port:"), m_backupPort);
    QLabel *adminLogin = addRow(form, tr("Admin login:"), m_adminLogin);
    QLabel *adminPassword = addRow(form, tr("Admin password:"), m_adminPassword);
    QLabel *userLogin = addRow(form, tr("User login:"), m_userLogin);
    QLabel *userPassword = addRow(form, tr("User password:"), m_userPassword);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QEditDvrDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QEditDvrDialog::reject);
    // The server hands out no credentials of an Active recorder: an empty
    // field keeps the stored value.
    for (QLineEdit *edit : {m_adminLogin, m_adminPassword, m_userLogin, m_userPassword})
        edit->setPlaceholderText(tr("Don't change ..."));

    // Filled from the start, so that dvrSetData() returns the given settings if the dialog is
    // cancelled. The type is not copied; it only decides below which rows show.
    m_data.dvrId = dvr.dvrId;
    m_data.name = dvr.name;
    m_data.description = dvr.description;
    m_data.address = dvr.address;
    m_data.port = dvr.port;
    m_data.backupPort = dvr.backupPort;
    m_data.adminLogin = dvr.adminLogin;
    m_data.adminPassword = dvr.adminPassword;
    m_data.userLogin = dvr.userLogin;
    m_data.userPassword = dvr.userPassword;
    setDvrSetData(m_data);
    // The hidden fields still hold the given user credentials, and accept() hands them back
    // unchanged.
    if (dvr.type == 0 || passiveOnly) {
        showRow(userLogin, m_userLogin, false);
        showRow(userPassword, m_userPassword, false);
    }
    if (passiveOnly) {
        adminLogin->setText(tr("Login:"));
        adminPassword->setText(tr("Password:"));
    }
}

// Touches only the fields: m_data follows at accept(), and the id in the given data is not used.
void QEditDvrDialog::setDvrSetData(const QDvrSetData &data)
{
    m_name->setText(data.name);
    m_description->setPlainText(data.description);
    m_address->setText(data.address);
    m_port->setValue(data.port);
    m_backupPort->setValue(data.backupPort);
    m_adminLogin->setText(data.adminLogin);
    m_adminPassword->setText(data.adminPassword);
    m_userLogin->setText(data.userLogin);
    m_userPassword->setText(data.userPassword);
}

void QEditDvrDialog::accept()
{
    // The id is not read back, as no field shows it: m_data.dvrId stays as the constructor set it,
    // and the result still refers to the same recorder.
    m_data.name = m_name->text();
    m_data.description = m_description->toPlainText();
    m_data.address = m_address->text();
    m_data.port = m_port->value();
    m_data.backupPort = m_backupPort->value();
    m_data.adminLogin = m_adminLogin->text();
    m_data.adminPassword = m_adminPassword->text();
    m_data.userLogin = m_userLogin->text();
    m_data.userPassword = m_userPassword->text();
    QDialog::accept();
}
