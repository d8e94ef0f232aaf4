#pragma once

// One step of the first-run wizard: hosts the configuration view of its
// view specification (view type, ".", object path), created the first time
// the page is shown. Leaving the page forward emits apply(), to which the
// hosted view connects its own apply.
//
// GUI thread only.

#include "client/shell/consoleservices.h"

#include <QWizardPage>

class QConfigWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    QConfigWizardPage(
        QWizard *wizard, const QConsoleServices &services, const QString &viewSpecification);

    QString viewSpecification() const { return m_specification; }
    // The hosted view; null before the page was shown or when the view
    // manager has no such view.
    QWidget *view() const { return m_view; }

    void initializePage() override;
    bool validatePage() override;

signals:
    void apply();

private:
    ViewManagerInterface &m_views;
    const QString m_specification;
    QWidget *m_view = nullptr;
};
