#pragma once

// Quick access: the functions registered under their codes, the delay of
// typing after which the dialog runs the typed number (milliseconds, kept in
// the local settings group "quickAccessDialog" as "delay"; absent or 0 means
// 1000), and the one dialog. The actions "QuickAccessAction.<code>" open the
// dialog for their function.
//
// The shell builds one manager and registers it as "QuickAccessManager"
// (the registry owns it); the manager owns its items and its dialog.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/quickaccessinterface.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <QVariant>

class QQuickAccessDialog;

namespace QShellCatalogue {
struct Bindings;
}

class QQuickAccessManager : public QObject, public QuickAccessManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(QuickAccessManagerInterface)
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged)

public:
    static constexpr int kDefaultDelayMs = 1000;

    explicit QQuickAccessManager(const QConsoleServices &services, QObject *parent = nullptr);
    ~QQuickAccessManager() override;

    // Start-up steps, in the shell's order.
    void createDialog();
    void readDelay();

    QStringList codes() override { return m_items.keys(); }
    bool addItem(const QString &code, QuickAccessItemInterface *item) override;
    QuickAccessItemInterface *item(const QString &code) override { return m_items.value(code); }

    // Opens the dialog for a registered code; nothing for another.
    void activate(const QString &code);

    int delay() const { return m_delay; }
    // Stores the milliseconds under "delay" and announces them.
    void setDelay(int ms);

    QQuickAccessDialog *dialog() const { return m_dialog; }

    // The thirteen built-in functions under their codes, in order.
    void addBuiltinItems();

signals:
    void startEdit(const QString &code);
    void delayChanged(int ms);

public slots:
    void onDialogDelete();

private:
    const QConsoleServices m_services;
    QHash<QString, QuickAccessItemInterface *> m_items;
    int m_delay = kDefaultDelayMs;
    QQuickAccessDialog *m_dialog = nullptr;
};

// "QuickAccessAction.<code>": opens the dialog for the function of the code.
class QQuickAccessAction : public QAction
{
    Q_OBJECT

public:
    QQuickAccessAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &parameters, QObject *parent);

    QString code() const { return m_code; }

public slots:
    void invoke();

private:
    const QConsoleServices m_services;
    const QString m_code;
    QPointer<QQuickAccessManager> m_manager;
    const QHash<QString, QVariant> m_parameters;
};

// Binds "QuickAccessAction".
void bindQuickAccessActions(QShellCatalogue::Bindings &bindings);
