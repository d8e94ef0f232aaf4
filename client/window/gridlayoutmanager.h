#pragma once

// The shell's grid layout manager. It follows the connection: on
// loadSettings it opens the layout group "layoutManager" of the new server,
// on saveSettings it lets it go. Layout types and layouts come with the
// layout views; until then its listings and texts are empty.
//
// GUI thread only.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"

#include <QDomDocument>
#include <QObject>

class GlobalSettingsInterface;
class KivInterface;

class QDvrGridLayoutManager : public QObject, public GridLayoutManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(GridLayoutManagerInterface)

public:
    QDvrGridLayoutManager(KivInterface *shell, QObject *parent);
    ~QDvrGridLayoutManager() override;

    // Connects to the shell's connection manager.
    void init();
    GlobalSettingsInterface *layoutSettings() const { return m_settings; }
    // The icon manager's choice for the object (an empty icon restores the
    // default), then layoutChanged(object, 7).
    void setObjectIcon(const QString &object, const QString &icon);

    const QDomElement &layoutTypes() override { return m_typesRoot; }
    GridDataInterface *gridData(const QString &) override { return nullptr; }
    const QDomElement &layouts() override { return m_layoutsRoot; }
    void copyLayouts(QDomNode parent) override;
    Q_INVOKABLE bool canAddChild(const QString &group) override;
    Q_INVOKABLE bool canDelete(const QString &element) override;
    Q_INVOKABLE bool canModifyData(const QString &element) override;
    Q_INVOKABLE bool canMove(const QString &element, const QString &afterElement) override;
    QString emptyId() override { return QString(); }
    QString addLayout(
        const QString &, const QString &, const QString &, int, const QString &) override
    {
        return QString();
    }
    void remove(const QString &) override { }
    void move(const QString &, const QString &) override { }
    void setText(const QString &, const QString &) override { }
    QString text(const QString &id) override;
    void setTime(const QString &, int) override { }
    int time(const QString &) override { return 0; }
    void setIcon(const QString &, const QString &) override { }
    bool contains(const QString &id) override;
    bool isGroup(const QString &id) override;
    QString parent(const QString &) override { return QString(); }
    QString rootId() override { return QStringLiteral("group.root"); }
    QList<QPair<QString, int>> sequence(const QString &) override { return {}; }
    QList<QPair<QString, QString>> items(const QString &) override { return {}; }
    void appendRecorderGroup(const QString &, QDomNode) override { }
    GridLayoutSettingsInterface *settings(const QString &) override { return nullptr; }
    QGridData *gridDataObject(const QString &) override { return nullptr; }
    QGridLayoutSettings *settingsObject(const QString &) override { return nullptr; }

signals:
    void layoutChanged(const QString &id, int reason);
    void layoutsForDeviceChanged(const QString &deviceId);

private slots:
    void onLoadSettings();
    void onSaveSettings();
    void onConnectionStateChanged(ConnectionState state);

private:
    KivInterface *m_shell;
    QDomDocument m_document;
    QDomElement m_typesRoot;
    QDomElement m_layoutsRoot;
    GlobalSettingsInterface *m_settings = nullptr;
};
