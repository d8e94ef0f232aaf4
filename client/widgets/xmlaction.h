#pragma once

// A menu entry made from an XML item: it carries the item's object string,
// which the menu's users read from the triggered action.

#include <QAction>

class QXmlAction : public QAction
{
    Q_OBJECT

public:
    QXmlAction(const QIcon &icon, const QString &object, const QString &text, QObject *parent);

    QString object() const { return m_object; }

private:
    const QString m_object;
};
