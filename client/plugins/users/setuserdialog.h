#pragma once

// The dialog that creates or edits one account of the server: login, method
// ("Password", "ActiveDirectory", "Both"), password twice, group, description;
// a directory account is picked from QDomainUserListDialog. An edited account
// is read with "UserGetUser" and, when that fails, cannot be saved (OK stays
// disabled) so that it is never overwritten with an empty form. Saving sends
// "UserSetUser"; a password travels as its MD5 digest, and an empty digest
// keeps the stored one.
//
// GUI thread only.

#include "core/ifunknown.h"

#include <QDialog>
#include <QMap>
#include <QSet>

class AppLogInterface;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct IfIoManager;
struct IfObjectProxy;

class QSetUserDialog : public QDialog
{
    Q_OBJECT

public:
    QSetUserDialog(IfObjectProxy *proxy, IfIoManager *registry, AppLogInterface *log,
        const QString &login, const QSet<QString> &logins, const QMap<qint64, QString> &groups,
        QWidget *parent = nullptr);
    ~QSetUserDialog() override;

    // The 16 characters a login must not contain, in the order of the message.
    static QString forbiddenCharacters();

    QPushButton *okButton() const;

public slots:
    void accept() override;
    void userTypeChanged(int index);
    void chooseDomainUser();

private:
    void buildForm();
    void loadUser(const QString &login);
    void warn(const QString &text);

    QIfHolder<IfObjectProxy> m_proxy;
    IfIoManager *m_registry;
    AppLogInterface *m_log;
    QSet<QString> m_logins;
    QString m_storedHash;

    QLineEdit *m_login = nullptr;
    QPushButton *m_domainUser = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_domainLabel = nullptr;
    QLineEdit *m_domain = nullptr;
    QLabel *m_sidLabel = nullptr;
    QLineEdit *m_sid = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_confirmLabel = nullptr;
    QLineEdit *m_confirm = nullptr;
    QComboBox *m_group = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
