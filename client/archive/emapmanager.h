#pragma once

// The shell's e-map manager: the e-map tree, a copy of the recorder tree that
// the recorder controller read with "DvrGetTree" in which every group and
// recorder below the root is renamed to its e-map ("group.<id>" and
// "pelk.<id>" become "emap.<id>", an id without a dot "emap." and the whole
// id), and one scene per e-map of that tree, made when it is first asked
// for (a site has thousands of e-maps, and a login shows none of them). A
// scene that was never stored gets default items when it is made: a group's
// e-map links its members' e-maps in a row, a recorder's e-map shows its
// channels, one row per kind.
//
// Loaded between the connection's loadSettings and saveSettings, and only
// when the console has the recorder controller ("DvrController"): while
// loaded every recorder list rebuilds the tree, keeps the scenes of the
// e-maps still there untouched and drops the others. The
// layouts live in the server's settings group "emapManager", one child group
// per e-map named after it with "_" for ".".
//
// Owns its scenes (also their QObject parent) and the "emapManager" settings
// object. GUI thread only; the recorder list arrives queued on it.

#include "client/shell/consoleservices.h"
#include "client/shell/emapmanagerinterface.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class QCoreCallback;
class QEmapScene;
struct IfDvrController;

class QEmapManager : public QObject, public EmapManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(EmapManagerInterface)

public:
    QEmapManager(const QConsoleServices &services, QObject *parent);
    ~QEmapManager() override;

    QDomElement emapTree() const override { return m_root; }
    void appendEmapTree(QDomNode parent) override;
    QString emapRootName() override;
    QString parentEmap(const QString &name) override;
    QString emapText(const QString &name) override;
    QString emapIcon(const QString &name) override;
    QString findEmapOfObject(const QString &object) override;
    bool addObject(const QString &emap, const QString &object) override;
    bool removeObject(const QString &emap, const QString &object) override;
    QEmapScene *scene(const QString &name) override;

    // The names of the e-maps that have a scene (made or still to be made).
    QStringList sceneNames() const { return m_emaps.keys(); }
    // The recorder an e-map stands for; empty for a group or an unknown name.
    QString recorderOf(const QString &emap) const { return m_recorders.value(emap); }
    // Between onLoadSettings and onSaveSettings.
    bool isLoaded() const { return m_settings != nullptr; }

    // The e-map name of an object of the recorder tree.
    static QString emapName(const QString &object);

signals:
    void emapTreeChanged();

public slots:
    void onLoadSettings();
    void onSaveSettings();

private:
    void reloadEmapTree();
    void renameObjects(QDomElement element);
    void collectEmaps(const QDomElement &element);
    QEmapScene *createScene(const QString &name, const QDomElement &element);
    void addRecorderDefaults(QEmapScene *scene, const QString &recorder);
    QDomElement findEmap(const QString &name) const;
    void deleteScenes();

    const QConsoleServices m_services;
    IfDvrController *m_controller = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
    GlobalSettingsInterface *m_settings = nullptr;
    QDomDocument m_document;
    QDomElement m_root;
    QHash<QString, QEmapScene *> m_scenes;
    // E-map name -> its element of the tree (the first in document order):
    // every e-map that has a scene, made or not.
    QHash<QString, QDomElement> m_emaps;
    // E-map name -> the recorder object it was made from, from the last rewrite.
    QHash<QString, QString> m_recorders;
};
