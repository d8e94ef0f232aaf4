// The persons list and the person controller at a real site's size: the real
// server `Tolmarc -c` with 10,000 persons stored in its embedded database,
// each with a face-sized picture (about 50 KiB, far more than one answer
// holds together), and the console logged in on the local port.
//
// Printed: the controller's reload after a change (the list the door views
// read), the persons list's load (every row, filter and column widths) and
// the time until the rows in view show their pictures, best of three (aim
// < 2000 ms); and what the old way of loading the list with every picture
// answers.

#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personlistview.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/person_messages/personmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/storedpersons.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tolmarc::test;

namespace {

constexpr int kPersons = 10000;
const QString kPersonsObject = QStringLiteral("object.persons..tolmarc");

template <class Command> bool run(KivFixture &console, Command *command)
{
    return QCmdDialog::runObjectCommand(kPersonsObject, command, nullptr, *console.shell().app(),
        console.shell().appLog(), QString());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    TolmarcServer server(QStringLiteral(TOLMARC_SERVER_PROGRAM));
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    int status = 1;
    {
        KivFixture console({"-serverManager.localPort", QString::number(server.localPort())});
        auto *plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &console.shell());
        plugin->initialize(QString(), &console.shell());
        QPersonController *controller = plugin->controller();
        QIfHolder<QGetPersonImagesPath> path
            = qIoCreate<QGetPersonImagesPath>(console.app().ioManager());
        qint64 pictureBytes = 0;
        if (!logInLocally(console, server) || !waitFor([&] { return controller->isBound(); })
            || !run(console, path.get())
            || !storePersons(
                server.homePath(), path->responseRecord().path, kPersons, &pictureBytes)) {
            std::fprintf(stderr, "the persons could not be stored\n");
            return 1;
        }

        // One person added as the console adds one: the notification reloads
        // the controller with all of them.
        QIfHolder<QSetPerson> add = qIoCreate<QSetPerson>(console.app().ioManager());
        add->requestRecord().person.firstName = QStringLiteral("John");
        add->requestRecord().person.cardId = QStringLiteral("A1234");
        add->requestRecord().person.image = photoPng(99);
        QElapsedTimer clock;
        clock.start();
        const bool added = run(console, add.get());
        const qint64 johnId = add->responseRecord().personId;
        if (!added || !waitFor([&] { return controller->containsPerson(johnId); }, 60000)) {
            std::fprintf(stderr, "the controller did not load the persons\n");
            return 1;
        }
        const double controllerMs = clock.nsecsElapsed() / 1e6;

        double bestList = 1e300;
        double bestPictures = 1e300;
        int rows = 0;
        for (int round = 0; round < 3; ++round) {
            clock.restart();
            std::unique_ptr<QPersonListView> list(
                qobject_cast<QPersonListView *>(console.shell().viewManager()->createView(
                    nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {})));
            if (!list)
                return 1;
            const double listMs = clock.nsecsElapsed() / 1e6;
            rows = list->tree()->topLevelItemCount();
            list->resize(886, 718);
            list->show();
            const bool shown = waitFor(
                [&] {
                    QTreeWidgetItem *top = list->tree()->itemAt(QPoint(0, 0));
                    QTreeWidgetItem *last
                        = list->tree()->itemAt(QPoint(0, list->tree()->viewport()->height() - 1));
                    return top && last && QPersonListView::hasPicture(top)
                        && QPersonListView::hasPicture(last) && !list->isFetchingPictures();
                },
                60000);
            if (!shown) {
                std::fprintf(stderr, "the pictures in view did not come\n");
                return 1;
            }
            bestList = std::min(bestList, listMs);
            bestPictures = std::min(bestPictures, clock.nsecsElapsed() / 1e6);
        }

        // The list with every picture in one answer, as before.
        QIfHolder<QGetPersons> all = qIoCreate<QGetPersons>(console.app().ioManager());
        all->requestRecord().images = true;
        const bool allFit = run(console, all.get());

        std::printf("persons on the real server: %d with %lld MiB of pictures; the list with "
                    "every picture in one answer: %s\n",
            rows, pictureBytes >> 20, allFit ? "answered" : "refused (larger than one message)");
        std::printf("person controller reload after a change: %.0f ms (the door views' names; "
                    "its wait ends at %d ms)\n",
            controllerMs, QPersonController::kLoadTimeoutMs);
        std::printf("persons list (%d persons with pictures): list %.0f ms, pictures in view "
                    "after %.0f ms (aim < 2000 ms)\n",
            rows, bestList, bestPictures);
        status = 0;
        console.shell().pluginManager()->remove(QStringLiteral("Persons"));
    }
    server.stop();
    return status;
}
