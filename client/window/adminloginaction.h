#pragma once

// The action that enters and leaves administrator mode: its text and icon
// follow the mode; triggering it leaves the mode, asks for the password with
// the login dialog when one protects the mode, or enters it at once. A console
// that may not enter the mode answers with an information box instead.
//
// GUI thread only.

#include <QAction>
#include <QHash>
#include <QVariant>

class DealerDataInterface;
class IconManagerInterface;
class QAdminManager;
class QConsoleServices;

class QAdminLoginAction : public QAction
{
    Q_OBJECT

public:
    QAdminLoginAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QAdminLoginAction() override;

public slots:
    void loginAdmin();
    void adminLoginChanged();

private:
    QAdminManager &m_admin;
    IconManagerInterface &m_icons;
    DealerDataInterface &m_dealer;
};
