#pragma once

// The view "GridLayoutManager" ("Layouts"), where the administrator edits the
// camera layouts. For now an empty view of that name; the toolbox shows it in
// its Layouts tab.

#include "client/shell/viewwidget.h"

class QGridLayoutManagerView : public QViewWidget
{
    Q_OBJECT

public:
    QGridLayoutManagerView(KivInterface *shell, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
