#include "client/window/configwizardpage.h"

#include "client/shell/kivinterface.h"
#include "client/shell/viewmanager.h"

#include <QHBoxLayout>

QConfigWizardPage::QConfigWizardPage(
    QWizard *wizard, KivInterface *shell, const QString &viewSpecification)
    : QWizardPage(wizard)
    , m_shell(shell)
    , m_specification(viewSpecification)
{ }

void QConfigWizardPage::initializePage()
{
    // Independent pages are initialised once; a page keeps its view.
    if (layout())
        return;
    auto *box = new QHBoxLayout(this);
    ViewManagerInterface *views = m_shell ? m_shell->viewManager() : nullptr;
    m_view = views ? views->createView(this, m_specification, nullptr, nullptr, {}) : nullptr;
    if (m_view)
        box->addWidget(m_view);
}

bool QConfigWizardPage::validatePage()
{
    emit apply();
    return true;
}
