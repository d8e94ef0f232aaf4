#pragma once

// The shell's grid layout service: the catalogue of layout types (read once
// at start from "layouts.xml" in the application folder, else the built-in
// document), the layout tree (one layout group per folder and recorder of the
// recorder tree, rebuilt whenever that tree changes, filled and stored by
// the default-layouts object) and the settings object of every layout or
// single view a window has shown.
//
// It follows the connection: loadSettings builds the tree from the server's
// "layoutManager" settings, saveSettings writes pending layout edits and lets
// the tree's settings go, Disconnected drops every layout settings object.
//
// GUI thread only; notifications of the core arrive as queued callbacks on
// the shell's task scheduler.

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "core/corecallback.h"

#include <QDomDocument>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QDvrGridLayoutManagerPlugin;
struct IfDvrController;

class QDvrGridLayoutManager : public QObject, public GridLayoutManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(GridLayoutManagerInterface)

public:
    QDvrGridLayoutManager(const QConsoleServices &services, QObject *parent = nullptr);
    ~QDvrGridLayoutManager() override;

    // Reads the layout types, finds the recorder controller and makes the
    // default-layouts object (mode 1 with the controller, else 2).
    void start();

    // Where the recorder tree text comes from (the recorder controller's tree
    // by default); rebuild() then takes it anew.
    void setTreeSource(std::function<QString()> source) { m_treeSource = std::move(source); }
    void rebuild() { rebuildTree(); }

    GlobalSettingsInterface *layoutSettings() const { return m_globalSettings.get(); }

    // The element of the id: the tree's root or its first descendant, depth
    // first, whose "object" is the id.
    static QDomElement findItem(const QDomElement &root, const QString &id);
    // The grid for a layout type name "layout.gridNxNcM" with N x N = M and
    // N from 1 to 12: N x N single cells; false for any other name.
    static bool squareGrid(const QString &typeId, QSize &size, QList<QRect> &rects);

    const QDomElement &layoutTypes() override { return m_typesRoot; }
    GridDataInterface *gridData(const QString &typeId) override;
    const QDomElement &layouts() override { return m_layoutsRoot; }
    void copyLayouts(QDomNode parent) override;
    Q_INVOKABLE bool canAddChild(const QString &group) override;
    Q_INVOKABLE bool canDelete(const QString &element) override;
    Q_INVOKABLE bool canModifyData(const QString &element) override;
    Q_INVOKABLE bool canMove(const QString &element, const QString &afterElement) override;
    QString emptyId() override { return QString(); }
    QString addLayout(const QString &name, const QString &typeId, const QString &text, int time,
        const QString &group) override;
    void remove(const QString &id) override;
    void move(const QString &id, const QString &afterId) override;
    void setText(const QString &id, const QString &text) override;
    QString text(const QString &id) override;
    void setTime(const QString &id, int seconds) override;
    int time(const QString &id) override;
    void setIcon(const QString &id, const QString &icon) override;
    bool contains(const QString &id) override;
    bool isGroup(const QString &id) override;
    QString parent(const QString &id) override;
    QString rootId() override { return QStringLiteral("group.root"); }
    QList<QPair<QString, int>> sequence(const QString &group) override;
    QList<QPair<QString, QString>> items(const QString &group) override;
    void appendRecorderGroup(const QString &recorderId, QDomNode parent) override;
    GridLayoutSettingsInterface *settings(const QString &id) override;
    QGridData *gridDataObject(const QString &typeId) override;
    QGridLayoutSettings *settingsObject(const QString &id) override;

    // Asked by the default-layouts object.
    void emitLayoutChanged(const QString &id, int reason) { emit layoutChanged(id, reason); }
    void emitLayoutsForDeviceChanged(const QString &device)
    {
        emit layoutsForDeviceChanged(device);
    }

signals:
    void layoutChanged(const QString &id, int reason);
    void layoutsForDeviceChanged(const QString &deviceId);

public slots:
    void onLoadSettings();
    void onSaveSettings();
    void onConnectionStateChanged();

private:
    void readLayoutTypes();
    void rebuildTree();
    void onTreeChanged(IfUnknownObject *, int);
    QDomElement element(const QString &id) const { return findItem(m_layoutsRoot, id); }
    // Stores the group and tells about its recorder.
    void groupChanged(const QDomElement &group);
    void appendSequence(const QDomElement &group, QList<QPair<QString, int>> &out) const;
    void appendItems(const QDomElement &group, QList<QPair<QString, QString>> &out) const;

    const QConsoleServices m_services;
    IfDvrController *m_recorders = nullptr;
    std::function<QString()> m_treeSource;
    std::unique_ptr<LocalSettingsInterface> m_localSettings;
    std::unique_ptr<GlobalSettingsInterface> m_globalSettings;
    QDomDocument m_typesDocument;
    QDomElement m_typesRoot;
    QDomDocument m_treeDocument;
    QDomElement m_layoutsRoot;
    QHash<QString, QGridData *> m_types;
    // Grids of square types the catalogue lacks, made on first use.
    QHash<QString, QGridData *> m_squareTypes;
    QHash<QString, QGridLayoutSettings *> m_settings;
    QDvrGridLayoutManagerPlugin *m_defaultLayouts = nullptr;
    // Declared last: dropped first, so that no callback outlives the rest.
    QCoreCallback m_callbacks;
};
