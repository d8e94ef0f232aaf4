#pragma once

// The POS terminals of the recorder stand-in: the objects "object.pos" and
// "object.pos.manager" (both take every POS command of a recorder), the
// channel group "pos" of the description (one channel per terminal, its
// number the camera's that films it), PosEventNotify to the subscribers on
// "pos..live..0..<dvrId>..<n>", the POS event of the scheduler, and the
// receipt lines that travel with the camera's frames.
//
// A terminal reads a serial port (QRecorderSerialPorts) and parses its
// bytes with its protocol (QPosProtocol). An event of type 0 and a line
// with a transaction number other than the running one begin a new
// transaction (group); the events
// of a transaction carry its number and its cashier. Events go to the
// receipt store (QPosStore) unless the protocol says not to, which keeps
// them as long as the terminal's camera keeps its recording (and at most
// the recording's days).
//
// Kept in the settings file: [pos] eventNames, valueNames, dataNames;
// [pos.terminal.N] serialPort, protocol, description, auxCamera1,
// auxCamera2, additionalPosId, reserved1, reserved2; [pos.protocols] one
// value per protocol (the name percent-encoded, the document in base64).
//
// Thread: the server's thread.

#include "recorder/posprotocol.h"
#include "recorder/posstore.h"
#include "recorder/recorderobjects.h"

#include <QMap>
#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

class QRecorderScheduler;
class QRecorderSerialPorts;
class QRecorderServer;

class QPosTerminals : public QObject, public IfRecorderObjectGroup
{
    Q_OBJECT
public:
    static constexpr int kMaxTerminals = 64;
    static constexpr int kMaxTerminalId = 999;
    static constexpr int kMaxProtocols = 64;
    static constexpr int kMaxEventNames = 64;
    static constexpr int kMaxParseBuffer = 1048576;
    static constexpr int kOsdLines = 12;
    static constexpr qint64 kOsdHoldMs = 60000; // receipt lines stay this long after the last
    static constexpr int kPruneMs = 60000;

    using LogCallback = std::function<void(const QString &)>;
    using Clock = std::function<qint64()>;

    // storeFile: the receipt store's SQLite file.
    QPosTerminals(QRecorderServer *server, QRecorderSerialPorts *ports, const QString &settingsFile,
        const QString &storeFile, LogCallback log);
    ~QPosTerminals() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void load();
    void offerSchedulerItems(QRecorderScheduler *scheduler);
    // Bytes read on a serial port.
    void received(int port, const QByteArray &bytes);
    // The receipt lines of the camera's terminal at a time (archive) or now
    // (live), UTF-8, one "\n" between lines; empty when there are none.
    QByteArray frameText(int camera, qint64 timeMs, bool archive);
    // Applies the retention.
    void prune();
    QPosStore &store() { return *m_store; }
    qint64 skippedBytes() const;

    bool request(const QRecorderRequest &request, QRecorderAnswer *answer) override;
    QString configItems() const override;
    QString types() const override;

    static QString defaultProtocolName();
    static QString defaultProtocol();

private:
    struct Protocol
    {
        QString document;
        bool readOnly = false;
        std::shared_ptr<const QPosProtocol> compiled;
    };
    struct Terminal
    {
        QPosDevice device;
        std::unique_ptr<QPosProtocol::Stream> stream;
        qint64 group = -1;
        qint64 transaction = -1;
        qint64 cashier = -1;
        QString cashierName;
        std::deque<QString> lines; // of the running transaction
        qint64 lastEventMs = 0;
    };

    QRecorderAnswer command(const QRecorderRequest &request, bool *taken);
    void events(Terminal &terminal, std::vector<QPosEvent> *events);
    void restartStream(Terminal &terminal);
    QPosEventTypeConfig deviceConfig() const;
    void saveTerminal(int id) const;
    void saveProtocol(const QString &name) const;
    void saveNames() const;
    bool firesOn(const QByteArray &stored, const QPosEvent &event) const;

    QRecorderServer *m_server;
    QRecorderSerialPorts *m_ports;
    QString m_settingsFile;
    LogCallback m_log;
    Clock m_clock;
    std::unique_ptr<QPosStore> m_store;
    QRecorderScheduler *m_scheduler = nullptr;
    std::map<int, Terminal> m_terminals;
    QMap<QString, Protocol> m_protocols;
    QStringList m_eventNames;
    QPosColumnNames m_columns;
    QTimer m_pruneTimer;
    qint64 m_skippedBefore = 0; // of streams since replaced
};
