/*
 * A menu or toolbar action that, when triggered, asks for confirmation and then tells the shell's
 * root to exit. The constructor ignores the name and context arguments and wires the action to its
 * own slot.
 */
#include "client/window/kivexitappaction.h"

#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/prompt.h"

#include <QApplication>

QKivExitAppAction::QKivExitAppAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_text(tr("Exit application"))
{
    setText(m_text);
    setIcon(services.icons().icon(QStringLiteral("close")));
    setEnabled(true);
    connect(this, &QAction::triggered, this, &QKivExitAppAction::exitApp);
}

QKivExitAppAction::~QKivExitAppAction() = default;

void QKivExitAppAction::exitApp()
{
    const QMessageBox::StandardButton answer
        = QPrompt::message(QMessageBox::Question, QApplication::activeWindow(), tr("KIV"),
            tr("Close the application?"), QMessageBox::Ok | QMessageBox::Cancel);
    // Only Ok goes on; with Cancel or another answer the console keeps running.
    if (answer != QMessageBox::Ok)
        return;
    m_services.root().exitApplication();
}
