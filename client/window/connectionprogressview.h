#pragma once

// The common part of the connecting and disconnecting screens: the title of
// the address in large letters over a progress bar and a message, both
// fading in. Each message counts one step of the progress bar, which is a
// busy bar until someone gives it a maximum.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"

class QConnectionManager;
class QLabel;
class QProgressBar;

class QConnectionProgressView : public QViewWidget
{
    Q_OBJECT

public:
    int steps() const { return m_steps; }

public slots:
    void onAction(const QString &message);

protected:
    QConnectionProgressView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent, const char *formName,
        const QString &message);
    // Shows the title of the connection's address and starts the fade-in.
    void start();

private:
    QConnectionManager &m_connection;
    QLabel *m_name = nullptr;
    QLabel *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    int m_steps = 0;
};
