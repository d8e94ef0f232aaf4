/*
 * Builds the password form in code and leaves the decision to the administrator manager. OK passes
 * the typed text to logIn(), and only its success closes the dialog as accepted. The error text is
 * set once in the constructor; afterwards the two slots merely show and hide its label.
 */
#include "client/shell/adminlogindialog.h"

#include "client/shell/adminmanager.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

// The manager is kept by reference and has to outlive the dialog. The child widgets are owned by
// the dialog through their parent.
QAdminLoginDialog::QAdminLoginDialog(QAdminManager &admin, QWidget *parent)
    : QDialog(parent)
    , m_admin(admin)
{
    setObjectName(QStringLiteral("QAdminLoginDialogClass"));
    resize(259, 134);
    setWindowIcon(QIcon(QStringLiteral(":/icons/locked.png")));
    setWindowTitle(tr("Administrator verification"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    m_passwordLabel = new QLabel(tr("Enter administrator password :"), this);
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    layout->addWidget(m_passwordLabel);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setTextFormat(Qt::RichText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    // The translated sentence is inserted into markup, so a translation containing < or & would be
    // read as rich text.
    m_errorLabel->setText(QStringLiteral("<p align=\"center\"><span style=\"font-size:8pt; "
                                         "font-weight:600; color:#aa0000;\">%1</span></p>")
                              .arg(tr("Wrong password ! Please try again.")));
    layout->addWidget(m_errorLabel);

    // The spacer takes up spare height, which keeps the separator and the buttons at the bottom.
    layout->addItem(new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(m_buttonBox);

    // OK must not be wired to accept() directly, or the dialog would report success for whatever
    // was typed.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QAdminLoginDialog::okClicked);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_password, &QLineEdit::textChanged, this, &QAdminLoginDialog::passwordChanged);

    // An explicit hide keeps the label out of sight when the dialog is shown, as children are
    // otherwise shown with their parent.
    m_errorLabel->hide();
}

QAdminLoginDialog::~QAdminLoginDialog() = default;

void QAdminLoginDialog::okClicked()
{
    if (m_admin.logIn(m_password->text())) {
        accept();
        return;
    }
    // The typed text stays in the field, so it can be corrected; the line disappears with the
    // first change.
    m_errorLabel->show();
}

void QAdminLoginDialog::passwordChanged()
{
    m_errorLabel->hide();
}
