/*
 * Declares the plug-in classes through which the shell reaches each server feature. Each one is a
 * QObject that also implements KivPluginInterface, and shell() returns null until initialize has
 * stored the pointer it was given. The shell is held as a plain pointer that these classes never
 * delete, so it must outlive any use made of it through shell(). Some classes also carry settings
 * fixed at construction, such as an owner name. The virtual outputs, Pelk backup and archive
 * plug-ins register no message types.
 */
#pragma once

// The console's built-in GUI plug-ins, one per feature of the server: each
// names itself, keeps the shell given to initialize and registers its
// feature's message group with the core's type registry. Their views and
// view factories come with the views themselves.

#include "client/shell/plugininterface.h"

// A forward declaration is enough, as this header only passes and stores pointers to the shell.
class KivInterface;

// QObject has to stay the first base, because Qt's meta-object compiler requires it. Q_INTERFACES
// lets qobject_cast find the plug-in interface on a plain QObject pointer. The same holds for the
// classes below.
class QKivPluginVirtualOutputs : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginVirtualOutputs(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    // Null until initialize runs, and not owned.
    KivInterface *m_shell = nullptr;
};

// Registers the Pelk message group; its object name is "Pelk", without the word "Device" from the
// class name.
class KivDevicePelk : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit KivDevicePelk(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Separate from KivDevicePelk, with its own object name, "PelkBackup". It keeps the shell only, so
// the Pelk message types depend on the other plug-in.
class QKivPluginPelkBackup : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginPelkBackup(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Registers the database messages and carries two settings for code that holds the plug-in.
class QKivPluginDatabaseManager : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    // Unlike in the other classes, the parent comes first and has no default, so all three
    // arguments must be given.
    QKivPluginDatabaseManager(QObject *parent, bool askReconnect, const QString &convertPath);

    bool askReconnect() const { return m_askReconnect; }
    QString convertPath() const { return m_convertPath; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    // Constant for the life of the plug-in: a different choice needs a new object.
    const bool m_askReconnect;
    // Kept as given, with no check that the path is empty or exists.
    const QString m_convertPath;
};

// Brings the user message types into the core's registry when initialized.
class QKivPluginUsers : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginUsers(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Covers the recorder manager's messages; the events that recorders report have their own plug-in,
// QKivPluginDvrEvents.
class QKivPluginDvrs : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginDvrs(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Tied to one owner name for its whole life, which lets several instances exist side by side, one
// per owner.
class QKivPluginPos : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    QKivPluginPos(const QString &ownerName, QObject *parent = nullptr);

    QString ownerName() const { return m_ownerName; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    // Set only by the constructor, so ownerName() gives the same answer before and after
    // initialize.
    const QString m_ownerName;
};

// Per owner, like QKivPluginPos, but for the recorder event messages.
class QKivPluginDvrEvents : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    // The owner is required and comes before the optional parent; an empty name is accepted and
    // stored as it is.
    QKivPluginDvrEvents(const QString &ownerName, QObject *parent = nullptr);

    QString ownerName() const { return m_ownerName; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    const QString m_ownerName;
};

// Has no settings of its own; its one effect on the core is registering the Vca message group.
class QKivPluginVca : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginVca(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Registers the mail message group and holds no mail settings itself.
class QKivPluginSmtp : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginSmtp(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Registers the Http message group and holds nothing but the shell pointer.
class QKivPluginHttp : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginHttp(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Keeps the shell for its users and adds nothing to the type registry.
class QKivPluginArchive : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginArchive(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Per owner; the owner name is kept for readers of the plug-in and is not used when the Bolid
// messages are registered.
class QKivPluginBolid : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    QKivPluginBolid(const QString &ownerName, QObject *parent = nullptr);

    QString ownerName() const { return m_ownerName; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    const QString m_ownerName;
};

// Registers the serial message group; no port is opened or named here.
class QKivPluginSerial : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginSerial(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Registers the report message group, so report messages have their types in the registry only
// after initialize has run with a usable shell.
class QKivPluginReports : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginReports(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Stands for the client side of the server manager, with the object name "TolmarcClient", and
// registers that message group.
class QKivPluginTolmarcClient : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginTolmarcClient(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// The counterpart of QKivPluginTolmarcClient for the tolmarc message group; neither class
// registers the other's messages, so a console that needs both groups needs both plug-ins.
class QKivPluginTolmarc : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit QKivPluginTolmarc(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
};

// Per owner; registers the door messages. Instances share one object name, so a search by name
// alone does not tell owners apart.
class QKivPluginDoorControl : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    QKivPluginDoorControl(const QString &ownerName, QObject *parent = nullptr);

    QString ownerName() const { return m_ownerName; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    const QString m_ownerName;
};

// Per owner; registers the person messages, while accounts of users are handled by the separate
// user group.
class QKivPluginPersons : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    QKivPluginPersons(const QString &ownerName, QObject *parent = nullptr);

    QString ownerName() const { return m_ownerName; }

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    KivInterface *shell() const { return m_shell; }

private:
    KivInterface *m_shell = nullptr;
    // A copy of the constructor's string, so the caller's own string need not outlive the plug-in.
    const QString m_ownerName;
};
