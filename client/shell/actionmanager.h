#pragma once

// Every command a user can bind to a menu, the toolbox, a shortcut or a
// joystick is a QAction created by name through the action manager: a
// registry from action type name to factory and a catalogue of categories. A
// full name's part before the first dot selects the factory, which reads the
// rest as its parameter. A factory that stands for a family of actions
// publishes its own items in listings instead of its catalogue entry.
//
// Refusals are false or null results and are not logged. The manager owns
// every factory still registered. GUI thread only.

#include "client/shell/factoryinterfaces.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>

class ActionManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ActionManagerInterface() = default;
    /** Slot 1: copies of the categories without entries; always true. */
    virtual bool categories(QDomNode parent) = 0;
    /** Slot 2. */
    virtual bool addCategory(const QString &id, const QString &text, const QString &icon) = 0;
    /** Slot 3. */
    virtual bool removeCategory(const QString &id) = 0;
    /** Slot 4. */
    virtual bool actions(QDomNode parent, const QString &category, unsigned flags) = 0;
    /** Slot 5. */
    virtual bool actions(QDomNode parent, unsigned flags) = 0;
    /** Slot 6. */
    virtual bool registerAction(const QString &name, const QString &category, const QString &text,
        const QString &icon, ActionFactoryInterface *factory)
        = 0;
    /** Slot 7: the factory goes back to the caller. */
    virtual bool unregisterAction(const QString &name) = 0;
    /** Slot 8: by the type name of a full name. */
    virtual bool contains(const QString &name) = 0;
    /** Slot 9: the caller owns the new action. */
    virtual QAction *createAction(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context)
        = 0;
    /** Slot 10: of the entry whose name is exactly this one. */
    virtual QString text(const QString &name) = 0;
    /** Slot 11. */
    virtual QString icon(const QString &name) = 0;
};

Q_DECLARE_INTERFACE(ActionManagerInterface, "com.varnholt.Kiv.ActionManagerInterface/1.0")

class QActionManager : public QObject, public ActionManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ActionManagerInterface)

public:
    QActionManager();
    ~QActionManager() override;

    // The shell's twelve categories.
    void init();
    QDomElement root() const { return m_root; }

    bool categories(QDomNode parent) override;
    bool addCategory(const QString &id, const QString &text, const QString &icon) override;
    bool removeCategory(const QString &id) override;
    bool actions(QDomNode parent, const QString &category, unsigned flags) override;
    bool actions(QDomNode parent, unsigned flags) override;
    bool registerAction(const QString &name, const QString &category, const QString &text,
        const QString &icon, ActionFactoryInterface *factory) override;
    bool unregisterAction(const QString &name) override;
    bool contains(const QString &name) override;
    QAction *createAction(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override;
    QString text(const QString &name) override;
    QString icon(const QString &name) override;

    // Creates the action with an empty context, triggers it once and deletes
    // it. True only when an action was created and triggered.
    Q_INVOKABLE bool invokeAction(const QString &name);

private:
    QDomDocument m_document;
    QDomElement m_root;
    QHash<QString, ActionFactoryInterface *> m_registry;
};
