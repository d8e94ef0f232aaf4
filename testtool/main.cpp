// Brantry: the HTTP API test tool.
#include "client/window/kiv.h"
#include "client/window/kivcore.h"
#include "core/app.h"
#include "testtool/testcorehttp.h"
#include "testtool/testtoolgroups.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kBrantryApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kBrantryOrganizationName));
    application.setQuitOnLastWindowClosed(true);

    // The same core as the console's, without its core plug-ins: the tool
    // speaks HTTP only.
    const QAppModules modules(kivAppModules());
    auto *app
        = new QApp(QCoreApplication::applicationDirPath(), QCoreApplication::arguments(), false);
    registerTestToolMessages(app->ioManager());
    app->initApplication();
    auto *shell = new QKiv(&application, app);

    auto *window = new QTestCoreHttp(shell);
    window->show();
    const int result = QApplication::exec();

    delete shell;
    app->exitApplication();
    delete app;
    // The window goes last; its destruction uses neither the shell nor the core.
    delete window;
    return result;
}
