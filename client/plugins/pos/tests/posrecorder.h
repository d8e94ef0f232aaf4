#pragma once

// A recorder with POS terminals for the POS view tests: the recorder peer in
// its role "pos" with a JSON event store the test writes, linked straight to
// the console as the device "pos.rec", and an archive service with players
// that record what the views ask of them.

#include "client/shell/archiveinterface.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/window/directrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recordingplayer.h"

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
        m_recorder = std::make_unique<DirectRecorder>(fixture.shell().app(),
            QString::fromLatin1(kPosDevice), "pos", QStringList {"--store", store});
    }
    bool start() { return m_recorder->start("pos-admin", "pos-pw"); }
    nettest::Peer &peer() { return m_recorder->peer(); }
    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : peer().lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<DirectRecorder> m_recorder;
};

// A player that records seeks, map ranges and marks, whose position and
// state the test sets; it tells of seeks and state changes.
class PosPlayer : public RecordingPlayer
{
    Q_OBJECT

public:
    int state() override { return m_state; }
    bool seek(qint64 time) override
    {
        RecordingPlayer::seek(time);
        emit seeking(time);
        return true;
    }
    bool playForw() override { return setState(PlayForward); }
    bool playBack() override { return setState(PlayBack); }
    bool fastPlayForw() override { return setState(FastForward); }
    bool fastPlayBack() override { return setState(FastBack); }
    bool stop() override { return setState(Stopped); }

signals:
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
