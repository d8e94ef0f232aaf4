/*
 * Passes its constructor arguments straight to the tool area base and adds no behaviour of its
 * own.
 */
#include "client/window/ptzcontrolview.h"

QPtzControlView::QPtzControlView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QToolAreaView(shell, name, localSettings, globalSettings, context, parent)
{ }
