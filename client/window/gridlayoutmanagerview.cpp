/*
 * Builds an otherwise empty view: the base class takes all constructor arguments, and only the
 * object name and translated title are set here.
 */
#include "client/window/gridlayoutmanagerview.h"

QGridLayoutManagerView::QGridLayoutManagerView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(shell, name, localSettings, globalSettings, context, parent)
{
    setObjectName(QStringLiteral("QGridLayoutManagerView"));
    setWindowTitle(tr("Layouts"));
}
