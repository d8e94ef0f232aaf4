#pragma once

// The view "GridLayoutManager" ("Layouts"), where the administrator edits the
// camera layouts. For now an empty view of that name; the toolbox shows it in
// its Layouts tab.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/viewwidget.h"

class QGridLayoutManagerView : public QViewWidget
{
    Q_OBJECT

public:
    QGridLayoutManagerView(KivInterface *shell, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
