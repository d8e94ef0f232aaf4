/*
 * Turns the application's build and teardown steps into calls on the network manager and the
 * command dispatcher. The extension holds no pointers of its own: each step fetches the objects
 * back from the app, which also makes them visible to other code. The dispatcher is alive just
 * between NetworkStart and NetworkExit, so the exit step has to come before DeleteNetworkManager.
 */
#include "framework/frameworkappextension.h"

#include "core/app.h"
#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "framework/networkcmddispatcher.h"
#include "framework/networkmanager.h"

void QFrameworkAppExtension::step(QApp &app, QAppStep step)
{
    switch (step) {
    case QAppStep::CreateNetworkManager: {
        auto *manager = new QNetworkManager(&app);
        // One object fills both parameters; networkManagerObject() later returns it as its
        // concrete class, which has start, stop and the plug-in calls.
        app.setNetworkManager(manager, manager);
        break;
    }
    case QAppStep::RegisterMessageGroups:
        registerGeneralMessages(app.ioManager());
        registerCmdServerMessages(app.ioManager());
        break;
    case QAppStep::NetworkStart:
        // Made before the manager starts, so that the network thread
        // initialises the dispatcher's plug-in when it begins.
        app.setCmdDispatcher(new QNetworkCmdDispatcher(&app));
        if (QNetworkManager *manager = app.networkManagerObject())
            manager->start();
        break;
    case QAppStep::NetworkConnectPlugins:
        if (QNetworkManager *manager = app.networkManagerObject())
            manager->connectPlugins();
        break;
    case QAppStep::NetworkDisconnectPlugins:
        if (QNetworkManager *manager = app.networkManagerObject())
            manager->disconnectPlugins();
        break;
    case QAppStep::NetworkExit: {
        // The manager stops while the dispatcher still exists, because the ending network thread
        // calls exit on its plug-ins.
        if (QNetworkManager *manager = app.networkManagerObject())
            manager->stop();
        IfNetworkCmdDispatcher *dispatcher = app.cmdDispatcher();
        app.setCmdDispatcher(nullptr);
        delete dispatcher;
        break;
    }
    case QAppStep::DeleteNetworkManager: {
        QNetworkManager *manager = app.networkManagerObject();
        // Cleared before the delete, so that the app never offers a dangling pointer.
        app.setNetworkManager(nullptr, nullptr);
        delete manager;
        break;
    }
    default:
        break;
    }
}

QFrameworkAppExtension *qFrameworkAppExtension()
{
    static QFrameworkAppExtension extension;
    return &extension;
}

void qFrameworkAddAppExtension()
{
    qAppAddExtension(qFrameworkAppExtension());
}
