#pragma once

// The action that closes the console after the user confirms
// "Close the application?".
//
// GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class KivInterface;

class QKivExitAppAction : public QAction
{
    Q_OBJECT

public:
    QKivExitAppAction(KivInterface *kiv, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QKivExitAppAction() override;

public slots:
    void exitApp();

private:
    KivInterface *const m_kiv;
    QString m_text;
};
