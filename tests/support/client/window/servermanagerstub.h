#pragma once

// A GUI plug-in object "ServerManager" offering ServerManagerInterface, for
// the console's tests: its two answers are the test's to set. Add it to the
// shell's plug-in manager (which then owns it) or keep it yourself.

#include "client/shell/servermanagerinterface.h"

#include <QObject>

namespace tolmarc::test {

class ServerManagerStub : public QObject, public ServerManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ServerManagerInterface)

public:
    explicit ServerManagerStub(bool cameraConfigurationHidden = false, QObject *parent = nullptr)
        : QObject(parent)
        , hidden(cameraConfigurationHidden)
    {
        setObjectName(QStringLiteral("ServerManager"));
    }

    QString fixedConnectionWarning() override { return warning; }
    bool isCameraConfigurationHidden() override { return hidden; }

    QString warning;
    bool hidden = false;
};

} // namespace tolmarc::test
