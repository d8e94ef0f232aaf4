#pragma once

// "Add remote server": registers a video server with the console's
// video-server manager (the object "object.PelkConnectionManager..kiv") and
// waits, polling once a second, until the new server's object is served
// under the id the manager answered; meanwhile it shows the server's state.
// Cancel closes it in any state; a server already added stays registered,
// and OK again sends the known id.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"

#include <QDialog>

struct IfApp;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class QToolboxAddServerDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *kManagerPath = "object.PelkConnectionManager..kiv";
    static constexpr int kPollMs = 1000;

    QToolboxAddServerDialog(const QConsoleServices &services, QWidget *parent);

    QString serverId() const { return m_serverId; }
    // An object name and an owner of letters, digits, "." and "_" joined by "..".
    static bool isServerObjectPath(const QString &text);

public slots:
    void onOkClicked();
    void onTimer();
    void onCancelClicked();

protected:
    bool sendAddServer(
        const QString &address, int port, const QString &login, const QString &password);
    // The state text, empty when the query failed or took longer than 1000 ms.
    QString queryServerState(const QString &id);

private:
    const QConsoleServices m_services;
    QTimer *m_timer;
    QString m_serverId;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_info = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

// The steps that the video-server commands share.
namespace QVideoServerCommands {
// The manager's proxy while an observer serves it, else null.
QIfHolder<IfObjectProxy> managerProxy(IfApp &app);
// A new command of the type, null when the type is not registered.
QIfHolder<IfCmd> create(IfApp &app, const QIfId &id);
} // namespace QVideoServerCommands
