#pragma once

// The action of an e-map ("emap.<id>"): the e-map's icon and text; it shows
// the e-map in the window of its context, or in the current window when the
// context names none (an e-map item's action, the parent button's).
//
// GUI thread only.

#include "client/shell/contextdata.h"

#include <QAction>

class KivInterface;

class QEmapAction : public QAction
{
    Q_OBJECT

public:
    QEmapAction(KivInterface *shell, const QString &name, const QHash<QString, QVariant> &context,
        QObject *parent);

    QString emapName() const { return m_name; }

public slots:
    void showEmap();

private:
    KivInterface *const m_shell;
    const QString m_name;
    QContextData m_context;
};
