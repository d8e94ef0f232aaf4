#pragma once

// A menu built from an XML item element: the element's text and icon make the
// title, every child with children a sub-menu and every leaf a QXmlAction
// (whatever the tags, with or without object). Connect triggered(QAction *)
// and read QXmlAction::object of the action.
//
// GUI thread only.

#include <QDomElement>
#include <QMenu>

class IconManagerInterface;

class QXmlMenu : public QMenu
{
    Q_OBJECT

public:
    explicit QXmlMenu(IconManagerInterface &icons, QWidget *parent = nullptr);

    // Always true.
    bool setContent(const QDomElement &element);

protected:
    virtual void buildMenu(const QDomElement &element);

private:
    QIcon iconFor(const QString &name) const;

    IconManagerInterface &m_icons;
};
