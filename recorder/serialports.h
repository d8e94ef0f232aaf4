#pragma once

// The serial ports of the recorder stand-in: the object "object.serial"
// (lists, adds and removes ports, the capture buffer) and one object
// "object.serial.port.N" per port, each with the page of its kind in the
// device description. Kinds:
//
//   pc          a serial device (a real port or a pseudo-terminal), line
//               settings applied with termios
//   tcpServer   listens on address:port; bytes of every client are read,
//               writes go to every client
//   tcpClient   connects to address:port
//   file        a virtual file: one line of the file (to its "\n", at most
//               kFileChunk bytes) every interval milliseconds, from the
//               start again at its end
//   fuelPos     a TCP client of a Fuel-Pos system (address, port; the user
//               and password are kept for the page)
//   sniffer     a network sniffer device's settings (kept for the page; no
//               data is read)
//
// Ports are kept in the settings file, one group "serial.port.N" each (kind,
// name, device, baudRate, dataBits, parity, stopBits, address, port, user,
// password, fileName, interval, snifferId, ip, serverIp, gatewayIp, parity).
// A port that cannot be opened, a device that goes away and a TCP peer that
// closes give one log line and a SerialStatusChangedMsg, and the port is
// opened again after a back-off (retryMs, doubling up to 30 s). Bytes read
// go to the port's listeners and, as SerialDataMsg, to the subscribers.
//
// Thread: the server's thread.

#include "recorder/recorderobjects.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QRecorderScheduler;
class QRecorderServer;
class QRecorderSerialPort;

struct QRecorderSerialPortConfig
{
    enum Kind { Pc, TcpServer, TcpClient, File, FuelPos, Sniffer };
    Kind kind = Pc;
    QString name;
    QString device; // pc
    qint32 baudRate = 9600;
    qint32 dataBits = 8;
    qint32 parity = 0; // 0 none, 2 odd, 3 even, 4 space, 5 mark
    qint32 stopBits = 1; // 1, 2, 3 (one and a half, set as two)
    QString address; // tcp, fuelPos
    qint32 port = 0;
    QString user; // fuelPos
    QString password;
    QString fileName; // file
    qint64 intervalMs = 1000;
    QString snifferId; // sniffer
    QString ip;
    QString serverIp;
    QString gatewayIp;
    qint32 snifferParity = 0;

    static QString kindName(Kind kind);
    static bool kindOfName(const QString &name, Kind *kind);
};

class QRecorderSerialPorts : public QObject, public IfRecorderObjectGroup
{
    Q_OBJECT
public:
    static constexpr int kMaxPorts = 64;
    static constexpr int kFileChunk = 4096;
    static constexpr int kMaxCapture = 1048576;
    static constexpr int kDefaultCapture = 65536;
    static constexpr int kMaxRetryMs = 30000;

    using LogCallback = std::function<void(const QString &)>;
    // Bytes read on a port, for the POS terminals.
    using Listener = std::function<void(int port, const QByteArray &bytes)>;

    // settingsFile: where ports are kept (empty: nowhere); retryMs: the first
    // back-off.
    QRecorderSerialPorts(
        QRecorderServer *server, const QString &settingsFile, LogCallback log, int retryMs = 1000);
    ~QRecorderSerialPorts() override;

    // Reads the ports of the settings file and opens them.
    void load();
    // Adds a port; its number, -1 when there is no room.
    int addPort(const QRecorderSerialPortConfig &config);
    void addListener(Listener listener) { m_listeners.push_back(std::move(listener)); }
    // Offers the read event and the write action to the scheduler.
    void offerSchedulerItems(QRecorderScheduler *scheduler);

    // The port of an object path ("object.serial.port.N" with or without
    // the device part); -1 when it names none.
    int portOfObject(const QString &object) const;
    QString portPath(int port) const;
    // The ports as the XML item document the console's port boxes load.
    QString portDocument() const;
    QStringList portNumbers() const;
    bool isOpen(int port) const;
    // Writes to a port; the error text, empty when written.
    QString write(int port, const QByteArray &bytes);

    bool request(const QRecorderRequest &request, QRecorderAnswer *answer) override;
    QString configItems() const override;

private:
    friend class QRecorderSerialPort;
    void received(int port, const QByteArray &bytes);
    void statusChanged(int port);
    void save(int port) const;
    void remove(int port);
    QRecorderAnswer ownerCommand(const QRecorderRequest &request, bool *taken);
    QRecorderAnswer portCommand(int port, const QRecorderRequest &request, bool *taken);
    void fireReadEvents(int port, const QByteArray &bytes);

    QRecorderServer *m_server;
    QString m_settingsFile;
    LogCallback m_log;
    int m_retryMs;
    std::map<int, std::unique_ptr<QRecorderSerialPort>> m_ports;
    std::vector<Listener> m_listeners;
    QRecorderScheduler *m_scheduler = nullptr;
    int m_capturePort = -1;
    int m_captureSize = kDefaultCapture;
    bool m_captureSet = false; // SerialSetCapture chose the port
};
