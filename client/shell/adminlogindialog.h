#pragma once

// The modal "Administrator verification" dialog: asks for the administrator
// password and enters administrator mode through the administrator manager
// that opens it. A wrong password shows the error line and keeps the dialog open;
// editing the field hides the line again. The result is Accepted after a
// successful login.
//
// GUI thread only.

#include <QDialog>

class QAdminManager;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class QAdminLoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QAdminLoginDialog(QAdminManager &admin, QWidget *parent = nullptr);
    ~QAdminLoginDialog() override;

public slots:
    void okClicked();
    void passwordChanged();

private:
    QAdminManager &m_admin;
    QLabel *m_passwordLabel;
    QLineEdit *m_password;
    QLabel *m_errorLabel;
    QDialogButtonBox *m_buttonBox;
};
