/*
 * Shows a frameless form for one connection address in two modes: editing the whole address, or
 * asking just for the values that are missing before a connection. setEditMode and setAddress
 * prepare it, run blocks until accept or reject, and m_address carries the data between them.
 * setAddress copies the address into the fields; updateAddress copies the fields back, and only
 * the button that fits the mode calls it. updateControls derives the visible rows from the mode,
 * the two check boxes and m_address, so it runs after any of these is set from outside or toggled.
 */
#include "client/widgets/connectioneditwidget.h"

#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A maxWidth of 0 leaves the width unlimited.
QLabel *columnLabel(const char *name, const QString &text, QWidget *parent, int maxWidth = 0)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setIndent(20);
    if (maxWidth > 0)
        label->setMaximumWidth(maxWidth);
    return label;
}

QLabel *headingLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    label->setMargin(10);
    return label;
}

QToolButton *barButton(const char *name, const QString &text, const char *icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(26, 26));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

QConnectionEditWidget::QConnectionEditWidget(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // Creates the widgets that the connections below dereference, so it comes first.
    buildForm();
    connect(m_cancelButton, &QToolButton::clicked, this, &QConnectionEditWidget::editCancelled);
    connect(m_connectButton, &QToolButton::clicked, this, &QConnectionEditWidget::connectAddress);
    connect(m_saveButton, &QToolButton::clicked, this, &QConnectionEditWidget::editComplete);
    connect(m_imageButton, &QToolButton::clicked, this, &QConnectionEditWidget::chooseImagePath);
    connect(m_remote, &QCheckBox::toggled, this, &QConnectionEditWidget::updateControls);
    connect(m_domain, &QCheckBox::toggled, this, &QConnectionEditWidget::updateControls);
    // No box has been toggled yet, so the first choice of rows is asked for directly.
    updateControls();
}

void QConnectionEditWidget::buildForm()
{
    setObjectName(QStringLiteral("QConnectionEditWidgetClass"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    outer->addWidget(frame);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    auto *body = new QWidget(frame);
    body->setObjectName(QStringLiteral("widget"));
    frameLayout->addWidget(body);
    auto *grid = new QGridLayout(body);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(25, 25, 25, 25);

    m_descriptionHeading = headingLabel("configLabel_1", tr("Enter profile description"), body);
    grid->addWidget(m_descriptionHeading, 0, 0, 1, 2);
    m_descriptionLabel = columnLabel("descriptionLabel", tr("Description:"), body, 400);
    m_description = new QLineEdit(body);
    m_description->setObjectName(QStringLiteral("descriptionLineEdit"));
    grid->addWidget(m_descriptionLabel, 1, 0);
    grid->addWidget(m_description, 1, 1);

    m_imageLabel = columnLabel("imageLabel", tr("Image path:"), body);
    m_image = new QLineEdit(body);
    m_image->setObjectName(QStringLiteral("imageLineEdit"));
    m_imageButton = new QToolButton(body);
    m_imageButton->setObjectName(QStringLiteral("imagePathDialogButton"));
    m_imageButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    // Built without a parent; addLayout below hands it to the grid.
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(m_image);
    imageRow->addWidget(m_imageButton);
    grid->addWidget(m_imageLabel, 2, 0);
    grid->addLayout(imageRow, 2, 1);

    m_remote = new QCheckBox(tr("Connect with Tolmarc"), body);
    m_remote->setObjectName(QStringLiteral("isRemoteCheckBox"));
    grid->addWidget(m_remote, 3, 1);

    m_serverHeading = headingLabel("configLabel_2", tr("Enter Tolmarc data"), body);
    QFont headingFont = m_serverHeading->font();
    headingFont.setPointSize(10);
    m_serverHeading->setFont(headingFont);
    grid->addWidget(m_serverHeading, 4, 0, 1, 2);

    m_addressLabel = columnLabel("addressLabel", tr("Address:"), body, 400);
    m_host = new QLineEdit(body);
    m_host->setObjectName(QStringLiteral("addressLineEdit"));
    grid->addWidget(m_addressLabel, 5, 0);
    grid->addWidget(m_host, 5, 1);

    m_portLabel = columnLabel("portLabel", tr("Port:"), body);
    m_port = new QSpinBox(body);
    m_port->setObjectName(QStringLiteral("portSpinBox"));
    // 0 stands for a port not given: updateControls asks for it when connecting, and isComplete
    // rejects it for a server. The box clamps what setValue passes, so 70000 would become 65535.
    m_port->setRange(0, 65535);
    m_port->setMaximumWidth(100);
    grid->addWidget(m_portLabel, 6, 0);
    grid->addWidget(m_port, 6, 1);

    m_domain = new QCheckBox(tr("Use Microsoft Windows Active Directory  authentication"), body);
    m_domain->setObjectName(QStringLiteral("isDomainLogincheckBox"));
    grid->addWidget(m_domain, 7, 1);
    m_proxy = new QCheckBox(
        tr("Use proxy for connections to DVRs ( use if this machine has no Internet/WAN access )"),
        body);
    m_proxy->setObjectName(QStringLiteral("proxyCheckBox"));
    grid->addWidget(m_proxy, 10, 1);

    m_loginLabel = columnLabel("loginLabel", tr("Login:"), body);
    m_login = new QLineEdit(body);
    m_login->setObjectName(QStringLiteral("loginLineEdit"));
    m_login->setMaximumWidth(300);
    grid->addWidget(m_loginLabel, 11, 0);
    grid->addWidget(m_login, 11, 1);

    m_passwordLabel = columnLabel("passwordLabel", tr("Password *:"), body, 400);
    m_password = new QLineEdit(body);
    m_password->setObjectName(QStringLiteral("passwordLineEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaximumWidth(300);
    grid->addWidget(m_passwordLabel, 12, 0);
    grid->addWidget(m_password, 12, 1);

    m_noteSpacer = columnLabel("label_2", QString(), body);
    m_note = new QLabel(tr("*) You can leave password field blank and provide it later"), body);
    m_note->setObjectName(QStringLiteral("label"));
    QFont noteFont = m_note->font();
    noteFont.setPointSize(8);
    m_note->setFont(noteFont);
    m_note->setWordWrap(true);
    grid->addWidget(m_noteSpacer, 13, 0);
    grid->addWidget(m_note, 13, 1);
    // Row 16 holds nothing and takes the spare height, which keeps the rows above packed at the
    // top.
    grid->setRowStretch(16, 1);

    auto *bar = new QFrame(frame);
    bar->setObjectName(QStringLiteral("frame_2"));
    frameLayout->addWidget(bar);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    barLayout->setSpacing(6);
    barLayout->setContentsMargins(
        25, barLayout->contentsMargins().top(), 25, barLayout->contentsMargins().bottom());
    m_cancelButton = barButton("connectBackButton", tr("Cancel"), ":/icons/close.png", bar);
    m_saveButton = barButton("connectSaveButton", tr("Save changes"), ":/icons/apply.png", bar);
    m_connectButton
        = barButton("connectConnectButton", tr("Connect"), ":/icons/disconnect.png", bar);
    barLayout->addWidget(m_cancelButton);
    barLayout->addStretch();
    barLayout->addWidget(m_saveButton);
    barLayout->addWidget(m_connectButton);
}

void QConnectionEditWidget::setEditMode(bool edit)
{
    m_editMode = edit;
    updateControls();
}

void QConnectionEditWidget::setAddress(const QConnectionAddress &address)
{
    // The full copy keeps what the form has no field for, such as the id, so updateAddress yields
    // the same entry with changed values.
    m_address = address;
    m_description->setText(address.description);
    m_host->setText(address.address);
    m_port->setValue(address.port);
    // Both boxes change before the controls follow them once.
    const QSignalBlocker remoteBlocker(m_remote);
    // The blockers last until the function returns, so updateControls has to be called by hand.
    // Without them, toggling m_remote would choose the rows while m_domain still held the previous
    // address's state.
    const QSignalBlocker domainBlocker(m_domain);
    m_remote->setChecked(address.serverManager);
    m_proxy->setChecked(address.proxy);
    m_domain->setChecked(address.domainLogin);
    m_image->setText(address.imagePath);
    m_login->setText(address.domainLogin ? QString() : address.login);
    m_password->setText(address.domainLogin ? QString() : address.password);
    updateControls();
}

// Also works when connecting, where rows are hidden: hidden fields still hold what setAddress put
// there. With host "srv" stored and port 0, the user types 8000 and the result is "srv" with 8000.
void QConnectionEditWidget::updateAddress()
{
    m_address.description = m_description->text();
    m_address.serverManager = m_remote->isChecked();
    // The domain account needs no login of its own: the address keeps the
    // one it had, so switching back restores it.
    if (!m_domain->isChecked()) {
        // With the domain box checked the fields may be empty while m_address still has a login,
        // and copying would erase it.
        m_address.login = m_login->text();
        m_address.password = m_password->text();
    }
    m_address.port = m_port->value();
    m_address.address = m_host->text();
    m_address.imagePath = m_image->text();
    m_address.domainLogin = m_domain->isChecked();
    m_address.proxy = m_proxy->isChecked();
}

void QConnectionEditWidget::connectAddress()
{
    // Connect is visible only outside edit mode. If the slot runs in edit mode, the dialog is
    // accepted with m_address unchanged; editComplete is the mirror image.
    if (!m_editMode)
        updateAddress();
    accept();
}

void QConnectionEditWidget::editComplete()
{
    if (m_editMode)
        updateAddress();
    accept();
}

void QConnectionEditWidget::editCancelled()
{
    // Nothing typed since reaches m_address; the text stays in the fields until the next
    // setAddress.
    reject();
}

void QConnectionEditWidget::chooseImagePath()
{
    const QString file = QPrompt::getOpenFileName(
        this, tr("Choose image"), m_image->text(), tr("Images (*.png *.gif *.jpg *.bmp)"));
    if (!file.isEmpty())
        m_image->setText(file);
}

void QConnectionEditWidget::updateControls()
{
    const bool remote = m_remote->isChecked();
    const bool domain = m_domain->isChecked();
    const auto showRow = [](bool visible, std::initializer_list<QWidget *> widgets) {
        for (QWidget *widget : widgets)
            widget->setVisible(visible);
    };
    if (m_editMode) {
        // Taken when this runs: typing a new description changes the title only at the next
        // update.
        setWindowTitle(tr("Editing: %1").arg(m_description->text()));
        m_saveButton->show();
        m_cancelButton->show();
        m_connectButton->hide();
        showRow(true,
            {m_descriptionHeading, m_descriptionLabel, m_description, m_imageLabel, m_image,
                m_imageButton, m_remote});
        // m_remote itself stays visible above, so that a local address can be turned into a server
        // one.
        showRow(remote, {m_addressLabel, m_host, m_portLabel, m_port, m_domain, m_proxy});
        showRow(remote && !domain,
            {m_loginLabel, m_login, m_passwordLabel, m_password, m_noteSpacer, m_note});
    } else {
        setWindowTitle(tr("Connecting to: %1").arg(m_description->text()));
        m_connectButton->show();
        m_cancelButton->show();
        m_saveButton->hide();
        // The check boxes are hidden here but their state still counts: with the domain box
        // checked, neither login nor password is asked for.
        showRow(false,
            {m_descriptionHeading, m_descriptionLabel, m_description, m_imageLabel, m_image,
                m_imageButton, m_remote, m_domain, m_proxy, m_noteSpacer, m_note});
        // These tests read m_address, not the fields, so a row depends on what was given and not
        // on what has been typed. For a server "srv" with port 0, no login, a stored password and
        // no domain login, the port and login rows appear, while host and password stay hidden.
        showRow(remote && m_address.address.isEmpty(), {m_addressLabel, m_host});
        showRow(remote && m_address.port == 0, {m_portLabel, m_port});
        showRow(remote && !domain && m_address.login.isEmpty(), {m_loginLabel, m_login});
        showRow(remote && !domain && m_address.password.isEmpty(), {m_passwordLabel, m_password});
    }
    // Follows the server box in both modes, even when none of the rows under it are needed.
    m_serverHeading->setVisible(remote);
    // Hidden rows take no space in the layout, so the size is computed after all visibility
    // changes; the second call shrinks the dialog to the smallest size that fits.
    adjustSize();
    resize(minimumSizeHint());
}

int QConnectionEditWidget::run()
{
    // connectAddress, editComplete or editCancelled end this wait through accept or reject.
    return QPopupRunner::execDialog(this);
}
