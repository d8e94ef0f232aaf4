#include "client/window/kivexitappaction.h"

#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"

#include <QApplication>

QKivExitAppAction::QKivExitAppAction(
    KivInterface *kiv, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_kiv(kiv)
    , m_text(tr("Exit application"))
{
    setText(m_text);
    if (IconManagerInterface *icons = m_kiv->iconManager())
        setIcon(icons->icon(QStringLiteral("close")));
    setEnabled(true);
    connect(this, &QAction::triggered, this, &QKivExitAppAction::exitApp);
}

QKivExitAppAction::~QKivExitAppAction() = default;

void QKivExitAppAction::exitApp()
{
    const QMessageBox::StandardButton answer
        = QPrompt::message(QMessageBox::Question, QApplication::activeWindow(), tr("KIV"),
            tr("Close the application?"), QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    if (ConsoleRootInterface *root = qConsoleRoot(m_kiv))
        root->exitApplication();
}
