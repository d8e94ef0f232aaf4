#pragma once

// The two recorder dialogs of the recorder tree. QNewDvrDialog is the wizard
// "DVR wizard" for a new recorder: its name, description and type, its
// network address and credentials and, for an Active recorder (one that
// reports to the server), the address, port and password under which it is
// to reach the server. The wizard keeps the last run's values for the next
// run of the program (credentials only in memory); the server's defaults are
// asked for once per run. QEditDvrDialog edits a known recorder; empty
// credentials keep the stored ones. Neither sends anything to the recorder
// list: the caller hands the values to the recorder tree controller.
//
// passiveOnly: the console serves its own recorders, so only Passive ones
// exist and the type choice is hidden.
//
// GUI thread only.

#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

#include "client/shell/consoleservices.h"

#include <QDialog>
#include <QPointer>
#include <QWizard>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWizardPage;

class QNewDvrDialog : public QWizard
{
    Q_OBJECT

public:
    enum PageId { DataPage = 1, AddressPage = 2, ServerPage = 3 };

    // The recorder being collected, kept for the next run; an accepted run
    // leaves the result here. Before the first wizard: cleared, port 9000,
    // backup port 4000.
    static QDvrInfo lastDvr;
    // Where a new Active recorder reaches the server: address, port and
    // password (port 0: the server's own event port).
    static QTmServerAccount serverAccount;
    // Back to the values before the first wizard.
    static void resetKeptValues();

    QNewDvrDialog(const QConsoleServices &services, bool passiveOnly, QWidget *parent);
    ~QNewDvrDialog() override;

    // Fills the fields as a user would (the type selects its entry).
    void setDvr(const QDvrInfo &dvr);
    void setServerAccount(const QTmServerAccount &account);

    // Asks the server for its event port and password and its outside
    // address into serverAccount.
    void loadServerAccount();

public slots:
    void typeChanged(int index);
    void accept() override;

private:
    void buildForm();
    void fillTypes();

    const QConsoleServices m_services;
    const bool m_passiveOnly;
    QComboBox *m_type = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_explanation = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLabel *m_reportIntervalLabel = nullptr;
    QSpinBox *m_reportInterval = nullptr;
    QLineEdit *m_address = nullptr;
    QSpinBox *m_port = nullptr;
    QSpinBox *m_backupPort = nullptr;
    QLabel *m_adminLoginLabel = nullptr;
    QLineEdit *m_adminLogin = nullptr;
    QLabel *m_adminPasswordLabel = nullptr;
    QLineEdit *m_adminPassword = nullptr;
    QLabel *m_userLoginLabel = nullptr;
    QLineEdit *m_userLogin = nullptr;
    QLabel *m_userPasswordLabel = nullptr;
    QLineEdit *m_userPassword = nullptr;
    QLineEdit *m_serverAddress = nullptr;
    QSpinBox *m_serverPort = nullptr;
    QLineEdit *m_serverPassword = nullptr;
    // Owned here while it is out of the wizard.
    QPointer<QWizardPage> m_serverPage;
};

class QEditDvrDialog : public QDialog
{
    Q_OBJECT

public:
    QEditDvrDialog(const QDvrInfo &dvr, bool passiveOnly, QWidget *parent);

    // The recorder's settings as last accepted.
    QDvrSetData dvrSetData() const { return m_data; }
    // Fills the fields as a user would.
    void setDvrSetData(const QDvrSetData &data);

public slots:
    void accept() override;

private:
    QDvrSetData m_data;
    QLineEdit *m_name;
    QPlainTextEdit *m_description;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QSpinBox *m_backupPort;
    QLineEdit *m_adminLogin;
    QLineEdit *m_adminPassword;
    QLineEdit *m_userLogin;
    QLineEdit *m_userPassword;
};
