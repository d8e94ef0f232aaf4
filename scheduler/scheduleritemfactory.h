#pragma once

// The application's one registry of scheduler item kinds (see
// ifscheduleritemfactory.h). Built and deleted by the scheduler layer's
// application module; handed out as IfApp::schedulerItemFactory.
//
// Kinds and categories are registered before the application starts and are
// never removed. attachFactories runs at each log-in after the plug-ins have
// loaded, detachFactories at each log-out before they unload; dispatchers
// stay registered once attached.
// Thread: any; one recursive mutex guards every operation.

#include "scheduler/ifscheduleritemfactory.h"

#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>

struct IfApp;

class QSchedulerItemFactory final : public IfSchedulerItemFactory, public IfSchedulerItemFactoryEx
{
public:
    explicit QSchedulerItemFactory(IfApp *app);
    // Deletes every registered factory.
    ~QSchedulerItemFactory() override;
    QSchedulerItemFactory(const QSchedulerItemFactory &) = delete;
    QSchedulerItemFactory &operator=(const QSchedulerItemFactory &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    bool addCategory(const QString &categoryId, const QString &text) override;
    bool registerEventFactory(const QString &categoryId, const QString &factoryId,
        IfSchedulerEventFactory *factory) override;
    bool registerActionFactory(const QString &categoryId, const QString &factoryId,
        IfSchedulerActionFactory *factory) override;
    bool fillFactoryList(QDomNode &parent, const QString &categoryFilter, int kindMask) override;
    IfSchedulerAction *createAction(const QString &factoryId, IfSchedulerTask *task,
        IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId) override;
    IfSchedulerEvent *createEvent(const QString &factoryId, IfSchedulerTask *task,
        IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId) override;
    bool handleCommand(IfCmdBase *command, QString &taskId, QString &itemId) override;
    bool isReadingCommand(IfCmdBase *command) override;

    bool registerHandler(const QIfId &interfaceId, IfSchedulerCmdDispatch *dispatch) override;
    void registerReadingCommand(const QIfId &interfaceId) override;

    void attachFactories();
    void detachFactories();

    IfApp *app() const { return m_app; }

private:
    QDomElement findCategory(const QString &categoryId) const;
    bool addKind(const QString &categoryId, const QString &factoryId, const QString &config,
        const QString &text, const QString &icon);
    bool takesKind(const QString &factoryId, int kindMask);

    IfApp *const m_app;
    QRecursiveMutex m_lock;
    QDomDocument m_catalogue;
    QDomElement m_root;
    // Registration order, for attach and deletion; the hashes for lookup.
    QList<IfSchedulerEventFactory *> m_eventOrder;
    QList<IfSchedulerActionFactory *> m_actionOrder;
    QHash<QString, IfSchedulerEventFactory *> m_events;
    QHash<QString, IfSchedulerActionFactory *> m_actions;
    QHash<QIfId, IfSchedulerCmdDispatch *> m_dispatchers;
    QSet<QIfId> m_reading;
};
