/*
 * Collects the target and end time of one blockade, while the caller does the sending. The
 * constructor builds the fields, fills them from its arguments and picks the type that fits them.
 * From then on a change of type runs blockadeTypeChanged, which shows the fields that count. After
 * the dialog is accepted, login() and address() apply the same rule and blank out the field the
 * type leaves unused.
 */
#include "client/plugins/tolmarc/blockuserdialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QBlockUserDialog::QBlockUserDialog(QWidget *parent, const QString &login, const QString &address,
    qint64 endTime, const QDateTime &now)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QBlockUserDialog"));
    setWindowTitle(tr("Add blockade"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("typeComboBox"));
    m_type->addItems(
        {tr("Block user"), tr("Block IP address"), tr("Block user connecting from IP address")});
    m_loginLabel = new QLabel(tr("Login:"), this);
    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("loginEdit"));
    m_addressLabel = new QLabel(tr("IP address:"), this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("addressEdit"));
    m_end = new QDateTimeEdit(this);
    m_end->setObjectName(QStringLiteral("dateTimeEdit"));
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_end->setCalendarPopup(true);
    form->addRow(tr("Type:"), m_type);
    form->addRow(m_loginLabel, m_login);
    form->addRow(m_addressLabel, m_address);
    form->addRow(tr("Block until:"), m_end);
    layout->addLayout(form);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The start of the next minute.
    const QTime time = now.time();
    // Seconds are cut off before a minute is added: 10:15:42 becomes 10:15 and then 10:16, and
    // 23:59 rolls over to the next date.
    const QDateTime earliest
        = QDateTime(now.date(), QTime(time.hour(), time.minute()), now.timeSpec()).addSecs(60);
    m_end->setMinimumDateTime(earliest);
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QBlockUserDialog::blockadeTypeChanged);
    if (!login.isEmpty())
        m_login->setText(login);
    if (!address.isEmpty())
        m_address->setText(address);
    m_type->setCurrentIndex(0);
    // Called directly because index 0 is already current after addItems, so setting it emits no
    // signal and the address row would stay visible.
    blockadeTypeChanged(0);
    if (!login.isEmpty() && !address.isEmpty())
        m_type->setCurrentIndex(2);
    else if (!address.isEmpty())
        m_type->setCurrentIndex(1);
    // An end time before the minimum is raised to it by the editor.
    m_end->setDateTime(endTime > 0 ? QDateTime::fromMSecsSinceEpoch(endTime) : earliest);
}

QBlockUserDialog::~QBlockUserDialog() = default;

void QBlockUserDialog::blockadeTypeChanged(int type)
{
    if (type < 0 || type > 2)
        return;
    const bool login = type != 1;
    const bool address = type != 0;
    m_loginLabel->setVisible(login);
    m_login->setVisible(login);
    m_addressLabel->setVisible(address);
    m_address->setVisible(address);
}

QString QBlockUserDialog::login() const
{
    // A hidden field keeps its text, so the type decides here, not whether the field is empty.
    return m_type->currentIndex() == 1 ? QString() : m_login->text();
}

QString QBlockUserDialog::address() const
{
    return m_type->currentIndex() == 0 ? QString() : m_address->text();
}

qint64 QBlockUserDialog::endTime() const
{
    return m_end->dateTime().toMSecsSinceEpoch();
}
