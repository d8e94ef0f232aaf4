#pragma once

// The server as a system service: the service host's start builds and starts
// the server core (without console echo), its stop stops it.

#include "server/core/servercore.h"
#include "server/core/servicehost.h"

class QNetService : public QServiceHost
{
public:
    QNetService(int argc, char **argv);

    QServerCore &core() { return m_core; }

protected:
    void start() override;
    void stop() override;

private:
    QServerCore m_core;
};
