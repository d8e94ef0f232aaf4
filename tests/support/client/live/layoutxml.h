#pragma once

// Reading the layout tree's XML in tests: the tree as one line of its
// objects, and the objects of an element's children.

#include <QDomElement>
#include <QString>
#include <QStringList>

namespace tolmarc::test {

// "a(b c)" of the objects below an element; layout items as their ids.
inline QString shape(const QDomElement &item)
{
    QString text = item.attribute("object");
    QStringList children;
    for (QDomElement child = item.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children.append(shape(child));
    if (!children.isEmpty())
        text += "(" + children.join(' ') + ")";
    return text;
}

inline QStringList childIds(const QDomElement &item)
{
    QStringList ids;
    for (QDomElement child = item.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        ids.append(child.attribute("object"));
    return ids;
}

} // namespace tolmarc::test
