#pragma once

// The point-of-sale channel proxy, created on demand for the prefix "pos".
// Besides routing like every proxy, it keeps the events that "PosEventNotify"
// messages published on it carry: the events of the previous group
// (transaction) followed by those of the group in progress, so a view that
// opens late still sees the last receipt whole.

#include "media/objectproxybase.h"
#include "messages/pos_messages/posrecords.h"

#include <QList>

struct IfApp;
class QString;

struct IfPosChannel : IfObjectProxy
{
    Q_IF_ID("{B8C69490-E2CF-401B-B70B-FD19EA359F2D}")

    // A copy of the event list, taken under the proxy's mutex.
    virtual QList<QPosEvent> events() = 0;
};

class QPosChannel final : public QObjectProxyBase<IfPosChannel, IfObjectProxyService>
{
public:
    // Keeps neither the application object nor the path.
    QPosChannel(IfApp *app, const QString &path);

    QList<QPosEvent> events() override;
    bool notifyObservers(IfMsgBase *message) override;

private:
    ~QPosChannel() override;

    QList<QPosEvent> m_events;
};

struct IfObjectFactory;

// Makes the object factory of the "pos" prefix (count 0); programs that link
// this library hand it to the media module:
// qMediaAppModule(&qPosMakeObjectFactory).
IfObjectFactory *qPosMakeObjectFactory(IfApp *app);
