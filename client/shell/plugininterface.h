#pragma once

// GUI plug-ins and the shell's registry of named objects.
//
// A plug-in is a QObject that implements KivPluginInterface and names itself
// with setObjectName in its constructor; that name is its registration name.
// initialize registers what the plug-in brings (types, view factories,
// actions) with the shell's services; unregister withdraws what must not
// outlive the plug-in and is called once, just before it is deleted.

#include <QObject>
#include <QString>
#include <QStringList>

class KivInterface;

class KivPluginInterface
{
public:
    /** Slot 0. */
    virtual ~KivPluginInterface() = default;
    /** Slot 1: the plug-in folder and the shell; false: it cannot set itself up. */
    virtual bool initialize(const QString &pluginPath, KivInterface *shell) = 0;
    /** Slot 2. */
    virtual void unregister() = 0;
};

class PluginManagerInterface
{
public:
    /** Slot 0. */
    virtual ~PluginManagerInterface() = default;
    /** Slot 1: every registered name. */
    virtual QStringList names() const = 0;
    /** Slot 2: registers the object under its object name. */
    virtual bool add(QObject *object) = 0;
    /** Slot 3: false for a null object, an empty name or a name already taken; the manager
     * becomes the object's parent and owner. */
    virtual bool registerObject(const QString &name, QObject *object) = 0;
    /** Slot 4: unregisters (a plug-in) and deletes the object; false when the name is unknown.
     */
    virtual bool remove(const QString &name) = 0;
    /** Slot 5: the object registered under the name, or null. */
    virtual QObject *object(const QString &name) const = 0;
    /** Slot 6: the name is registered and its object still exists. */
    virtual bool isRegistered(const QString &name) const = 0;
};

Q_DECLARE_INTERFACE(KivPluginInterface, "com.varnholt.Kiv.KivPluginInterface/1.0")
Q_DECLARE_INTERFACE(PluginManagerInterface, "com.varnholt.Kiv.PluginManagerInterface/1.0")
