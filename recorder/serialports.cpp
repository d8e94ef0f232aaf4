/*
 * Runs a set of numbered ports, each a terminal device, a TCP server or client, a replayed file or
 * a sniffer that is only described, and passes the bytes they read to the rest of the recorder. A
 * port opens its own source, calls received() and statusChanged() on its owner, and after a
 * failure tries again by timer. The owner holds the ports in m_ports and mirrors them in the
 * settings file, and takes received bytes through capture, listeners, published message and
 * scheduler. Commands arrive at request(), which sends them to the owner or to one port; a changed
 * configuration closes the port and opens it again. Read events fire only once
 * offerSchedulerItems() has given a scheduler.
 */
#include "recorder/serialports.h"

#include "recorder/recorderscheduler.h"
#include "recorder/recorderserver.h"

#include "messages/serial_messages/serialmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The three tables are indexed by Kind, so their order has to follow the enum and a new kind needs
// an entry in each. These names are also what the settings file holds: renaming one would make
// load() skip the ports saved under it.
const char *const kKindNames[] = {"pc", "tcpServer", "tcpClient", "file", "fuelPos", "sniffer"};
const char *const kKindTexts[] = {
    "PC serial port", "TCP server", "TCP client", "Virtual file", "Fuel-Pos TCP client", "Sniffer"};
const char *const kKindViews[] = {"PCSerialPortConfigView", "TcpServerSerialPortConfigView",
    "TcpClientSerialPortConfigView", "VirtualFileSerialPortConfigView",
    "SerialFuelPosTcpClientConfigView", "VarnholtSnifferSerialPortConfigView"};
// Sent to clients as the rates a PC port supports, and searched by baudOf(). A rate added here
// needs its case in speedOf() too.
const QList<qint32> kBitrates {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// B0 means here that the rate is not known. To termios it means hanging up the line, so callers
// test for it and never set it.
speed_t speedOf(qint32 baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Goes back from a termios speed by trying each listed rate; 0 when the device runs at a speed
// outside the list.
qint32 baudOf(speed_t speed)
{
    for (qint32 baud : kBitrates)
        if (speedOf(baud) == speed)
            return baud;
    return 0;
}

} // namespace

QString QRecorderSerialPortConfig::kindName(Kind kind)
{
    return QLatin1String(kKindNames[kind]);
}

// Compares case-sensitively. When no name matches, *kind keeps its value and the caller must go by
// the result.
bool QRecorderSerialPortConfig::kindOfName(const QString &name, Kind *kind)
{
    for (int k = Pc; k <= Sniffer; ++k) {
        if (name == QLatin1String(kKindNames[k])) {
            *kind = Kind(k);
            return true;
        }
    }
    return false;
}

// One port: opens its source, reads it, writes to it and opens it again
// after a back-off when it goes away.
class QRecorderSerialPort : public QObject
{
public:
    using Config = QRecorderSerialPortConfig;

    QRecorderSerialPort(QRecorderSerialPorts *owner, int number, const Config &config)
        : m_owner(owner)
        , m_number(number)
        , m_config(config)
    {
        // The retry timer fires once and is armed again by lost() after each failure, while the
        // file timer repeats until close() stops it.
        m_retry.setSingleShot(true);
        connect(&m_retry, &QTimer::timeout, this, [this] { open(); });
        connect(&m_fileTimer, &QTimer::timeout, this, [this] { sendFileChunk(); });
    }
    // The descriptor belongs to no Qt object, so without close() it would stay open after the port
    // is gone.
    ~QRecorderSerialPort() override { close(); }

    const Config &config() const { return m_config; }
    bool isOpen() const { return m_open; }
    QString statusText() const { return m_status; }
    QStringList clients() const
    {
        QStringList list;
        for (QTcpSocket *s : m_clients)
            list << QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        return list;
    }

    // Closes the old source while the old configuration still holds. The back-off returns to 0, so
    // that a corrected setting does not inherit the long waits of the faulty one.
    void reconfigure(const Config &config)
    {
        close();
        m_config = config;
        m_backoff = 0;
        open();
    }

    // May be called in any state, as it closes what is open first. The open functions end in
    // opened() or lost(); only a TCP client learns the outcome later, through its socket's
    // signals. A sniffer has no source, so it stays closed and just shows its id and address.
    void open()
    {
        close();
        switch (m_config.kind) {
        case Config::Pc:
            openDevice();
            break;
        case Config::TcpServer:
            openServer();
            break;
        case Config::TcpClient:
        case Config::FuelPos:
            openClient();
            break;
        case Config::File:
            openFile();
            break;
        case Config::Sniffer:
            setState(
                false, QStringLiteral("Sniffer %1 at %2").arg(m_config.snifferId, m_config.ip));
            break;
        }
    }

    // Applies the line settings to an open device; false when termios
    // refuses them.
    bool applyLine()
    {
        if (m_fd < 0)
            return true;
        termios t {};
        if (tcgetattr(m_fd, &t) != 0)
            return false;
        // Raw mode turns off echo, line editing and character translation, so the bytes pass
        // unchanged. It also sets 8 data bits without parity, which stands when the configuration
        // gives no valid values below.
        cfmakeraw(&t);
        // CLOCAL ignores the modem's control lines, so a device without a carrier signal still
        // works, and CREAD turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        const speed_t speed = speedOf(m_config.baudRate);
        if (speed != B0) {
            cfsetispeed(&t, speed);
            cfsetospeed(&t, speed);
        }
        if (m_config.dataBits >= 5 && m_config.dataBits <= 8) {
            t.c_cflag &= ~tcflag_t(CSIZE);
            t.c_cflag |= m_config.dataBits == 5 ? CS5
                : m_config.dataBits == 6        ? CS6
                : m_config.dataBits == 7        ? CS7
                                                : CS8;
        }
        // 0 clears all the parity flags and so means none; a negative value skips the block. For 4
        // and 5 CMSPAR fixes the parity bit instead of computing it: at 0 for 4 and, with PARODD,
        // at 1 for 5.
        if (m_config.parity >= 0) {
            t.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
            if (m_config.parity == 2)
                t.c_cflag |= PARENB | PARODD;
            else if (m_config.parity == 3)
                t.c_cflag |= PARENB;
            else if (m_config.parity == 4)
                t.c_cflag |= PARENB | CMSPAR;
            else if (m_config.parity == 5)
                t.c_cflag |= PARENB | CMSPAR | PARODD;
        }
        // termios has a single flag here, so 2 and 3 set the same one. lineConfig() therefore has
        // to ask the configuration which of the two was meant.
        if (m_config.stopBits == 1)
            t.c_cflag &= ~tcflag_t(CSTOPB);
        else if (m_config.stopBits == 2 || m_config.stopBits == 3)
            t.c_cflag |= CSTOPB;
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    // The line settings as the device holds them (pc), else as configured.
    QSerialPortConfig lineConfig() const
    {
        QSerialPortConfig c;
        c.baudRate = m_config.baudRate;
        c.dataBits = m_config.dataBits;
        c.parity = m_config.parity;
        c.stopBits = m_config.stopBits;
        termios t {};
        if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
            // A device running at a rate outside the list gives 0 and the configured rate is
            // reported instead.
            if (const qint32 baud = baudOf(cfgetospeed(&t)))
                c.baudRate = baud;
            c.stopBits = (t.c_cflag & CSTOPB) ? (m_config.stopBits == 3 ? 3 : 2) : 1;
        }
        return c;
    }

    // Returns an empty string on success and otherwise the text of the error. For sockets, success
    // means that the bytes are queued, not that the peer has them.
    QString write(const QByteArray &bytes)
    {
        if (!m_open)
            return QStringLiteral("Port %1 is not open").arg(m_config.name);
        if (m_fd >= 0) {
            qint64 written = 0;
            // A device may take just a part of the bytes, so the loop goes on from where it
            // stopped. The descriptor is non-blocking: a full output buffer ends the write with an
            // error instead of holding up the thread, and some of the bytes may have gone out by
            // then.
            while (written < bytes.size()) {
                const ssize_t n
                    = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return QStringLiteral("Write failed: %1")
                        .arg(QString::fromLocal8Bit(strerror(errno)));
                written += n;
            }
            return QString();
        }
        if (m_socket) {
            m_socket->write(bytes);
            return QString();
        }
        if (m_config.kind == Config::TcpServer) {
            // Each connected client gets the same bytes. With none connected this is told as an
            // error, although the port itself is open.
            for (QTcpSocket *s : m_clients)
                s->write(bytes);
            return m_clients.isEmpty() ? QStringLiteral("No client is connected") : QString();
        }
        // Reached by a file port, which is open but has neither a descriptor nor a socket to write
        // to.
        return QStringLiteral("Port %1 cannot be written").arg(m_config.name);
    }

    // Leaves the port without any source and without a pending try. m_status is kept, since lost()
    // and opened() compare with it, and the owner is not told: the caller follows with setState()
    // where that is wanted.
    void close()
    {
        m_retry.stop();
        m_fileTimer.stop();
        // The notifier goes before the descriptor is closed, because it must not watch a number
        // that the system may give to another file.
        delete m_notifier;
        m_notifier = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_socket) {
            // Unhooked before abort(), which emits disconnected: the handler would call lost() and
            // start a new try for a port being closed. deleteLater() is used because close() may
            // run while a signal of the socket is still being handled.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        for (QTcpSocket *s : m_clients) {
            // Here too the handlers are cut off first; the one for disconnected removes the socket
            // from m_clients, the very list this loop walks.
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
        m_clients.clear();
        if (m_server) {
            m_server->close();
            m_server->deleteLater();
            m_server = nullptr;
        }
        m_open = false;
    }

private:
    // Tells the owner only when something differs, so a source that fails again for the same
    // reason does not publish a message at each try.
    void setState(bool open, const QString &status)
    {
        const bool changed = open != m_open || status != m_status;
        m_open = open;
        m_status = status;
        if (changed)
            m_owner->statusChanged(m_number);
    }

    // The source went away or could not be opened: one log line, a status
    // change, and another try after the back-off.
    void lost(const QString &why)
    {
        // Has to come first, since close() stops m_retry, which the last line of this function
        // starts.
        close();
        // Doubles the wait with each failure in a row: with m_retryMs at 1000 it goes 1000, 2000,
        // 4000 and on up to kMaxRetryMs. opened() and reconfigure() set it back to 0.
        m_backoff = m_backoff == 0 ? m_owner->m_retryMs
                                   : std::min(m_backoff * 2, QRecorderSerialPorts::kMaxRetryMs);
        // Compares with the status of the last failure, so setState() must not run earlier. A port
        // that keeps failing for one reason is logged once and not at each try.
        if (why != m_status)
            m_owner->m_log(QStringLiteral("Serial port %1 (%2): %3; trying again in %4 ms")
                               .arg(m_number)
                               .arg(m_config.name, why)
                               .arg(m_backoff));
        setState(false, why);
        m_retry.start(m_backoff);
    }

    void opened(const QString &status)
    {
        // An empty status means that the port has not been opened or lost before, so its first
        // opening passes without a log line; coming back after a failure or a new configuration is
        // logged.
        if (!m_open && !m_status.isEmpty())
            m_owner->m_log(
                QStringLiteral("Serial port %1 (%2): %3").arg(m_number).arg(m_config.name, status));
        m_backoff = 0;
        setState(true, status);
    }

    void openDevice()
    {
        const QByteArray path = QFile::encodeName(m_config.device);
        // O_NOCTTY keeps the device from becoming the controlling terminal of the process.
        // O_NONBLOCK lets open() return without a carrier and lets readDevice() read until nothing
        // is left. O_CLOEXEC keeps the descriptor out of started programs.
        m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return lost(QStringLiteral("can't open %1: %2")
                            .arg(m_config.device, QString::fromLocal8Bit(strerror(errno))));
        applyLine();
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readDevice(); });
        opened(QStringLiteral("open"));
    }

    // Empties the device in pieces of up to 4096 bytes. m_fd is tested again on each turn, because
    // received() runs other code in between.
    void readDevice()
    {
        char buffer[4096];
        while (m_fd >= 0) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_owner->received(m_number, QByteArray(buffer, int(n)));
                continue;
            }
            // EAGAIN means that all is read for now. After EINTR it is fine to return as well,
            // since the notifier fires again while bytes are waiting.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // 0 or an error such as EIO: the device (or the other end of a
            // pseudo-terminal) is gone.
            return lost(QStringLiteral("device %1 went away").arg(m_config.device));
        }
    }

    void openServer()
    {
        // Without a configured address the server listens on the loopback address only and can't
        // be reached from other machines.
        QHostAddress address = QHostAddress::LocalHost;
        if (!m_config.address.isEmpty() && !address.setAddress(m_config.address))
            return lost(QStringLiteral("bad address %1").arg(m_config.address));
        m_server = new QTcpServer(this);
        // The range is tested before the cast, which would turn 65537 into 1, and before listen(),
        // for which 0 would mean any free port. On failure lost() also disposes of the new server
        // through close().
        if (m_config.port <= 0 || m_config.port > 65535
            || !m_server->listen(address, quint16(m_config.port)))
            return lost(QStringLiteral("can't listen on %1 port %2")
                            .arg(address.toString())
                            .arg(m_config.port));
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop runs until none is
            // left.
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                // At most 16 clients at a time; a further one is dropped at once, without a change
                // of status.
                if (m_clients.size() >= 16) {
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                m_clients.append(s);
                // With a bounded buffer Qt stops reading from the socket when it is full and TCP
                // slows the sender, so a fast client can't make the memory grow.
                s->setReadBufferSize(65536);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    while (s->bytesAvailable() > 0)
                        m_owner->received(m_number, s->read(65536));
                });
                // A client that leaves does not go through lost(): the port keeps listening and
                // only the number of clients in its status changes.
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    m_clients.removeOne(s);
                    s->deleteLater();
                    m_owner->m_log(QStringLiteral("Serial port %1 (%2): a client went away")
                                       .arg(m_number)
                                       .arg(m_config.name));
                    setState(true, clientsText());
                });
                setState(true, clientsText());
            }
        });
        opened(clientsText());
    }

    QString clientsText() const
    {
        return QStringLiteral("listening on port %1, %2 clients")
            .arg(m_config.port)
            .arg(m_clients.size());
    }

    // Starts the connection and returns; the port counts as open only when the connected signal
    // calls opened(). Until then write() refuses.
    void openClient()
    {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            opened(QStringLiteral("connected to %1:%2").arg(m_config.address).arg(m_config.port));
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            // Read in bounded pieces: a fast peer does not grow a buffer.
            while (m_socket && m_socket->bytesAvailable() > 0)
                m_owner->received(m_number, m_socket->read(65536));
        });
        // lost() is put off to the event loop, because it tears the socket down and should not do
        // so from inside the socket's own signal.
        connect(m_socket, &QTcpSocket::disconnected, this, [this] {
            QTimer::singleShot(
                0, this, [this] { lost(QStringLiteral("the peer closed the connection")); });
        });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A peer that closes raises both this error and disconnected. Handling both would call
            // lost() twice and double the back-off twice for a single loss.
            if (e == QAbstractSocket::RemoteHostClosedError)
                return; // disconnected tells
            // Read now, as the socket may be gone by the time the delayed call runs.
            const QString why = m_socket->errorString();
            QTimer::singleShot(0, this, [this, why] { lost(why); });
        });
        m_socket->setReadBufferSize(65536);
        // Bounded before the cast: 70000 becomes 65535 and does not wrap round to 4464.
        m_socket->connectToHost(m_config.address, quint16(qBound(0, m_config.port, 65535)));
    }

    // Reads the file into memory and does not keep it open, so later changes to it show only after
    // the port is opened again.
    void openFile()
    {
        QFile file(m_config.fileName);
        if (!file.open(QIODevice::ReadOnly))
            return lost(QStringLiteral("can't read %1").arg(m_config.fileName));
        // A virtual port replays at most this much of its file.
        m_fileData = file.read(16 * 1048576);
        m_fileOffset = 0;
        // An empty file has nothing to replay. It is treated as a lost source, so the port starts
        // by itself once the file has content.
        if (m_fileData.isEmpty())
            return lost(QStringLiteral("%1 is empty").arg(m_config.fileName));
        // The interval is held between 10 ms and 1 hour, so an interval of 0 does not make the
        // timer fire without a pause.
        m_fileTimer.start(int(qBound<qint64>(10, m_config.intervalMs, 3600000)));
        opened(QStringLiteral("playing %1").arg(m_config.fileName));
    }

    // Sends one line with its line end per tick and starts again after the last. "ab\ncd" goes out
    // as "ab\n", then as "cd" up to the end, then from the beginning. A line longer than
    // kFileChunk is split over several ticks.
    void sendFileChunk()
    {
        if (m_fileOffset >= m_fileData.size())
            m_fileOffset = 0;
        int end = m_fileData.indexOf('\n', m_fileOffset);
        end = end < 0 ? m_fileData.size() : end + 1;
        end = std::min(end, m_fileOffset + QRecorderSerialPorts::kFileChunk);
        const QByteArray chunk = m_fileData.mid(m_fileOffset, end - m_fileOffset);
        m_fileOffset = end;
        m_owner->received(m_number, chunk);
    }

    // The owner holds this port in its m_ports and gets its bytes, status changes and log lines.
    QRecorderSerialPorts *m_owner;
    const int m_number;
    Config m_config;
    bool m_open = false;
    QString m_status;
    // The last wait in milliseconds; 0 when no try has failed since the port was last opened or
    // configured.
    int m_backoff = 0;
    QTimer m_retry;
    // Of the descriptor, m_socket and m_server at most one is in use, as the kind decides. write()
    // picks its way by the one that is set.
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTcpSocket *m_socket = nullptr;
    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    QTimer m_fileTimer;
    QByteArray m_fileData;
    int m_fileOffset = 0;

public:
    QByteArray capture; // the last bytes read, at most the capture size
};

// A wait of 0 would make lost() try again without any pause, hence at least 1 ms. An empty log
// callback is replaced by one that does nothing, so m_log can be called without a test.
QRecorderSerialPorts::QRecorderSerialPorts(
    QRecorderServer *server, const QString &settingsFile, LogCallback log, int retryMs)
    : m_server(server)
    , m_settingsFile(settingsFile)
    , m_log(std::move(log))
    , m_retryMs(std::max(1, retryMs))
{
    if (!m_log)
        m_log = [](const QString &) {};
}

QRecorderSerialPorts::~QRecorderSerialPorts() = default;

void QRecorderSerialPorts::load()
{
    if (m_settingsFile.isEmpty())
        return;
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        if (!group.startsWith(QLatin1String("serial.port.")))
            continue;
        bool ok = false;
        // 12 is the length of "serial.port.", so "serial.port.3" gives 3. A group whose rest is no
        // number, or one outside 0 to kMaxPorts - 1, is passed over.
        const int n = group.mid(12).toInt(&ok);
        if (!ok || n < 0 || n >= kMaxPorts)
            continue;
        ini.beginGroup(group);
        QRecorderSerialPortConfig c;
        if (!QRecorderSerialPortConfig::kindOfName(ini.value("kind").toString(), &c.kind)) {
            m_log(QStringLiteral("[%1] kind must be one of pc, tcpServer, tcpClient, file, "
                                 "fuelPos, sniffer")
                      .arg(group));
            // The group has to be left before going on, or the next beginGroup() would look inside
            // this one.
            ini.endGroup();
            continue;
        }
        // Port numbers count from 0 but the names from 1: a PC port with number 0 is called "PC
        // serial port 1".
        c.name = ini.value("name",
                        QStringLiteral("%1 %2").arg(QLatin1String(kKindTexts[c.kind])).arg(n + 1))
                     .toString();
        c.device = ini.value("device").toString();
        c.baudRate = ini.value("baudRate", c.baudRate).toInt();
        c.dataBits = ini.value("dataBits", c.dataBits).toInt();
        c.parity = ini.value("parity", c.parity).toInt();
        c.stopBits = ini.value("stopBits", c.stopBits).toInt();
        c.address = ini.value("address").toString();
        c.port = ini.value("port", c.kind == QRecorderSerialPortConfig::FuelPos ? 7500 : 0).toInt();
        c.user = ini.value("user").toString();
        c.password = ini.value("password").toString();
        c.fileName = ini.value("fileName").toString();
        // A relative name is taken from the folder of the settings file, not from the directory
        // the program was started in.
        if (!c.fileName.isEmpty() && QFileInfo(c.fileName).isRelative())
            c.fileName = QFileInfo(m_settingsFile).absoluteDir().absoluteFilePath(c.fileName);
        c.intervalMs = ini.value("interval", c.intervalMs).toLongLong();
        c.snifferId = ini.value("snifferId").toString();
        c.ip = ini.value("ip").toString();
        c.serverIp = ini.value("serverIp").toString();
        c.gatewayIp = ini.value("gatewayIp").toString();
        c.snifferParity = ini.value("snifferParity").toInt();
        ini.endGroup();
        auto port = std::make_unique<QRecorderSerialPort>(this, n, c);
        QRecorderSerialPort *p = port.get();
        // The port is put in the map before it is opened, as received() and portOfObject() know
        // only the ports found there. The plain pointer stays valid, because moving the unique_ptr
        // does not move the port.
        m_ports[n] = std::move(port);
        p->open();
    }
}

// Takes the lowest free number: with ports 0 and 2 present the new one becomes 1. Returns -1 when
// all kMaxPorts numbers are in use. The values of the configuration are not checked here; that is
// up to the caller.
int QRecorderSerialPorts::addPort(const QRecorderSerialPortConfig &config)
{
    int n = 0;
    while (m_ports.count(n))
        ++n;
    if (n >= kMaxPorts)
        return -1;
    QRecorderSerialPortConfig c = config;
    if (c.name.isEmpty())
        c.name = QStringLiteral("%1 %2").arg(QLatin1String(kKindTexts[c.kind])).arg(n + 1);
    auto port = std::make_unique<QRecorderSerialPort>(this, n, c);
    QRecorderSerialPort *p = port.get();
    m_ports[n] = std::move(port);
    // Saved before it is opened, so the port is kept even if its source is not there yet; the
    // retry timer then goes on trying.
    save(n);
    p->open();
    return n;
}

// Makes the group in the file match m_ports. The old group is dropped first, so no keys of an
// earlier configuration remain; for a port that is no longer in the map, dropping it is all that
// happens.
void QRecorderSerialPorts::save(int n) const
{
    if (m_settingsFile.isEmpty())
        return;
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    const QString group = QStringLiteral("serial.port.%1").arg(n);
    ini.remove(group);
    auto it = m_ports.find(n);
    if (it != m_ports.end()) {
        const QRecorderSerialPortConfig &c = it->second->config();
        ini.beginGroup(group);
        ini.setValue("kind", QRecorderSerialPortConfig::kindName(c.kind));
        ini.setValue("name", c.name);
        switch (c.kind) {
        case QRecorderSerialPortConfig::Pc:
            ini.setValue("device", c.device);
            ini.setValue("baudRate", c.baudRate);
            ini.setValue("dataBits", c.dataBits);
            ini.setValue("parity", c.parity);
            ini.setValue("stopBits", c.stopBits);
            break;
        case QRecorderSerialPortConfig::FuelPos:
            ini.setValue("user", c.user);
            ini.setValue("password", c.password);
            // A FuelPos port also has an address and a port number, so it goes on to the lines of
            // the TCP kinds.
            Q_FALLTHROUGH();
        case QRecorderSerialPortConfig::TcpServer:
        case QRecorderSerialPortConfig::TcpClient:
            ini.setValue("address", c.address);
            ini.setValue("port", c.port);
            break;
        case QRecorderSerialPortConfig::File:
            ini.setValue("fileName", c.fileName);
            ini.setValue("interval", c.intervalMs);
            break;
        case QRecorderSerialPortConfig::Sniffer:
            ini.setValue("snifferId", c.snifferId);
            ini.setValue("ip", c.ip);
            ini.setValue("serverIp", c.serverIp);
            ini.setValue("gatewayIp", c.gatewayIp);
            ini.setValue("baudRate", c.baudRate);
            ini.setValue("snifferParity", c.snifferParity);
            break;
        }
        ini.endGroup();
    }
    ini.sync();
    if (ini.status() != QSettings::NoError)
        m_log(QStringLiteral("Can't write serial port %1 to %2").arg(n).arg(m_settingsFile));
}

// The port has to leave the map before save(), which would otherwise write it again. Its number
// can be given to a new port later, so a capture set on it is ended here.
void QRecorderSerialPorts::remove(int n)
{
    m_ports.erase(n);
    if (m_capturePort == n)
        m_capturePort = -1;
    save(n);
}

// Takes a name with or without the recorder's id: "object.serial.port.2..abc" is cut at ".." and
// gives 2. The id itself is not compared. The result is -1 when the rest is no number or no such
// port is held.
int QRecorderSerialPorts::portOfObject(const QString &object) const
{
    static const QString prefix = QStringLiteral("object.serial.port.");
    QString o = object;
    const int device = o.indexOf(QLatin1String(".."));
    if (device >= 0)
        o = o.left(device);
    if (!o.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = o.mid(prefix.size()).toInt(&ok);
    return ok && m_ports.count(n) ? n : -1;
}

// The reverse of portOfObject(): builds the full name with the recorder's id, under which the
// port's messages are published. Without a server the id is empty.
QString QRecorderSerialPorts::portPath(int port) const
{
    return QStringLiteral("object.serial.port.%1..%2")
        .arg(port)
        .arg(m_server ? m_server->config().dvrId : QString());
}

// The tree of ports that the scheduler's read and write pages get to choose from; each entry
// carries the full name, which comes back later as portObject.
QString QRecorderSerialPorts::portDocument() const
{
    const QString dvrId = m_server ? m_server->config().dvrId : QString();
    QString text = QStringLiteral("<item text=\"Serial ports\" object=\"object.serial..%1\">")
                       .arg(recorderXmlAttribute(dvrId));
    for (const auto &port : m_ports)
        text += QStringLiteral("<item text=\"%1\" object=\"%2\"/>")
                    .arg(recorderXmlAttribute(port.second->config().name),
                        recorderXmlAttribute(portPath(port.first)));
    return text + QStringLiteral("</item>");
}

bool QRecorderSerialPorts::isOpen(int port) const
{
    auto it = m_ports.find(port);
    return it != m_ports.end() && it->second->isOpen();
}

// Returns an empty string on success, as the port's own write() does, or the text of the error.
QString QRecorderSerialPorts::write(int port, const QByteArray &bytes)
{
    auto it = m_ports.find(port);
    return it == m_ports.end() ? QStringLiteral("No such port") : it->second->write(bytes);
}

QString QRecorderSerialPorts::configItems() const
{
    QString text = QStringLiteral("  <item object=\"object.serial\" view=\"\" name=\"Serial "
                                  "ports\" icon=\"serial\"/>\n");
    // The kind name and the port's name are filled in by one arg() call, which replaces both
    // markers at once; a "%3" or the like in a port's name is therefore left as it is.
    for (const auto &port : m_ports)
        text += QStringLiteral("  <item object=\"object.serial.port.%1\" view=\"%2\" name=\"%3\" "
                               "icon=\"serial\"/>\n")
                    .arg(port.first)
                    .arg(QLatin1String(kKindViews[port.second->config().kind]),
                        recorderXmlAttribute(port.second->config().name));
    return text;
}

// The one way for bytes from any port: first into its capture, then to the listeners, to the
// server's subscribers and to the scheduler. Bytes of a port not in the map are dropped.
void QRecorderSerialPorts::received(int port, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    QByteArray &capture = it->second->capture;
    capture.append(bytes);
    // Keeps the newest bytes: with a size of 100, 90 held and 30 arriving, the oldest 20 are
    // removed. A size lowered by command takes effect on a port with its next bytes.
    if (capture.size() > m_captureSize)
        capture.remove(0, capture.size() - m_captureSize);
    for (const Listener &listener : m_listeners)
        listener(port, bytes);
    if (m_server) {
        QSerialData data;
        data.buffer = bytes;
        m_server->publish(IfSerialDataMsg::kId, portPath(port), encodeVideoLink(data));
    }
    fireReadEvents(port, bytes);
}

// The message carries the port's number only; whoever wants the state or the text asks for it with
// IfSerialGetStatus.
void QRecorderSerialPorts::statusChanged(int port)
{
    if (!m_server)
        return;
    QSerialStatusChanged data;
    data.port = port;
    m_server->publish(IfSerialStatusChangedMsg::kId, portPath(port), encodeVideoLink(data));
}

void QRecorderSerialPorts::fireReadEvents(int port, const QByteArray &bytes)
{
    if (!m_scheduler)
        return;
    const QString path = portPath(port);
    // Latin-1 turns each byte into one character, so a pattern can match binary data too and
    // maxLength counts bytes.
    const QString text = QString::fromLatin1(bytes);
    // Decides for the stored settings of an event whether these bytes concern it. Just the piece
    // read now is looked at: text split over two reads is not joined for the match.
    m_scheduler->fire(QStringLiteral("SerialPortReadEvent"), [&](const QByteArray &stored) {
        QSerialSetPortReadReq set;
        if (!decodeVideoLink(stored.constData(), stored.size(), set))
            return false;
        if (portOfObject(set.portObject) != port && set.portObject != path)
            return false;
        QString seen = text;
        // With maxLength 4 and "ABCDEF" read, the pattern is tried on "ABCD" alone. 0 or less
        // means the whole piece.
        if (set.maxLength > 0)
            seen = seen.left(set.maxLength);
        if (set.pattern.isEmpty())
            return true;
        const QRegularExpression pattern(set.pattern);
        // A pattern that is no valid regular expression, such as "[1", is searched for as plain
        // text.
        return pattern.isValid() ? pattern.match(seen).hasMatch() : seen.contains(set.pattern);
    });
}

// Registers the read event and the write action along with the commands of their settings pages.
// The callbacks hold this object's pointer, so it has to live as long as the scheduler may call
// them.
void QRecorderSerialPorts::offerSchedulerItems(QRecorderScheduler *scheduler)
{
    m_scheduler = scheduler;
    const QString category = QStringLiteral("serial");
    const QString categoryText = QStringLiteral("Serial ports");
    scheduler->addKind({QStringLiteral("SerialPortReadEvent"), QRecorderScheduler::Event,
        QStringLiteral("SerialPortReadSchedulerConfig"),
        QStringLiteral("Read data from serial port"), QStringLiteral("serial"), category,
        categoryText});
    scheduler->addKind({QStringLiteral("SerialPortWriteAction"), QRecorderScheduler::Action,
                           QStringLiteral("SerialPortWriteSchedulerConfig"),
                           QStringLiteral("Write data to serial port"), QStringLiteral("serial"),
                           category, categoryText},
        [this](const QByteArray &stored) {
            QSerialSetPortWriteReq set;
            if (!decodeVideoLink(stored.constData(), stored.size(), set))
                return;
            // The port is looked up when the action runs, not when it is stored. If it has been
            // removed since, a log line tells so.
            const int port = portOfObject(set.portObject);
            const QString error = port < 0 ? QStringLiteral("no such port") : write(port, set.data);
            if (!error.isEmpty())
                m_log(
                    QStringLiteral("Scheduler: can't write to %1: %2").arg(set.portObject, error));
        });
    scheduler->addItemCommands(IfSerialGetPortReadEvent::kId, IfSerialSetPortReadEvent::kId,
        [this](const QString &, const QString &, const QByteArray &stored) {
            QSerialSetPortReadReq set;
            // The result is not tested, so the page gets the list of ports even when the stored
            // settings don't decode.
            decodeVideoLink(stored.constData(), stored.size(), set);
            QSerialGetPortReadRes res;
            res.ports = portDocument();
            res.portObject = set.portObject;
            res.pattern = set.pattern;
            res.maxLength = set.maxLength;
            return QRecorderAnswer::done(encodeVideoLink(res));
        });
    scheduler->addItemCommands(IfSerialGetPortWriteAction::kId, IfSerialSetPortWriteAction::kId,
        [this](const QString &, const QString &, const QByteArray &stored) {
            QSerialSetPortWriteReq set;
            decodeVideoLink(stored.constData(), stored.size(), set);
            QSerialGetPortWriteRes res;
            res.ports = portDocument();
            res.portObject = set.portObject;
            res.data = set.data;
            return QRecorderAnswer::done(encodeVideoLink(res));
        });
}

// Sends the command to the owner or to the port its object names. The answer is written only when
// the command is taken; on false the caller's answer is untouched.
bool QRecorderSerialPorts::request(const QRecorderRequest &request, QRecorderAnswer *answer)
{
    bool taken = false;
    QRecorderAnswer a;
    if (request.object == QLatin1String("object.serial")) {
        a = ownerCommand(request, &taken);
    } else if (request.object.startsWith(QLatin1String("object.serial.port."))) {
        const int port = portOfObject(request.object);
        if (port < 0) {
            // A port that is not there: every serial command is refused.
            *answer = QRecorderAnswer::refused(QRecorderResult::kWrongObject);
            return true;
        }
        a = portCommand(port, request, &taken);
    }
    if (taken)
        *answer = a;
    return taken;
}

// *taken starts as true and each known command returns from its own branch; only a command that
// matches none reaches the end, where it becomes false.
QRecorderAnswer QRecorderSerialPorts::ownerCommand(const QRecorderRequest &r, bool *taken)
{
    *taken = true;
    using C = QRecorderSerialPortConfig;
    if (r.type == IfSerialGetPortList::kId) {
        QSerialGetPortsRes res;
        for (const auto &port : m_ports) {
            // ports, types and status are filled side by side: the same index means the same port
            // in all three.
            res.ports << port.first;
            res.types << QLatin1String(kKindTexts[port.second->config().kind]);
            QSerialPortInfo info;
            info.name = port.second->config().name;
            info.description = QLatin1String(kKindTexts[port.second->config().kind]);
            info.isConfigurable = true;
            info.state = port.second->isOpen() ? 1 : 0;
            info.clients = port.second->clients();
            info.status = port.second->statusText();
            if (port.second->config().kind == C::Pc)
                info.supportedBitrates = kBitrates;
            res.status << info;
        }
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialGetTypes::kId) {
        QSerialGetTypesRes res;
        for (int k = C::Pc; k <= C::Sniffer; ++k) {
            res.types << QLatin1String(kKindTexts[k]);
            // Agrees with the add commands further down, none of which makes a PC port.
            res.canAddPort << (k != C::Pc);
        }
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialDelPort::kId) {
        QSerialDelPortReq req;
        if (!decodeVideoLink(r.data, r.size, req) || !m_ports.count(req.port))
            return QRecorderAnswer::refused();
        remove(req.port);
        return QRecorderAnswer::done();
    }
    if (r.type == IfSerialSetCapture::kId) {
        QSerialSetCaptureReq req;
        // Turning the capture on needs an existing port; turning it off is accepted whatever port
        // is named.
        if (!decodeVideoLink(r.data, r.size, req) || (req.enable && !m_ports.count(req.port)))
            return QRecorderAnswer::refused();
        m_capturePort = req.enable ? req.port : -1;
        m_captureSet = true;
        // Holds for the buffers of all ports, not just the chosen one. 0 or less keeps the present
        // size, and kMaxCapture is the upper limit.
        if (req.maxBufferSize > 0)
            m_captureSize = std::min(req.maxBufferSize, kMaxCapture);
        return QRecorderAnswer::done();
    }
    if (r.type == IfSerialGetCapture::kId) {
        QSerialGetCaptureRes res;
        res.enabled = m_capturePort >= 0;
        res.port = m_capturePort;
        res.maxBufferSize = m_captureSize;
        auto it = m_ports.find(m_capturePort);
        res.bufferSize = it == m_ports.end() ? 0 : it->second->capture.size();
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialGetCaptureBuffer::kId) {
        QSerialGetCaptureBufferRes res;
        // Until a capture has been set, the first port in the map stands in. After a command that
        // turned it off m_captureSet is true, so the answer is port -1 with no data.
        int port = m_capturePort;
        if (!m_captureSet && port < 0 && !m_ports.empty())
            port = m_ports.begin()->first; // every port keeps its last bytes
        auto it = m_ports.find(port);
        res.port = it == m_ports.end() ? -1 : port;
        res.maxBufferSize = m_captureSize;
        if (it != m_ports.end())
            res.data = it->second->capture;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialMurrinSnifferGetList::kId) {
        QSerialMurrinSnifferGetListRes res;
        for (const auto &port : m_ports) {
            const C &c = port.second->config();
            if (c.kind == C::Sniffer)
                res.sniffers << QSerialMurrinSnifferConfig {
                    c.snifferId, c.ip, c.serverIp, c.gatewayIp, c.baudRate, c.snifferParity};
        }
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    // The add commands below check their request and fill c, and the end of the function adds the
    // port for all of them. Fields not set keep their defaults, and the empty name is replaced in
    // addPort().
    C c;
    bool add = false;
    if (r.type == IfSerialTcpAddPort::kId) {
        QSerialTcpAddPortReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.port <= 0 || req.port > 65535)
            return QRecorderAnswer::refused();
        c.kind = req.isServer ? C::TcpServer : C::TcpClient;
        c.address = req.address;
        c.port = req.port;
        add = true;
    } else if (r.type == IfSerialVirtualFileAddPort::kId) {
        QSerialVirtualFileAddPortReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.fileName.isEmpty() || req.interval <= 0)
            return QRecorderAnswer::refused();
        c.kind = C::File;
        c.fileName = req.fileName;
        c.intervalMs = req.interval;
        add = true;
    } else if (r.type == IfSerialAddFuelPosClient::kId) {
        QSerialAddFuelPosClientReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.config.port <= 0
            || req.config.port > 65535)
            return QRecorderAnswer::refused();
        c.kind = C::FuelPos;
        c.address = req.config.address;
        c.port = req.config.port;
        c.user = req.config.user;
        c.password = req.config.password;
        add = true;
    } else if (r.type == IfSerialMurrinSnifferAddPort::kId) {
        QSerialMurrinSnifferAddPortReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        c.kind = C::Sniffer;
        // The id inside the configuration goes first; the one beside it is used only if that is
        // empty.
        c.snifferId = req.config.id.isEmpty() ? req.id : req.config.id;
        c.ip = req.config.ip;
        c.serverIp = req.config.serverIp;
        c.gatewayIp = req.config.gatewayIp;
        c.baudRate = req.config.baudRate;
        c.snifferParity = req.config.parity;
        add = true;
    }
    if (add) {
        // Fails only for want of a free number. A port whose source can't be opened is still added
        // and answered as done, and tells its trouble in its status.
        if (addPort(c) < 0)
            return QRecorderAnswer::refused(QRecorderResult::kFailed);
        return QRecorderAnswer::done();
    }
    *taken = false;
    return QRecorderAnswer::refused(QRecorderResult::kUnsupported);
}

// n has to be a port in the map, or at() throws; request() has tested this with portOfObject()
// before.
QRecorderAnswer QRecorderSerialPorts::portCommand(int n, const QRecorderRequest &r, bool *taken)
{
    using C = QRecorderSerialPortConfig;
    *taken = true;
    QRecorderSerialPort *port = m_ports.at(n).get();
    // A copy that the Set commands edit field by field. A refusal halfway leaves the running port
    // as it was, because only apply() hands the copy over.
    C c = port->config();
    // The port takes the new configuration first, as save() reads it back from there. Opening
    // again drops the present connections, and "done" does not mean that the new source could be
    // opened.
    auto apply = [&] {
        port->reconfigure(c);
        save(n);
        return QRecorderAnswer::done();
    };
    if (r.type == IfSerialGetStatus::kId) {
        QSerialGetStatusRes res;
        res.status.name = c.name;
        res.status.description = QLatin1String(kKindTexts[c.kind]);
        res.status.isConfigurable = true;
        res.status.state = port->isOpen() ? 1 : 0;
        res.status.clients = port->clients();
        res.status.status = port->statusText();
        if (c.kind == C::Pc)
            res.status.supportedBitrates = kBitrates;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialWriteData::kId) {
        QSerialWriteDataReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        QSerialWriteDataRes res;
        // A failed write is still answered as done; the client has to look at errorString, which
        // is empty on success.
        res.errorString = port->write(req.buffer);
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (r.type == IfSerialGetCaptureBuffer::kId) {
        QSerialGetCaptureBufferRes res;
        res.port = n;
        res.maxBufferSize = m_captureSize;
        // Given whether or not the capture is turned on, as received() fills the buffer of every
        // port.
        res.data = port->capture;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    const bool pc = c.kind == C::Pc;
    const bool tcp = c.kind == C::TcpServer || c.kind == C::TcpClient;
    if (r.type == IfSerialGetConfig::kId || r.type == IfSerialSetConfig::kId) {
        // Line settings exist for PC ports only. The other pairs of commands are guarded by kind
        // in the same way.
        if (!pc)
            return QRecorderAnswer::refused(QRecorderResult::kWrongObject);
        if (r.type == IfSerialGetConfig::kId) {
            QSerialGetConfigRes res;
            res.config = port->lineConfig();
            return QRecorderAnswer::done(encodeVideoLink(res));
        }
        QSerialSetConfigReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        // 0 and -1 (unknown) leave a setting as it is.
        if (req.config.baudRate > 0) {
            // Only rates known to speedOf() are taken; with another one applyLine() would leave
            // the speed of the line unchanged.
            if (speedOf(req.config.baudRate) == B0)
                return QRecorderAnswer::refused();
            c.baudRate = req.config.baudRate;
        }
        if (req.config.dataBits > 0) {
            if (req.config.dataBits < 5 || req.config.dataBits > 8)
                return QRecorderAnswer::refused();
            c.dataBits = req.config.dataBits;
        }
        // Unlike the other three, 0 is a setting of its own here, no parity, so only a negative
        // value leaves it as it is. 1 is refused, as applyLine() has no case for it.
        if (req.config.parity >= 0) {
            if (req.config.parity == 1 || req.config.parity > 5)
                return QRecorderAnswer::refused();
            c.parity = req.config.parity;
        }
        if (req.config.stopBits > 0) {
            if (req.config.stopBits > 3)
                return QRecorderAnswer::refused();
            c.stopBits = req.config.stopBits;
        }
        return apply();
    }
    if (r.type == IfSerialTcpGetConfig::kId || r.type == IfSerialTcpSetConfig::kId) {
        if (!tcp)
            return QRecorderAnswer::refused(QRecorderResult::kWrongObject);
        if (r.type == IfSerialTcpGetConfig::kId)
            return QRecorderAnswer::done(
                encodeVideoLink(QSerialTcpGetConfigRes {c.address, c.port}));
        QSerialTcpSetConfigReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.port <= 0 || req.port > 65535)
            return QRecorderAnswer::refused();
        c.address = req.address;
        c.port = req.port;
        return apply();
    }
    if (r.type == IfSerialVirtualFileGetConfig::kId
        || r.type == IfSerialVirtualFileSetConfig::kId) {
        if (c.kind != C::File)
            return QRecorderAnswer::refused(QRecorderResult::kWrongObject);
        if (r.type == IfSerialVirtualFileGetConfig::kId)
            return QRecorderAnswer::done(
                encodeVideoLink(QSerialVirtualFileGetConfigRes {c.fileName, c.intervalMs}));
        QSerialVirtualFileSetConfigReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.fileName.isEmpty() || req.interval <= 0)
            return QRecorderAnswer::refused();
        c.fileName = req.fileName;
        c.intervalMs = req.interval;
        return apply();
    }
    if (r.type == IfSerialGetFuelPosClientConfig::kId
        || r.type == IfSerialSetFuelPosClientConfig::kId) {
        if (c.kind != C::FuelPos)
            return QRecorderAnswer::refused(QRecorderResult::kWrongObject);
        if (r.type == IfSerialGetFuelPosClientConfig::kId) {
            // The password is never sent back; an empty one keeps it.
            QSerialGetFuelPosClientConfigRes res;
            res.config = {c.address, c.port, c.user, QString()};
            return QRecorderAnswer::done(encodeVideoLink(res));
        }
        QSerialSetFuelPosClientConfigReq req;
        if (!decodeVideoLink(r.data, r.size, req) || req.config.port <= 0
            || req.config.port > 65535)
            return QRecorderAnswer::refused();
        c.address = req.config.address;
        c.port = req.config.port;
        c.user = req.config.user;
        if (!req.config.password.isEmpty())
            c.password = req.config.password;
        return apply();
    }
    if (r.type == IfSerialMurrinSnifferGetConfig::kId
        || r.type == IfSerialMurrinSnifferSetConfig::kId) {
        if (c.kind != C::Sniffer)
            return QRecorderAnswer::refused(QRecorderResult::kWrongObject);
        if (r.type == IfSerialMurrinSnifferGetConfig::kId) {
            QSerialMurrinSnifferGetConfigRes res;
            res.config = {c.snifferId, c.ip, c.serverIp, c.gatewayIp, c.baudRate, c.snifferParity};
            return QRecorderAnswer::done(encodeVideoLink(res));
        }
        QSerialMurrinSnifferSetConfigReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        // For this kind apply() opens nothing: it stores the values and refreshes the status text
        // with the id and address.
        c.snifferId = req.config.id;
        c.ip = req.config.ip;
        c.serverIp = req.config.serverIp;
        c.gatewayIp = req.config.gatewayIp;
        c.baudRate = req.config.baudRate;
        c.snifferParity = req.config.parity;
        return apply();
    }
    // Another serial command on a port: not for this one.
    *taken = true;
    // *taken stays true, unlike at the end of ownerCommand(): the object is a port held here, so
    // the refusal is sent and the command is not offered elsewhere.
    return QRecorderAnswer::refused(QRecorderResult::kUnsupported);
}
