#pragma once

// The serving side of one output proxy: besides the commands it takes, it
// writes the output's name and state through the proxy's IfOutputService.
// Both do nothing while it is not attached to an output proxy.
//
// Thread: as QObjectProxyObserver; setName and setState on the owner's
// thread, like attach and detach.

#include "core/objectproxyobserver.h"

struct IfOutputService;

class QOutputServiceObserver final : public QObjectProxyObserver
{
public:
    QOutputServiceObserver(IfTaskQueue *queue, const QString &name, int tag = 0);
    ~QOutputServiceObserver() override;

    bool attach(IfObjectProxyService *service) override;
    bool detach() override;

    // Stores the name in the proxy and notifies its name subscribers.
    void setName(const QString &name);
    // Stores the state in the proxy and notifies its state subscribers.
    void setState(bool on);

private:
    QIfHolder<IfOutputService> m_output; // while attached to an output proxy
};
