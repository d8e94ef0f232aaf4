/*
 * Turns an XML element into a menu by recursion. buildMenu sets the title and icon, then adds one
 * entry per child element in document order. Entries already in the menu are kept, so filling it
 * again appends.
 */
#include "client/widgets/xmlmenu.h"

#include "client/shell/iconmanager.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmltreewidget.h"

QXmlMenu::QXmlMenu(IconManagerInterface &icons, QWidget *parent)
    : QMenu(parent)
    , m_icons(icons)
{ }

bool QXmlMenu::setContent(const QDomElement &element)
{
    buildMenu(element);
    return true;
}

QIcon QXmlMenu::iconFor(const QString &name) const
{
    // An item without an icon name gets a null icon, and the icon manager is not asked.
    return name.isEmpty() ? QIcon() : m_icons.icon(name, IconNormal);
}

void QXmlMenu::buildMenu(const QDomElement &element)
{
    setTitle(QXmlTreeWidget::translateItemText(element.attribute(QStringLiteral("text"))));
    setIcon(iconFor(element.attribute(QStringLiteral("icon"))));
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.firstChildElement().isNull()) {
            addAction(new QXmlAction(iconFor(child.attribute(QStringLiteral("icon"))),
                child.attribute(QStringLiteral("object")),
                QXmlTreeWidget::translateItemText(child.attribute(QStringLiteral("text"))), this));
        } else {
            // The sub-menu has this menu as its parent and is deleted with it.
            auto *menu = new QXmlMenu(m_icons, this);
            addMenu(menu);
            menu->buildMenu(child);
        }
    }
}
