#pragma once

// The two recorder dialogs of the recorder tree: QNewDvrDialog enters a new
// recorder (Active, reporting to the server under the account entered, or
// Passive), QEditDvrDialog edits a known one. Passwords are entered hidden.
// They hold the fields the recorder commands need.

#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

#include <QDialog>

class KivInterface;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

class QNewDvrDialog : public QDialog
{
    Q_OBJECT

public:
    // passiveOnly: the console serves the recorders itself, so none reports
    // to a server and only Passive ones can be entered.
    QNewDvrDialog(KivInterface *shell, bool passiveOnly, QWidget *parent);

    // The recorder entered, under a new id "pelk." and 32 hexadecimal digits.
    QDvrInfo lastDvr() const;
    // The account under which an Active recorder reports to the server.
    QTmServerAccount serverAccount() const;

    // Fills the fields, as a user would.
    void setDvr(const QDvrInfo &dvr);
    void setServerAccount(const QTmServerAccount &account);

private:
    QString m_dvrId;
    QLineEdit *m_name;
    QComboBox *m_type;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QSpinBox *m_backupPort;
    QLineEdit *m_adminLogin;
    QLineEdit *m_adminPassword;
    QLineEdit *m_userLogin;
    QLineEdit *m_userPassword;
    QSpinBox *m_reportInterval;
    QLineEdit *m_serverAddress;
    QSpinBox *m_serverPort;
    QLineEdit *m_serverLogin;
    QLineEdit *m_serverPassword;
};

class QEditDvrDialog : public QDialog
{
    Q_OBJECT

public:
    QEditDvrDialog(const QDvrInfo &dvr, bool passiveOnly, QWidget *parent);

    // The recorder's settings as edited.
    QDvrSetData dvrSetData() const;
    void setDvrSetData(const QDvrSetData &data);

private:
    QString m_dvrId;
    QString m_description;
    QLineEdit *m_name;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QSpinBox *m_backupPort;
    QLineEdit *m_adminLogin;
    QLineEdit *m_adminPassword;
    QLineEdit *m_userLogin;
    QLineEdit *m_userPassword;
};
