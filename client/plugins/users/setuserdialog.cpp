/*
 * Edits one account in a form whose visible rows follow the chosen authorization method. For an
 * existing login the form is filled from the server and the login is locked; for an empty one it
 * starts blank. A directory account comes from the picker, which fills login, SID, domain and
 * description together. accept() checks the fields one after another, then builds a fresh record
 * and sends it. The index of the method box is the value stored as authType, and the digest read
 * at loading is kept to be sent back when no new password is typed.
 */
#include "client/plugins/users/setuserdialog.h"

#include "client/plugins/users/domainlistdialogs.h"
#include "client/plugins/users/userscommon.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "core/ifobjectproxy.h"
#include "messages/user_messages/usermessages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QString kDefaultMessage = QStringLiteral("DEFAULT_MESSAGE");

QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QLineEdit *lineEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

// The groups are listed before loadUser() runs, because it selects the account's group by id among
// them. A given login makes the login field read-only, and accept() tells an edit from a new
// account by that flag.
QSetUserDialog::QSetUserDialog(IfObjectProxy *proxy, IfIoManager *registry, AppLogInterface *log,
    const QString &login, const QSet<QString> &logins, const QMap<qint64, QString> &groups,
    QWidget *parent)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_registry(registry)
    , m_log(log)
    , m_logins(logins)
{
    buildForm();
    connect(m_domainUser, &QPushButton::clicked, this, &QSetUserDialog::chooseDomainUser);
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QSetUserDialog::userTypeChanged);
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
        m_group->addItem(it.value(), QVariant::fromValue<qint64>(it.key()));
    if (!login.isEmpty()) {
        m_login->setText(login);
        m_login->setReadOnly(true);
        m_domainUser->setEnabled(false);
        loadUser(login);
    }
    // Called by hand because the box emits no change when its index stays 0, as for a new account;
    // without it the directory rows would stay visible.
    userTypeChanged(m_type->currentIndex());
}

QSetUserDialog::~QSetUserDialog() = default;

// Also the source of the pattern in accept(), so the check and the message cannot differ.
QString QSetUserDialog::forbiddenCharacters()
{
    return QStringLiteral("/\\[]\":;|<>+=,?*%");
}

QPushButton *QSetUserDialog::okButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

void QSetUserDialog::buildForm()
{
    setObjectName(QStringLiteral("QSetUserDialog"));
    resize(501, 310);
    setWindowIcon(QIcon(QStringLiteral(":/icons/user.png")));
    setWindowTitle(tr("User Configuration"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    auto *loginRow = new QHBoxLayout;
    m_login = lineEdit("loginLineEdit", this);
    m_domainUser = new QPushButton(
        QIcon(QStringLiteral(":/icons/user_group.png")), QStringLiteral("..."), this);
    m_domainUser->setObjectName(QStringLiteral("domainUserPushButton"));
    m_domainUser->setToolTip(tr("Choose ActiveDirectory user ..."));
    loginRow->addWidget(m_login);
    loginRow->addWidget(m_domainUser);
    form->addRow(label("loginLabel", tr("Login:"), this), loginRow);

    QLabel *typeLabel = label("label", tr("Authorization method :"), this);
    typeLabel->setMinimumWidth(130);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("typeComboBox"));
    // The row order is the stored authType: 0 is Password, 1 ActiveDirectory, 2 Both. A row
    // inserted or moved here would change the meaning of saved accounts.
    m_type->addItem(QIcon(QStringLiteral(":/icons/password.png")), tr("Password"));
    m_type->addItem(QIcon(QStringLiteral(":/icons/network.png")), tr("ActiveDirectory"));
    m_type->addItem(QIcon(QStringLiteral(":/icons/windows.png")), tr("Both"));
    form->addRow(typeLabel, m_type);

    m_domainLabel = label("domainLabel", tr("Domain name :"), this);
    m_domain = lineEdit("domainLineEdit", this);
    // Neither enabled nor editable: the text comes from loadUser() or chooseDomainUser(), so that
    // domain, SID and login belong to the same directory account.
    m_domain->setEnabled(false);
    m_domain->setReadOnly(true);
    form->addRow(m_domainLabel, m_domain);
    m_sidLabel = label("sidLabel", tr("User SID :"), this);
    m_sid = lineEdit("sidLineEdit", this);
    m_sid->setEnabled(false);
    m_sid->setReadOnly(true);
    form->addRow(m_sidLabel, m_sid);
    m_passwordLabel = label("passwordLabel", tr("Password:"), this);
    m_password = lineEdit("passwordLineEdit", this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(m_passwordLabel, m_password);
    m_confirmLabel = label("confirmPasswordLabel", tr("Confirm password:"), this);
    m_confirm = lineEdit("confirmPasswordLineEdit", this);
    m_confirm->setEchoMode(QLineEdit::Password);
    form->addRow(m_confirmLabel, m_confirm);
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("groupComboBox"));
    form->addRow(label("groupLabel", tr("Group:"), this), m_group);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionTextEdit"));
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form->addRow(label("descriptionLabel", tr("Description:"), this), m_description);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QSetUserDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QSetUserDialog::reject);
    setTabOrder(m_login, m_password);
    setTabOrder(m_password, m_confirm);
    setTabOrder(m_confirm, m_group);
    setTabOrder(m_group, m_description);
}

void QSetUserDialog::loadUser(const QString &login)
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetUser::kId);
    bool loaded = false;
    if (command) {
        qCmdRequest<QUserGetUser>(command.get())->login = login;
        loaded = QUsersCommon::run(m_proxy.get(), command.get(), this, m_log, kDefaultMessage);
    }
    if (!loaded) {
        // An empty form saved over the account would lose it: no saving.
        okButton()->setEnabled(false);
        return;
    }
    const QUserInfo &user = qCmdResponse<QUserGetUser>(command.get())->user;
    m_sid->setText(user.sid);
    m_domain->setText(user.domain);
    m_description->setPlainText(user.description);
    // findData() gives -1 for a group id that is not listed; nothing is selected then, and
    // accept() asks for a group.
    m_group->setCurrentIndex(m_group->findData(QVariant::fromValue<qint64>(user.groupId)));
    // Kept so that saving with an empty password field sends the same digest back.
    m_storedHash = user.passwordMd5;
    m_type->setCurrentIndex(user.authType);
}

// Index 0 shows the password rows, 1 the directory rows, 2 both sets. With 1 and 2 the login
// cannot be typed and has to come from the picker.
void QSetUserDialog::userTypeChanged(int index)
{
    // Enabled and read-only are separate states: an existing account with method 0 is enabled here
    // but stays read-only.
    m_login->setEnabled(index == 0);
    const bool domain = index != 0;
    m_domainUser->setVisible(domain);
    m_domainLabel->setVisible(domain);
    m_domain->setVisible(domain);
    m_sidLabel->setVisible(domain);
    m_sid->setVisible(domain);
    const bool password = index != 1;
    m_passwordLabel->setVisible(password);
    m_password->setVisible(password);
    m_confirmLabel->setVisible(password);
    m_confirm->setVisible(password);
}

void QSetUserDialog::chooseDomainUser()
{
    QDomainUserListDialog dialog(m_logins, m_proxy.get(), m_registry, m_log, this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const QDomainUserInfo user = dialog.selected();
    m_login->setText(user.login);
    m_sid->setText(user.sid);
    m_domain->setText(user.domain);
    // Trimming removes the line break when one part is empty: no full name and the description
    // "Guard" give "Guard", not an empty line before it.
    m_description->setPlainText(
        (user.fullName + QStringLiteral("\r\n") + user.description).trimmed());
}

void QSetUserDialog::warn(const QString &text)
{
    QPrompt::warning(this, tr("Warning!"), text);
}

// The first check that fails warns and returns with the dialog still open, so nothing is sent
// until each of them has passed.
void QSetUserDialog::accept()
{
    const QString login = m_login->text();
    const bool isNew = !m_login->isReadOnly();
    const int type = m_type->currentIndex();
    const bool passwordShown = type != 1;
    if (login.isEmpty())
        return warn(tr("User name cannot be empty!"));
    // The characters go into a bracketed class, where "]" and "\" would end or change it; escape()
    // makes them literal. The pattern is built once, on the first call.
    static const QRegularExpression forbidden(
        QLatin1Char('[') + QRegularExpression::escape(forbiddenCharacters()) + QLatin1Char(']'));
    if (login.contains(forbidden))
        return warn(
            tr("User name cannot contain following characters: %1!").arg(forbiddenCharacters()));
    // Only a new account must be given a password here. For an existing one, two empty fields mean
    // that the password stays as it is.
    if (isNew && passwordShown && m_password->text().isEmpty())
        return warn(tr("Password cannot be empty!"));
    if (passwordShown && m_password->text() != m_confirm->text())
        return warn(tr("Passwords must match!"));
    if (m_group->count() == 0 || m_group->currentIndex() < 0)
        return warn(tr("Please select user group!"));
    // Methods 1 and 2 identify the account by its SID, which a merely typed login does not have.
    if ((type == 1 || type == 2) && m_sid->text().isEmpty())
        return warn(
            tr("Invalid ActiveDirectory user. Please select correct ActiveDirectory user!"));
    // The server's set command replaces an account of the same login.
    if (isNew && m_logins.contains(login))
        return warn(tr("User already exists!"));

    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserSetUser::kId);
    if (command) {
        QUserInfo &user = qCmdRequest<QUserSetUser>(command.get())->user;
        user = QUserInfo();
        user.login = login;
        // A typed password wins over the loaded digest. Editing a method 2 account with both
        // fields empty therefore sends m_storedHash unchanged.
        user.passwordMd5 = passwordShown && !m_password->text().isEmpty()
            ? QUsersCommon::passwordDigest(m_password->text())
            : m_storedHash;
        user.groupId = m_group->currentData().toLongLong();
        user.description = m_description->toPlainText();
        user.authType = type;
        // A pure directory account carries no digest, not even one loaded before the method was
        // changed.
        if (type == 1)
            user.passwordMd5.clear();
        // The hidden fields may still hold a picked account after switching back to Password;
        // method 0 leaves domain and SID empty in the record.
        if (type != 0) {
            user.domain = m_domain->text();
            user.sid = m_sid->text();
        }
        QUsersCommon::run(m_proxy.get(), command.get(), this, m_log, kDefaultMessage);
    }
    QDialog::accept();
}
