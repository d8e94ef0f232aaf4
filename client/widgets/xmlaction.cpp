/*
 * Builds a menu action that keeps its item's object string unchanged.
 */
#include "client/widgets/xmlaction.h"

QXmlAction::QXmlAction(
    const QIcon &icon, const QString &object, const QString &text, QObject *parent)
    : QAction(icon, text, parent)
    , m_object(object)
{ }
