/*
 * Keeps a small QDom tree, one root item with an item below it for each added layout, and answers
 * the layout manager's lookups from that tree. Adding a layout or changing its text alters the
 * tree first and then emits the signal, so a slot that reads back sees the new state. Lookups by
 * id share one private search over the root's children. The shell given at installation is kept by
 * pointer and used again in the destructor, so it has to outlive this object.
 */
#pragma once

// Stand-ins of the console for the scheduler's tests, which cannot link the
// live layer or the main windows: a grid layout manager with a layouts
// document of the test's layouts ("object" and "text") below the root group
// and the manager's layoutChanged signal when a text changes (everything else
// answers nothing). The operator window is the shell's test support's.

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/windowmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/windowstandin.h"

#include <QDomDocument>
#include <QObject>

namespace tolmarc::test {

class LayoutStandIn : public QObject, public GridLayoutManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(GridLayoutManagerInterface)

public:
    LayoutStandIn()
    {
        m_root = m_document.createElement(QStringLiteral("item"));
        // rootId() is virtual, but within the constructor the call resolves to this class's own
        // version, so the id is "group.root", the same one isGroup() and parent() use.
        m_root.setAttribute(QStringLiteral("object"), rootId());
        m_root.setAttribute(QStringLiteral("text"), QStringLiteral("Layouts"));
        m_document.appendChild(m_root);
    }
    // Gives the shell this manager; taken back when the stand-in goes.
    void install(QKiv &shell)
    {
        m_shell = &shell;
        shell.setGridLayoutManager(nullptr, this, this);
    }
    ~LayoutStandIn() override
    {
        if (m_shell)
            m_shell->setGridLayoutManager(nullptr, nullptr, nullptr);
    }

    // Ids are not checked for duplicates: a second item with the same id goes in behind the first,
    // and item() keeps finding the first.
    void add(const QString &id, const QString &text)
    {
        QDomElement item = m_document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("object"), id);
        item.setAttribute(QStringLiteral("text"), text);
        m_root.appendChild(item);
        emit layoutChanged(id, 1);
    }

    const QDomElement &layoutTypes() override { return m_none; }
    GridDataInterface *gridData(const QString &) override { return nullptr; }
    const QDomElement &layouts() override { return m_root; }
    // Appending m_root itself would move it out of this document, so the caller gets a deep copy.
    void copyLayouts(QDomNode parent) override { parent.appendChild(m_root.cloneNode(true)); }
    bool canAddChild(const QString &) override { return false; }
    bool canDelete(const QString &) override { return false; }
    bool canModifyData(const QString &) override { return false; }
    bool canMove(const QString &, const QString &) override { return false; }
    QString emptyId() override { return QString(); }
    QString addLayout(
        const QString &, const QString &, const QString &, int, const QString &) override
    {
        return QString();
    }
    void remove(const QString &) override { }
    void move(const QString &, const QString &) override { }
    // QDom elements are handles to shared nodes, so the temporary from item() changes the tree
    // itself. For an unknown id it is a null element and nothing is stored, yet the signal still
    // goes out.
    void setText(const QString &id, const QString &text) override
    {
        item(id).setAttribute(QStringLiteral("text"), text);
        emit layoutChanged(id, 3);
    }
    QString text(const QString &id) override { return item(id).attribute(QStringLiteral("text")); }
    void setTime(const QString &, int) override { }
    int time(const QString &) override { return 0; }
    void setIcon(const QString &, const QString &) override { }
    bool contains(const QString &id) override { return !item(id).isNull(); }
    bool isGroup(const QString &id) override { return id == rootId(); }
    QString parent(const QString &) override { return rootId(); }
    QString rootId() override { return QStringLiteral("group.root"); }
    QList<QPair<QString, int>> sequence(const QString &) override { return {}; }
    QList<QPair<QString, QString>> items(const QString &) override { return {}; }
    void appendRecorderGroup(const QString &, QDomNode) override { }
    GridLayoutSettingsInterface *settings(const QString &) override { return nullptr; }
    QGridData *gridDataObject(const QString &) override { return nullptr; }
    QGridLayoutSettings *settingsObject(const QString &) override { return nullptr; }

signals:
    void layoutChanged(const QString &id, int reason);

private:
    // Searches below the root only, so the root's own id is not found: contains("group.root") is
    // false although isGroup() says true.
    QDomElement item(const QString &id)
    {
        for (QDomElement child = m_root.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            if (child.attribute(QStringLiteral("object")) == id)
                return child;
        return QDomElement();
    }

    QKiv *m_shell = nullptr;
    QDomDocument m_document;
    QDomElement m_root;
    // Stays null; a member because layoutTypes() returns a reference.
    QDomElement m_none;
};

} // namespace tolmarc::test
