// The layout tree's attach for 50, 200 and 500 recorders of 16 cameras each
// (in folders of ten): the first attach, which makes every recorder's
// default layouts with their settings and stores the layout items, and the
// attach of a new connection, which restores them; against building the same
// item tree directly with QDomDocument from the same recorder tree text.
//
// Printed per size: milliseconds of each (the first attach also per round:
// each round is a new server, on the heap the rounds before left), and the
// ratio bare / ours (1 would be as fast as the bare build), then the restore
// ratio at 500 against the one at 50; and the first attach of 500 in
// milliseconds (the mean of the rounds) against its aim,
// with the longest pass of the event loop while the layouts it made are
// stored (by their save timers, 3 s later).

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/shell/settingsmanager.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QBitArray>
#include <QDomDocument>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int kCameras = 16;
constexpr int kRounds = 3;

QString recorderId(int i)
{
    return QStringLiteral("pelk.r%1").arg(i, 4, 10, QLatin1Char('0'));
}

QString treeText(int recorders)
{
    QString text = QStringLiteral("<item object='group.root' text='DVRs' icon='folder' group='1'>");
    for (int i = 0; i < recorders; ++i) {
        if (i % 10 == 0)
            text += QStringLiteral("<item object='g%1' text='G' icon='folder' group='1'>").arg(i);
        text += QStringLiteral("<item object='%1' text='%1' icon='pelk'/>").arg(recorderId(i));
        if (i % 10 == 9 || i == recorders - 1)
            text += QStringLiteral("</item>");
    }
    return text + QStringLiteral("</item>");
}

QDomElement layoutItem(
    QDomDocument &document, const QString &text, const QString &id, const QString &type)
{
    QDomElement item = document.createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("text"), text);
    item.setAttribute(QStringLiteral("object"), id);
    item.setAttribute(QStringLiteral("type"), type);
    item.setAttribute(QStringLiteral("icon"), id);
    item.setAttribute(QStringLiteral("time"), QStringLiteral("5"));
    return item;
}

// The same tree built directly: the prefixed objects, four 2x2 and one 4x4
// layout per recorder, one "All cameras" layout per folder.
int bareBuild(const QString &text)
{
    QDomDocument document;
    document.setContent(text);
    QDomElement root = document.documentElement();
    int items = 0;
    for (QDomElement group = root.firstChildElement(); !group.isNull();
         group = group.nextSiblingElement()) {
        group.setAttribute(
            QStringLiteral("object"), QStringLiteral("layoutGroup.") + group.attribute("object"));
        for (QDomElement recorder = group.firstChildElement(); !recorder.isNull();
             recorder = recorder.nextSiblingElement()) {
            const QString id = recorder.attribute(QStringLiteral("object"));
            recorder.setAttribute(QStringLiteral("object"), QStringLiteral("layoutGroup.") + id);
            for (int k = 1; k <= 5; ++k) {
                const QString type = k < 5 ? QStringLiteral("layout.grid2x2c4")
                                           : QStringLiteral("layout.grid4x4c16");
                recorder.appendChild(layoutItem(document, QStringLiteral("L%1").arg(k),
                    QStringLiteral("%1.l%2.%3").arg(type).arg(k).arg(id), type));
                ++items;
            }
        }
        group.insertBefore(layoutItem(document, QStringLiteral("All cameras"),
                               QStringLiteral("layout.grid%1.allCameras").arg(items), "t"),
            group.firstChild());
    }
    return items;
}

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings' debug lines would be most of the time measured.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QKivModules modules({qVideoKivModule(), qLiveKivModule()});
    tolmarc::test::KivFixture fixture;
    QKiv &shell = fixture.shell();
    QDvrGridLayoutManager *layouts = shell.layouts();
    IfDeviceManager *devices = shell.app()->deviceManager();
    QBitArray live(kCameras);
    live.fill(true);
    for (int i = 0; i < 500; ++i) {
        QIfHolder<IfDeviceInfo> info;
        devices->device(recorderId(i), info.slot());
        info->setActive(true);
        info->setName(recorderId(i));
        info->setMask(QStringLiteral("video"), live, 1, -1);
    }

    std::map<int, double> restoreRatio;
    QList<int> sizes {50, 200, 500};
    // One size as the argument; an option meant for the benchmark runner's
    // other programs ("--...") is no size.
    if (argc > 1 && argv[1][0] != '-')
        sizes = {QString::fromLatin1(argv[1]).toInt()};
    for (int recorders : sizes) {
        const QString text = treeText(recorders);
        layouts->setTreeSource([&text] { return text; });
        double fresh = 0, restore = 0, bare = 0, savesStall = -1;
        QStringList freshRounds;
        for (int round = 0; round < kRounds; ++round) {
            shell.settings()->onConnected(QStringLiteral("bench%1-%2").arg(recorders).arg(round));
            QElapsedTimer timer;
            timer.start();
            emit shell.connection()->loadSettings();
            const double attach = ms(timer);
            fresh += attach;
            freshRounds.append(QString::number(attach, 'f', 1));
            // The layouts made are stored by their save timers 3 s later,
            // on the GUI thread: the longest pass of the event loop then.
            if (recorders == 500 && round == 0) {
                QElapsedTimer wait;
                wait.start();
                double longest = 0;
                while (wait.elapsed() < 5000) {
                    QElapsedTimer pass;
                    pass.start();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    longest = std::max(longest, ms(pass));
                }
                savesStall = longest;
            }
            const int layoutsMade = layouts->items(QStringLiteral("layoutGroup.group.root")).size();
            emit shell.connection()->saveSettings();
            timer.restart();
            emit shell.connection()->loadSettings();
            restore += ms(timer);
            if (layouts->items(QStringLiteral("layoutGroup.group.root")).size() != layoutsMade)
                std::fprintf(stderr, "restore lost layouts\n");
            emit shell.connection()->saveSettings();
            shell.settings()->onDisconnected();
            emit shell.connection()->connectionStateChanged(Disconnected);
            timer.restart();
            bareBuild(text);
            bare += ms(timer);
        }
        fresh /= kRounds;
        restore /= kRounds;
        bare /= kRounds;
        std::printf("%d recorders x %d cameras: first attach %.1f ms (rounds %s), restore %.1f ms, "
                    "bare QDomDocument build %.2f ms\n",
            recorders, kCameras, fresh, qPrintable(freshRounds.join(QLatin1String(" / "))), restore,
            bare);
        std::printf("ratio %-46s %.3f\n",
            qPrintable(QStringLiteral("first attach bare/ours at %1").arg(recorders)),
            bare / fresh);
        std::printf("ratio %-46s %.3f\n",
            qPrintable(QStringLiteral("restore bare/ours at %1").arg(recorders)), bare / restore);
        restoreRatio[recorders] = bare / restore;
        if (recorders == 500)
            std::printf("first attach of 500 recorders on the GUI thread: %.1f ms (aim < 300 ms); "
                        "storing its layouts afterwards: longest GUI pass %.1f ms\n",
                fresh, savesStall);
    }
    std::printf("restore ratio at 50 / at 500 (no quadratic walk when <= 1.5): %.2f\n",
        restoreRatio[50] / restoreRatio[500]);
    return 0;
}
