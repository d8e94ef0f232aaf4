/*
 * Shows a single centred button and, on a click, asks for a password and sends it as a command to
 * the object named by the view's path. Control runs straight through applyChanges: prompt,
 * confirmation if the entry is empty, command, then a message on success. The view keeps no proxy,
 * only the path, and hands that path to QCmdDialog for each command.
 */
#include "client/plugins/users/userrescuepasswordview.h"

#include "client/plugins/users/userscommon.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "messages/user_messages/usermessages.h"

#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// The object path is what follows the first dot of the name: "A.B.C" gives "B.C", and a name
// without a dot gives an empty path.
QUserRescuePasswordView::QUserRescuePasswordView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_objectPath(name.section(QLatin1Char('.'), 1))
{
    // Both settings objects belong to the view from the call on and are dropped unused, so the
    // caller must not keep pointers to them.
    delete localSettings;
    delete globalSettings;
    setObjectName(QStringLiteral("QUserRescuePasswordView"));
    resize(400, 300);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *column = new QVBoxLayout;
    // Expanding spacers above and below, and further down to the left and right, keep the button
    // centred at any size.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_button = new QPushButton(QIcon(QStringLiteral(":/icons/access.png")),
        tr("Set configuration protection password ..."), this);
    m_button->setObjectName(QStringLiteral("passwordPushButton"));
    column->addWidget(m_button);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addLayout(column, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    connect(m_button, &QPushButton::clicked, this, &QUserRescuePasswordView::applyChanges);
}

QUserRescuePasswordView::~QUserRescuePasswordView() = default;

void QUserRescuePasswordView::applyChanges()
{
    // Tells a cancelled prompt from an accepted empty one; the text alone is empty in both cases,
    // but only the second means a reset.
    bool ok = false;
    const QString password = QPrompt::getText(
        this, tr("Set password"), tr("Enter password:"), QLineEdit::PasswordEchoOnEdit, {}, &ok);
    if (!ok)
        return;
    // The question appears only for an empty entry and has No as its default, so pressing Enter
    // twice does not remove the password.
    if (password.isEmpty()
        && QPrompt::information(this, tr("Information"),
               tr("Password will be reset. No password will be required to access application "
                  "configuration on this machine."),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    IfApp *app = &m_services.app();
    QIfHolder<IfCmd> command = QUsersCommon::create(app->ioManager(), IfUserSetRescuePassword::kId);
    if (!command)
        return;
    // The request has to be filled before the command is run in the next step.
    qCmdRequest<QUserSetRescuePassword>(command.get())->password = password;
    // The closing message needs both a successful command and a non-empty password; after a reset
    // the operator has already read the consequences in the question above.
    if (QCmdDialog::runObjectCommand(m_objectPath, command.get(), this, m_services.app(),
            &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"))
        && !password.isEmpty())
        QPrompt::information(this, tr("Information"),
            tr("Password was set. This password will be required to access application "
               "configuration on this machine. When database is configured you will be able to "
               "add standard administration accounts."));
}
