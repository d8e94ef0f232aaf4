#pragma once

// The generic object proxy, created on demand by the object factories of the
// prefixes "object", "scheduler", "pelk", "serial" and "app".

#include "media/objectproxybase.h"

class QString;
struct IfApp;

class QObjectProxy final : public QObjectProxyBase<IfObjectProxy, IfObjectProxyService>
{
public:
    // Keeps neither the application object nor the path.
    QObjectProxy(IfApp *app, const QString &path);
    ~QObjectProxy() override;
};
