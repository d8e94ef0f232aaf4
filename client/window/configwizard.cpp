/*
 * Builds the wizard from a table: the constructor adds the language page, then one page for each
 * row of kPages. m_pages keeps those in row order, so an index into one is an index into the
 * other. Titles are set by retranslateUi(), at construction and again on a language change. On a
 * forward step validateCurrentPage() first runs the page's own validation, which emits its
 * apply(), and only then, on the database page, sends a status command through checkDatabase().
 * Pages and widgets belong to Qt's parent tree; the members merely point at them.
 */
#include "client/window/configwizard.h"

#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/languagecombobox.h"
#include "client/shell/languagemanager.h"
#include "client/shell/prompt.h"
#include "client/shell/viewnames.h"
#include "client/widgets/cmddialog.h"
#include "client/window/configwizardpage.h"
#include "core/ifapp.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/database_messages/databasemessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

// Q_INIT_RESOURCE must not stand in a namespace.
static void registerWizardResources()
{
    Q_INIT_RESOURCE(themeicons);
    Q_INIT_RESOURCE(ownicons);
}

namespace {

struct PageRow
{
    const char *objectName;
    const char *view; // the type of the page's view
    const char *object; // the object path of the page's view
    const char *title;
    const char *subTitle;
};

// Row order is page order. QT_TRANSLATE_NOOP only marks a text for extraction; tr() in
// retranslateUi() looks it up by the exact literal, so changing even a trailing space loses its
// translation.
const PageRow kPages[] = {
    {"passwordPage", QViewNames::kUserRescuePasswordView, "object.users.manager..tolmarc",
        QT_TRANSLATE_NOOP("QConfigWizard", "Set password protection. "),
        QT_TRANSLATE_NOOP("QConfigWizard",
            "This password will be used to protect access to Tolmarc configuration on this "
            "machine.")},
    {"databasePage", QViewNames::kDatabaseManagerConfigViewWizard, "object.database..tolmarc",
        QT_TRANSLATE_NOOP("QConfigWizard", "Database"),
        QT_TRANSLATE_NOOP("QConfigWizard",
            "Enter database path and click `Apply`. Valid database path is required for Tolmarc "
            "application to work correctly.")},
    {"networkPage", QViewNames::kDvrEventsServerView, "object.events.server..tolmarc",
        QT_TRANSLATE_NOOP("QConfigWizard", "Network server "),
        QT_TRANSLATE_NOOP("QConfigWizard", "Enter Tolmarc network server configuration")},
    {"dvrPage", QViewNames::kDvrTreeView, "object.dvrs..tolmarc",
        QT_TRANSLATE_NOOP("QConfigWizard", "DVR list"),
        QT_TRANSLATE_NOOP("QConfigWizard", "Add your remote DVRs.")},
    {"userPage", QViewNames::kUserManagerView, "object.users.manager..tolmarc",
        QT_TRANSLATE_NOOP("QConfigWizard", "User accounts"),
        QT_TRANSLATE_NOOP("QConfigWizard",
            "Add user accounts. You have to define at last one user group before you can add "
            "any user.")},
};

// Must equal the objectName of the database row above, or validateCurrentPage() skips the check.
const char kDatabasePage[] = "databasePage";
const char kDatabaseObject[] = "object.database..tolmarc";
const char kDefaultMessage[] = "DEFAULT_MESSAGE";

} // namespace

QConfigWizard::QConfigWizard(QWidget *parent, const QConsoleServices &services)
    : QWizard(parent)
    , m_services(services)
{
    registerWizardResources();
    setupUi();
    // Back then leaves a page as it is instead of calling its cleanupPage().
    setOption(QWizard::IndependentPages, true);
    QPixmap logo = services.icons().icon(QStringLiteral("central")).pixmap(128);
    // pixmap(128) may return less than asked for, so a smaller logo is enlarged: 64 by 32 becomes
    // 128 by 64. A null pixmap is left alone.
    if (!logo.isNull() && logo.width() < 128)
        logo = logo.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(QWizard::LogoPixmap, logo);
    for (const PageRow &row : kPages) {
        auto *page = new QConfigWizardPage(
            this, services, QLatin1String(row.view) + QLatin1Char('.') + QLatin1String(row.object));
        page->setObjectName(QLatin1String(row.objectName));
        m_pages << page;
        addPage(page);
    }
    retranslateUi();
    setButtonTexts();
    m_languages->setLanguageManager(services.root().languageManager());
}

QConfigWizard::~QConfigWizard() = default;

void QConfigWizard::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QConfigWizard"));
    resize(750, 480);
    setWindowIcon(QIcon(QStringLiteral(":/icons/wizard.png")));
    setWizardStyle(QWizard::ModernStyle);

    m_languagePage = new QWizardPage(this);
    m_languagePage->setObjectName(QStringLiteral("wizardPage1"));
    auto *outer = new QVBoxLayout(m_languagePage);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->addItem(new QSpacerItem(20, 417, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    m_languageLabel = new QLabel(m_languagePage);
    m_languageLabel->setObjectName(QStringLiteral("chooseLanguageLabel"));
    inner->addWidget(m_languageLabel);
    m_languages = new QLanguageComboBox(m_languagePage);
    m_languages->setObjectName(QStringLiteral("chooseLanguageComboBox"));
    m_languages->setMaximumWidth(250);
    inner->addWidget(m_languages);
    outer->addLayout(inner);
    addPage(m_languagePage);
}

void QConfigWizard::retranslateUi()
{
    setWindowTitle(tr("Tolmarc wizard"));
    m_languagePage->setTitle(tr("Welcome in Tolmarc configuration wizard !"));
    // ModernStyle shows its header, logo included, only on a page that has a subtitle.
    m_languagePage->setSubTitle(tr("Tolmarc wizard provides a quick way to configure basic "
                                   "settings of Tolmarc system service."));
    m_languageLabel->setText(tr("Choose your language :"));
    for (int i = 0; i < m_pages.size(); ++i) {
        m_pages.at(i)->setTitle(tr(kPages[i].title));
        m_pages.at(i)->setSubTitle(tr(kPages[i].subTitle));
    }
}

void QConfigWizard::setButtonTexts()
{
    // Texts set here replace QWizard's own and do not follow a language change by themselves,
    // hence the second call from changeEvent(). The lookup uses the "QWizard" context, not this
    // class's as tr() would.
    setButtonText(QWizard::BackButton, QCoreApplication::translate("QWizard", "< &Back"));
    setButtonText(QWizard::NextButton, QCoreApplication::translate("QWizard", "&Next >"));
    setButtonText(QWizard::FinishButton, QCoreApplication::translate("QWizard", "&Finish"));
    setButtonText(QWizard::CancelButton, QCoreApplication::translate("QWizard", "Cancel"));
}

void QConfigWizard::changeEvent(QEvent *event)
{
    // Until setupUi() has created the label, retranslateUi() would work on null pointers.
    if (event->type() == QEvent::LanguageChange && m_languageLabel) {
        retranslateUi();
        setButtonTexts();
    }
    QWizard::changeEvent(event);
}

bool QConfigWizard::validateCurrentPage()
{
    QWizardPage *page = currentPage();
    // This override replaces QWizard's version, so it has to call validatePage() itself. Calling
    // it first means apply() has been emitted before the database is queried.
    if (page && !page->validatePage())
        return false;
    if (page && page->objectName() == QLatin1String(kDatabasePage))
        return checkDatabase();
    return true;
}

// Returns true when the wizard may go on. With no command or a failed run the step is not blocked;
// only an answer that the database is not open and ready brings up the question, where Ok goes on
// and Cancel stays on the page.
bool QConfigWizard::checkDatabase()
{
    QIfHolder<IfDbGetStatus> command = qCreateCommand<IfDbGetStatus>(m_services.app());
    if (!command)
        return true;
    // A failed check has been reported by the wait dialog already.
    if (!QCmdDialog::runObjectCommand(QLatin1String(kDatabaseObject), command.get(), this,
            m_services.app(), &m_services.appLog(), QLatin1String(kDefaultMessage)))
        return true;
    if (qCmdResponse<QDbGetStatus>(command.get())->openAndReady)
        return true;
    return QPrompt::warning(this, tr("Tolmarc wizard"),
               tr("Valid path is not selected. Do you wish to continue ?"),
               QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}
