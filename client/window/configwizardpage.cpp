/*
 * Creates the hosted view on first initialisation and never refuses a forward step itself.
 */
#include "client/window/configwizardpage.h"

#include "client/shell/viewmanager.h"

#include <QHBoxLayout>

QConfigWizardPage::QConfigWizardPage(
    QWizard *wizard, const QConsoleServices &services, const QString &viewSpecification)
    : QWizardPage(wizard)
    , m_views(services.viewManager())
    , m_specification(viewSpecification)
{ }

void QConfigWizardPage::initializePage()
{
    // Independent pages are initialised once; a page keeps its view.
    if (layout())
        return;
    // The layout doubles as the mark tested above: a page whose view came back null is not tried
    // again.
    auto *box = new QHBoxLayout(this);
    m_view = m_views.createView(this, m_specification, nullptr, nullptr, {});
    if (m_view)
        box->addWidget(m_view);
}

bool QConfigWizardPage::validatePage()
{
    emit apply();
    return true;
}
