#pragma once

// The recorder stand-in program (TolmarcRecorder) with one camera of a
// generated clip, and the console's video-server plug-in serving its cameras
// through the real server's message proxy, as a console meets a recorder:
// the recorder added as the wizard adds it (its description from the
// recorder), the plug-in handed the recorder by the server and pointed at
// the test server's proxy port, until its state reads "Connected".
//
// The test program gives the programs' paths (TOLMARC_RECORDER_PROGRAM,
// TOLMARC_CORE_PLUGIN_DIR) and links the pelk, server-manager-client and
// recorder-manager messages.

#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "framework/cmddispatchframes.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace tolmarc::test {

class ServedRecorder
{
public:
    // The stand-in program with the recorder id, the account
    // "pelk-admin"/"pelk-pw" and one camera "Gate" of a 10-second clip;
    // cameraLines are further settings of that camera (one "key=value" a
    // line), groups further groups of its settings (serial ports, terminals),
    // recorderLines further settings of the recorder itself (its inputs).
    // Its files lie in the folder; the control file is "control" there.
    ServedRecorder(const QString &program, const QString &folder, const QString &dvrId,
        const QString &cameraLines = QString(), const QString &groups = QString(),
        const QString &recorderLines = QString())
        : m_program(program)
        , m_dvrId(dvrId)
    {
        const QString clip = folder + "/clip.mp4";
        QProcess ffmpeg;
        ffmpeg.start("/usr/bin/ffmpeg",
            {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
                "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25",
                "-pix_fmt", "yuv420p", clip});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return;
        QFile ini(folder + "/recorder.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(
            QStringLiteral("[recorder]\nname=Proxy yard\ndvrId=%1\ninterface=127.0.0.1\n"
                           "port=0\nlogin=pelk-admin\npassword=pelk-pw\nrecordFolder=rec\n"
                           "exportFolder=export\n"
                           "segmentSeconds=2\neventPort=0\n%5\n[camera.0]\nname=Gate\nurl=%2\n%3\n"
                           "%4")
                .arg(dvrId, clip, cameraLines, groups, recorderLines)
                .toUtf8());
        ini.close();
        m_settings = ini.fileName();
        start();
    }
    ~ServedRecorder() { stop(); }
    ServedRecorder(const ServedRecorder &) = delete;
    ServedRecorder &operator=(const ServedRecorder &) = delete;

    // Starts the program (again, after stop) on a free port; false when it
    // did not come up. A recorder registered before keeps its old port in the
    // server's record until storePort.
    bool start()
    {
        if (m_settings.isEmpty() || m_process.state() != QProcess::NotRunning)
            return false;
        m_port = 0;
        m_output.clear();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program, {m_settings});
        const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
        waitFor(
            [&] {
                m_process.waitForReadyRead(100);
                m_output += m_process.readAll();
                const auto match = listening.match(QString::fromUtf8(m_output));
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                return m_port != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
        return m_port != 0;
    }
    // Ends the program as its service manager would (SIGTERM, then SIGKILL).
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        m_output += m_process.readAll();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // The server's record made by addTo is an active recorder's (one whose
    // reports and report sources the server reads), not a passive one's.
    void setActive(bool active) { m_active = active; }

    QString dvrId() const { return m_dvrId; }
    // The program's process, for a test that stops or kills it.
    qint64 processId() const { return m_process.processId(); }
    // The video link's port (the command link is the next); 0 when it did
    // not start.
    int port() const { return m_port; }
    // The proxy address the plug-in was handed (after serveThrough).
    QString proxyAddress() const { return m_proxyAddress; }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

    // The plug-ins of the build beside the console's core: the codecs and the
    // video-server plug-in (copies: the plug-in manager loads no symbolic
    // link). For KivFixture's preparation of the application folder.
    static void copyPlugins(const QString &pluginDir, const QString &applicationPath)
    {
        QDir(applicationPath).mkpath("coreplugins");
        for (const char *name : {"libavplugin.so", "libvideoserverplugin.so"})
            QFile::copy(pluginDir + "/" + name, applicationPath + "/coreplugins/" + name);
    }

    // Registers the recorder with the server through the console's
    // connection as the new-recorder wizard does: its description from the
    // recorder (TmConfigureDvr, which points its events at the server), then
    // the record of a passive recorder (setActive: an active one) at its port with its own account
    // (DvrAdd). False with the reason in why.
    bool addTo(KivFixture &console, const TolmarcServer &server, QString *why)
    {
        IfApp *app = console.shell().app();
        registerTmClientMessages(app->ioManager());
        registerPelkMessages(app->ioManager());
        const auto fail = [why](const QString &text) {
            if (why)
                *why = text;
            return false;
        };
        QIfHolder<QTmConfigureDvr> configure = qIoCreate<QTmConfigureDvr>(app->ioManager());
        configure->requestRecord().address = "127.0.0.1";
        configure->requestRecord().port = m_port + 1;
        configure->requestRecord().login = "pelk-admin";
        configure->requestRecord().password = "pelk-pw";
        // It reports to this server's event receiver.
        configure->requestRecord().binServer.address = "127.0.0.1";
        configure->requestRecord().binServer.port = server.eventsPort();
        if (!QCmdDialog::runObjectCommand("object.dvrs..tolmarc", configure.get(), nullptr,
                *console.shell().app(), console.shell().appLog(), "DEFAULT_MESSAGE")
            || configure->responseRecord().dvrId != m_dvrId)
            return fail("TmConfigureDvr: " + configure->responseRecord().dvrId);
        QDvrInfo record = this->record();
        record.schema = configure->responseRecord().schema;
        if (!addServerRecorder(console, record))
            return fail("DvrAdd");
        return true;
    }
    // After a restart: the server's record takes the recorder's new port
    // (DvrSet through the console's connection).
    bool storePort(KivFixture &console)
    {
        IfApp *app = console.shell().app();
        registerDvrManagerMessages(app->ioManager());
        QIfHolder<QDvrSet> set = qIoCreate<QDvrSet>(app->ioManager());
        if (!set)
            return false;
        const QDvrInfo record = this->record();
        QDvrSetData &data = set->requestRecord().data;
        data.dvrId = record.dvrId;
        data.name = record.name;
        data.address = record.address;
        data.port = record.port;
        data.backupPort = record.backupPort;
        data.adminLogin = record.adminLogin;
        data.adminPassword = record.adminPassword;
        return QCmdDialog::runObjectCommand("object.dvrs..tolmarc", set.get(), nullptr,
            *console.shell().app(), console.shell().appLog(), "DEFAULT_MESSAGE");
    }

    // Adds the recorder to the server through the console (logged in on the
    // command port as login, who may see the recorder) and waits until the
    // console's video-server plug-in has it connected through the server's
    // message proxy, its list showing no password. False with the reason in
    // why.
    bool serveThrough(KivFixture &console, const TolmarcServer &server, const QString &login,
        const QString &password, QString *why)
    {
        IfApp *app = console.shell().app();
        const auto fail = [why](const QString &text) {
            if (why)
                *why = text;
            return false;
        };
        if (!addTo(console, server, why))
            return false;

        QIfHolder<IfObjectProxy> manager
            = app->objectManager()->object<IfObjectProxy>("object.PelkConnectionManager..kiv");
        if (!manager || !manager->isAttached()) {
            QStringList lines;
            app->log()->lastEntries(&lines, 0);
            return fail("no video-server plug-in:\n" + lines.filter("lugin").join('\n'));
        }
        QString address;
        const auto listedAddress = [&] {
            QIfHolder<QPelkGetServerList> list = qIoCreate<QPelkGetServerList>(app->ioManager());
            manager->request(list.get());
            if (!waitFor([&] { return list->isFinished(); }, 5000))
                return QString();
            const auto &servers = list->responseRecord();
            const int index = servers.serverIds.indexOf(m_dvrId);
            return index >= 0 ? servers.serverList[index].address : QString();
        };
        if (!waitFor([&] { return !(address = listedAddress()).isEmpty(); }, 30000))
            return fail("the plug-in was never handed the recorder");
        if (!isProxyAddress(address))
            return fail("not a proxy address: " + address);
        m_proxyAddress = address;
        // The console takes the command port plus one for the proxy, as a
        // console's settings would; the test's server listens on a free port.
        // The console's recorder controller is pointed at that port: every
        // list it hands the plug-in from now on keeps it (a link re-pointed in
        // the plug-in alone went back to the other port with the next list).
        void *face = nullptr;
        if (!app->pluginManager()
            || !app->pluginManager()->queryPlugin(
                QStringLiteral("DvrController"), IfDvrController::kId, &face))
            return fail("no recorder controller");
        static_cast<IfDvrController *>(face)->connectTo(QStringLiteral("tolmarc"), login, password,
            proxyAddressHost(address), server.proxyPort());
        const auto listedPort = [&] {
            QIfHolder<QPelkGetServerList> list = qIoCreate<QPelkGetServerList>(app->ioManager());
            manager->request(list.get());
            if (!waitFor([&] { return list->isFinished(); }, 5000))
                return 0;
            const auto &servers = list->responseRecord();
            const int index = servers.serverIds.indexOf(m_dvrId);
            return index >= 0 ? int(servers.serverList[index].port) : 0;
        };
        if (!waitFor([&] { return listedPort() == server.proxyPort(); }, 30000))
            return fail("the plug-in was never handed the proxy's port");
        QString state;
        bool passwordListed = false;
        const bool connected = waitFor(
            [&] {
                QIfHolder<QPelkGetServerStates2> states
                    = qIoCreate<QPelkGetServerStates2>(app->ioManager());
                QIfHolder<QPelkGetServerList> list
                    = qIoCreate<QPelkGetServerList>(app->ioManager());
                manager->request(states.get());
                manager->request(list.get());
                if (!waitFor([&] { return states->isFinished() && list->isFinished(); }, 5000))
                    return false;
                const auto &answer = states->responseRecord();
                state = answer.serverStates.value(answer.ids.indexOf(m_dvrId));
                const auto &servers = list->responseRecord();
                const int index = servers.serverIds.indexOf(m_dvrId);
                if (index >= 0 && !servers.serverList[index].password.isEmpty())
                    passwordListed = true;
                return state == "Connected";
            },
            30000);
        if (passwordListed)
            return fail("the plug-in's list shows the recorder's password");
        return connected || fail("state " + state + "\n" + QString::fromUtf8(output().right(2000)));
    }

private:
    // The server's record of the recorder: passive, at its video port, with
    // its own account.
    QDvrInfo record() const
    {
        QDvrInfo record;
        record.dvrId = m_dvrId;
        record.name = "Proxy yard";
        record.type = m_active ? 0 : 1;
        record.address = "127.0.0.1";
        record.port = m_port;
        record.adminLogin = "pelk-admin";
        record.adminPassword = "pelk-pw";
        return record;
    }

    QString m_program;
    QString m_settings;
    QProcess m_process;
    QByteArray m_output;
    QString m_dvrId;
    QString m_proxyAddress;
    int m_port = 0;
    bool m_active = false;
};

} // namespace tolmarc::test
