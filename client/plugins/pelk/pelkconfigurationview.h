#pragma once

// The video servers of one connection manager object ("PelkManagerConfig.
// <object path>"): one row per server with address, port, login, masked
// password and its live state text, and the buttons to add, edit and remove
// a server. The list is read once at construction; afterwards it changes
// only through the view's own add, edit and remove. The state texts are
// polled: each tick of the state timer (1000 / rows ms) collects the previous
// answer and asks again, so one request is outstanding at a time.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QBasicTimer>
#include <QDialog>
#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QPelkGetServerStates;
class QPelkSetServer;
struct IfCmd;
struct IfObjectProxy;

// One server row.
class QServerInfoView : public QWidget
{
    Q_OBJECT

public:
    explicit QServerInfoView(QWidget *parent = nullptr);

    void setNumber(int number);
    QString number() const;
    void setServerId(const QString &id) { m_serverId = id; }
    QString serverId() const { return m_serverId; }
    void setServer(const QString &address, int port, const QString &login, const QString &password);
    QString address() const;
    int port() const;
    QString login() const;
    QString password() const;
    void setState(const QString &state);
    QString state() const;

    QToolButton *editButton() const { return m_edit; }

signals:
    void editRequested(const QString &id);
    void removeRequested(const QString &id);

public slots:
    void editServer();
    void removeServer();

private:
    QLabel *m_number;
    QLineEdit *m_address;
    QLineEdit *m_port;
    QLineEdit *m_login;
    QLineEdit *m_password;
    QLabel *m_state;
    QToolButton *m_edit;
    QToolButton *m_remove;
    QString m_serverId;
};

// The dialog in which a server is entered.
class QSetServerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QSetServerDialog(QWidget *parent = nullptr);

    // Empty at ID 0 ("Next available"), else "pelk." and three digits.
    QString chosenId() const;

    QLineEdit *addressLineEdit() const { return m_address; }
    QSpinBox *portSpinBox() const { return m_port; }
    QLineEdit *loginLineEdit() const { return m_login; }
    QLineEdit *passwordLineEdit() const { return m_password; }
    QSpinBox *idSpinBox() const { return m_id; }
    // What the form lacks, said under it; empty while it lacks nothing.
    QString problem() const;

public slots:
    // Refuses a server without an address: the form says so and stays open.
    void accept() override;

private:
    QLabel *m_problem;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QLineEdit *m_login;
    QLineEdit *m_password;
    QSpinBox *m_id;
};

class QPelkConfigurationView : public QWidget
{
    Q_OBJECT

public:
    QPelkConfigurationView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QPelkConfigurationView() override;

    const QList<QServerInfoView *> &rows() const { return m_rows; }
    QStringList ids() const { return m_ids; }
    // The state timer's interval in ms; -1 while it is stopped.
    int stateInterval() const { return m_timer.isActive() ? m_interval : -1; }
    // The state timer's id, for driving its ticks by hand.
    int stateTimerId() const { return m_timer.timerId(); }
    // A state request has been handed to the manager and not yet collected.
    bool isStateRequestPending() const;

public slots:
    void initView();
    void addServer();
    void editServer(const QString &id);
    void removeServer(const QString &id);
    void removeServerView(const QString &id);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QServerInfoView *addRow(const QString &id, const QString &address, int port,
        const QString &login, const QString &password);
    void startStateTimer();
    bool isServed() const;
    bool run(IfCmd *command);
    // Sends the dialog's server under the id to the connection manager; the
    // command when it succeeded, else null.
    QIfHolder<QPelkSetServer> storeServer(const QString &id, QSetServerDialog &dialog);

    const QConsoleServices m_services;
    QBasicTimer m_timer;
    int m_interval = 0;
    QIfHolder<IfObjectProxy> m_proxy;
    QList<QServerInfoView *> m_rows;
    QIfHolder<QPelkGetServerStates> m_pending;
    QStringList m_ids;
    QPushButton *m_add;
    QVBoxLayout *m_serverInfoLayout;
};
