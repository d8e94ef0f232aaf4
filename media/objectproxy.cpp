/*
 * Supplies an empty constructor and destructor; QObjectProxyBase does the proxy's work.
 */
#include "media/objectproxy.h"

#include <QString>

QObjectProxy::QObjectProxy(IfApp *, const QString &) { }

QObjectProxy::~QObjectProxy() = default;
