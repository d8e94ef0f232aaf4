#include "client/widgets/xmlmenu.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmltreewidget.h"

QXmlMenu::QXmlMenu(KivInterface *shell, QWidget *parent)
    : QMenu(parent)
    , m_shell(shell)
{ }

bool QXmlMenu::setContent(const QDomElement &element)
{
    buildMenu(element);
    return true;
}

QIcon QXmlMenu::iconFor(const QString &name) const
{
    IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr;
    return icons && !name.isEmpty() ? icons->icon(name, IconNormal) : QIcon();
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
            auto *menu = new QXmlMenu(m_shell, this);
            addMenu(menu);
            menu->buildMenu(child);
        }
    }
}
