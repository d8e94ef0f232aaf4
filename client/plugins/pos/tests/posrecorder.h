#pragma once

// A recorder with POS terminals for the POS view tests: the recorder peer in
// its role "pos" with a JSON event store the test writes, linked straight to
// the console as the device "pos.rec", and an archive service with players
// that record what the views ask of them.

#include "client/shell/archiveinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/framework/nettestsupport.h"

#include <QFile>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolmarc::test {

constexpr const char *kPosDevice = "pos.rec";
// 2026-03-02 10:00:00 UTC, a Monday.
constexpr qint64 kPosDay = 1772445600000;

// Events of receipts: each group opens with type 0, sells products (type 1)
// and closes with type 6; cashier 7 "Anna" logs in with type 11 first.
inline QJsonObject posStore(const QJsonArray &events)
{
    QJsonObject store;
    store["channels"] = QJsonArray {"Till 1", "Till 2", "Till 3"};
    store["eventNames"] = QJsonArray {
        "Begin", "Sale", "Void", "Note", "", "", "End", "Cancel", "", "", "", "Login", "Logout"};
    auto type = [](QJsonObject flags) {
        flags["supported"] = true;
        return flags;
    };
    QJsonArray types;
    types.append(type({{"isTransaction", true}}));
    types.append(type({{"isTransaction", true}, {"isName", true}, {"isQuantity", true},
        {"isUnitPrice", true}, {"isTotalPrice", true}, {"isTax", true}, {"isCashier", true},
        {"isValue", QJsonArray {true, false, false, false}},
        {"isData", QJsonArray {false, true, false, false}}}));
    types.append(type({{"isName", true}, {"isCode", true}}));
    types.append(QJsonObject {{"supported", false}});
    for (int i = 4; i < 13; ++i)
        types.append(type({{"isToPay", i == 6}, {"isCashier", i >= 11}}));
    store["eventTypes"] = types;
    store["columns"] = QJsonObject {{"valueNames", QJsonArray {"Weight", "", "", ""}},
        {"dataNames", QJsonArray {"", "Shelf", "", ""}}};
    store["cashiers"] = QJsonArray {
        QJsonObject {{"id", 7}, {"name", "Anna"}, {"posId", 2}, {"lastLogin", kPosDay}},
        QJsonObject {{"id", 9}, {"name", "Ben"}, {"posId", 0}, {"lastLogin", 0}}};
    store["events"] = events;
    return store;
}

inline QJsonObject posEvent(qint64 id, int posId, qint64 group, qint64 time, int type,
    const QString &name = QString(), qint64 totalPrice = 0)
{
    return {{"id", id}, {"posId", posId}, {"groupId", group}, {"transactionId", group},
        {"time", time}, {"type", type}, {"name", name}, {"totalPrice", totalPrice},
        {"unitPrice", totalPrice}, {"quantity", 1000}, {"tax", 19000}, {"cashier", 7},
        {"textOSD",
            QStringLiteral("%1 %2")
                .arg(name.isEmpty() ? QStringLiteral("#") : name)
                .arg(double(totalPrice) / 1000.0, 8, 'f', 2)}};
}

// `receipts` receipts of `lines` products on the POS, a minute apart.
inline QJsonArray posReceipts(int receipts, int lines, int posId = 2, qint64 firstId = 1)
{
    QJsonArray events;
    qint64 id = firstId;
    for (int r = 0; r < receipts; ++r) {
        const qint64 group = 1000 + firstId + r;
        const qint64 begin = kPosDay + r * 60000;
        events.append(posEvent(id++, posId, group, begin, 0, "Receipt"));
        for (int l = 0; l < lines; ++l)
            events.append(posEvent(id++, posId, group, begin + 1000 * (l + 1), 1,
                l % 2 ? QStringLiteral("Milk") : QStringLiteral("Cola"), 1500 + 250 * l));
        events.append(posEvent(id++, posId, group, begin + 1000 * (lines + 1), 6, "Total"));
    }
    return events;
}

class PosRecorder
{
public:
    // `extra` adds keys to the store (the POS manager's, for one).
    explicit PosRecorder(
        KivFixture &fixture, const QJsonArray &events, const QJsonObject &extra = QJsonObject())
    {
        registerPosMessages(fixture.shell().app()->ioManager());
        const QString store = m_folder.filePath("store.json");
        QFile file(store);
        if (file.open(QIODevice::WriteOnly)) {
            QJsonObject store = posStore(events);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                store[it.key()] = it.value();
            file.write(QJsonDocument(store).toJson());
        }
        file.close();
        m_peer
            = std::make_unique<nettest::Peer>(QStringList {"recorder", "--count", "1", "--role",
                                                  "pos", "--device", kPosDevice, "--store", store},
                "recorderpeer.py");
        m_link = std::make_unique<RecorderLink>(
            fixture.shell().app(), QString::fromLatin1(kPosDevice), 0);
    }
    bool start()
    {
        if (m_peer->port() == 0 || !m_link->startDirect(m_peer->port(), "pos-admin", "pos-pw")) {
            ADD_FAILURE() << "peer: " << m_peer->lines().join('\n').toStdString() << "\n"
                          << m_peer->errors().toStdString()
                          << "\nlink: " << m_link->error().toStdString();
            return false;
        }
        return true;
    }
    nettest::Peer &peer() { return *m_peer; }
    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : m_peer->lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<nettest::Peer> m_peer;
    std::unique_ptr<RecorderLink> m_link;
};

// A player that records seeks, map ranges and marks, whose position and
// state the test sets.
class PosPlayer : public QObject, public ArchivePlayerInterface
{
    Q_OBJECT

public:
    int archiveNumber() override { return 0; }
    QString name() override { return QStringLiteral("pos"); }
    bool isSyncing() override { return false; }
    int state() override { return m_state; }
    qint64 position() override { return m_position; }
    qint64 minTime() override { return 0; }
    qint64 maxTime() override { return 0; }
    bool setPlaybackSpeed(Speed) override { return true; }
    int playbackSpeed() override { return 16; }
    bool seek(qint64 time) override
    {
        seeks.append(time);
        m_position = time;
        emit seeking(time);
        return true;
    }
    bool stepForw() override { return true; }
    bool stepBack() override { return true; }
    bool playForw() override { return setState(PlayForward); }
    bool playBack() override { return setState(PlayBack); }
    bool fastPlayForw() override { return setState(FastForward); }
    bool fastPlayBack() override { return setState(FastBack); }
    bool stop() override { return setState(Stopped); }
    void setMapRange(qint64 begin, qint64 end) override
    {
        m_begin = begin;
        m_end = end;
        emit mapRangeChanged(begin, end);
    }
    qint64 mapBegin() override { return m_begin; }
    qint64 mapEnd() override { return m_end; }
    void addEvents(QList<QArchMapBarEvent *> events) override
    {
        for (const QArchMapBarEvent *event : events)
            marks.append(*event);
    }
    void removeEvents(const void *source) override
    {
        for (int i = marks.size() - 1; i >= 0; --i)
            if (marks.at(i).source == source)
                marks.removeAt(i);
    }
    QList<QArchMapBarEvent *> events(QString) override { return {}; }
    // Moves the time without a seek, as playback does.
    void play(qint64 time) { m_position = time; }

    QList<qint64> seeks;
    QList<QArchMapBarEvent> marks;

signals:
    void mapRangeChanged(qint64 begin, qint64 end);
    void seeking(qint64 time);
    void stateChanged();
    void syncingChanged();

private:
    bool setState(int state)
    {
        m_state = state;
        emit stateChanged();
        return true;
    }
    int m_state = Stopped;
    qint64 m_position = 0;
    qint64 m_begin = 0;
    qint64 m_end = 0;
};

class PosArchive : public ArchiveInterface
{
public:
    int playerCount() override { return 1; }
    ArchivePlayerInterface *player(int number) override
    {
        return number == 0 ? &m_player : nullptr;
    }
    QObject *playerObject(int number) override { return number == 0 ? &m_player : nullptr; }
    PosPlayer &the() { return m_player; }

private:
    PosPlayer m_player;
};

} // namespace tolmarc::test
