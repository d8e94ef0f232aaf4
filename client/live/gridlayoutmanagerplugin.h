#pragma once

// The companion of the grid layout manager that fills its layout tree: for
// every recorder the layouts stored for it, or, the first time it is seen
// with cameras, default grid layouts sized to its number of cameras and
// filled with them; for every group below the root one "All cameras" layout
// over the cameras of all recorders below it, and the layouts stored for the
// group. It stores the layout items of an element under "layoutItems" in the
// element's child group of the global "layoutManager" settings, and follows
// the device manager so that a recorder described later gets its layouts.
// Recorders described while the event loop was busy are taken together, a
// slice of the GUI thread at a time: after a login to a site of thousands
// of recorders their descriptions come in a burst of many passes of the
// event loop, and the tree's listeners (each reads the whole tree again)
// hear that the tree changed at its end and about once a second while it
// goes on, rather than once per layout. A recorder described alone is told
// layout by layout at once.
//
// Channel masks: mode 1 takes the channels the user may see live, mode 2
// those of the archive; "All cameras" layouts always count live channels.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/corecallback.h"
#include "core/ifunknown.h"

#include <QBasicTimer>
#include <QBitArray>
#include <QDomElement>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QDvrGridLayoutManager;
class QGridLayoutSettings;
struct IfDeviceInfo;

class QDvrGridLayoutManagerPlugin : public QObject
{
    Q_OBJECT

public:
    QDvrGridLayoutManagerPlugin(const QConsoleServices &services, QDvrGridLayoutManager *manager,
        int mode, QObject *parent = nullptr);
    ~QDvrGridLayoutManagerPlugin() override;

    int mode() const { return m_mode; }

    void setSettingsGroups(LocalSettingsInterface *local, GlobalSettingsInterface *global);
    void attachTree(QDomElement root, QHash<QString, QGridLayoutSettings *> *settings);
    void detach();
    // id = type + "." + suffix; empty when the parent is no layout group of
    // the tree.
    QString addLayout(const QString &suffix, const QString &type, const QString &text, int time,
        const QString &parentObject);
    void saveElementLayouts(const QDomElement &element);

    // The layout type of an "All cameras" layout over that many cameras;
    // empty for none.
    static QString allCamerasType(int cameras);
    // The settings child group of an element's object ("." becomes "_").
    static QString groupName(const QString &object);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void walk(const QDomElement &group);
    void setupRecorder(IfDeviceInfo *recorder, QDomElement element);
    void createDefaultLayouts(IfDeviceInfo *recorder, QDomElement element, const QBitArray &mask);
    QString createItem(const QString &text, const QString &type, const QString &suffix,
        QDomElement parent, int time);
    void updateAllCameras(QDomElement group);
    void restoreGroup(QDomElement group);
    void restoreItems(QDomElement element, const QStringList &items);
    void fillFromRecorder(QGridLayoutSettings *settings, IfDeviceInfo *recorder, int offset);
    void fillFromRecorders(QGridLayoutSettings *settings, const QStringList &recorders);
    void setCamera(QGridLayoutSettings *settings, int area, const QString &path);
    QStringList recordersBelow(const QDomElement &group) const;
    QGridLayoutSettings *settingsOf(const QString &id) const;
    QBitArray videoMask(IfDeviceInfo *recorder, int selector) const;
    QStringList storedItems(const QString &object);
    // The element's child group of the global settings, kept open while
    // attached: opening a group object reads the settings file anew.
    GlobalSettingsInterface *elementGroup(const QString &object);
    void onDeviceChanged(IfUnknownObject *object, int flags);
    // Handles the recorders described so far for about a slice; the rest in
    // the next pass of the event loop.
    void runDescribed();
    // Tells the manager's listeners, or, while they are not told, notes that
    // the tree changed.
    void layoutChanged(const QString &id, int reason);
    // Tells the listeners that the tree changed, when a burst changed it.
    void tellBurst();

    const QConsoleServices m_services;
    QDvrGridLayoutManager *m_manager;
    const int m_mode;
    LocalSettingsInterface *m_localSettings = nullptr;
    GlobalSettingsInterface *m_globalSettings = nullptr;
    QDomElement m_root;
    QHash<QString, QGridLayoutSettings *> *m_settings = nullptr;
    bool m_emit = true;
    // While a tree is attached: the elements whose layout items are stored
    // once the walk is over.
    bool m_deferSaves = false;
    QList<QDomElement> m_pendingSaves;
    QHash<QString, std::shared_ptr<GlobalSettingsInterface>> m_groups;
    std::unique_ptr<QCoreCallback> m_deviceCallback;
    // The recorders described and not yet handled, in the order they came;
    // how many of the current burst were handled already.
    QStringList m_describedOrder;
    QHash<QString, QIfHolder<IfDeviceInfo>> m_described;
    int m_describedHandled = 0;
    bool m_changedQuietly = false;
    QBasicTimer m_describedTimer;
    QBasicTimer m_burstQuietTimer;
    QElapsedTimer m_burstTold;
};
