#pragma once

// A recorder with video analytics for the VCA view tests: the recorder peer
// in its role "vca" with a JSON configuration the test writes, linked
// straight to the console as the device "pelk.rec1": video channels 0 "Hall",
// 1 "Gate" and 3 "Yard", three event types, rules, zones and classes of
// their own cameras.

#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "messages/vca_messages/vcamessages.h"
#include "tests/support/client/window/directrecorder.h"
#include "tests/support/client/window/kivfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

constexpr const char *kVcaDevice = "pelk.rec1";
// 2026-03-02 10:00:00 UTC.
constexpr qint64 kVcaDay = 1772445600000;

inline QJsonObject vcaItem(int id, const QString &name, const QJsonArray &sources)
{
    return {{"id", id}, {"name", name}, {"sources", sources}};
}

inline QJsonObject vcaConfig(const QJsonArray &events)
{
    QJsonObject config;
    config["channels"] = QJsonObject {{"0", "Hall"}, {"1", "Gate"}, {"3", "Yard"}};
    config["types"] = QJsonArray {QJsonObject {{"id", "line"}, {"name", "Line crossed"}},
        QJsonObject {{"id", "enter"}, {"name", "Zone entered"}},
        QJsonObject {{"id", "x"}, {"name", ""}}};
    // Rules of several cameras, of one camera, and sources that end early.
    config["rules"] = QJsonArray {vcaItem(1, "Fence", {1, 1, 0, 1}),
        vcaItem(2, "Gate rule", {0, 1}), vcaItem(3, "Yard only", {0, 0, 0, 1})};
    config["zones"] = QJsonArray {vcaItem(1, "Door", {1}), vcaItem(2, "Lot", {0, 0, 0, 2}),
        vcaItem(3, "Nowhere", {0, 0, 0, 0})};
    config["classes"] = QJsonArray {
        vcaItem(1, "person", {1, 1, 1, 1}), vcaItem(2, "car", {0, 0, 0, 1}), vcaItem(3, "", {1})};
    config["events"] = events;
    return config;
}

inline QJsonObject vcaEvent(qint64 id, int source, qint64 time1, qint64 time2, const QString &type,
    const QString &rule, const QString &zone, const QString &className)
{
    return {{"id", id}, {"source", source}, {"time1", time1}, {"time2", time2},
        {"localTime1", time1}, {"localTime2", time2}, {"type", type}, {"ruleName", rule},
        {"zoneName", zone}, {"className", className}, {"speed", 7}};
}

class VcaRecorder
{
public:
    VcaRecorder(KivFixture &fixture, const QJsonObject &config)
    {
        registerVcaMessages(fixture.shell().app()->ioManager());
        const QString file = m_folder.filePath("vca.json");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(config).toJson());
        out.close();
        m_recorder = std::make_unique<DirectRecorder>(fixture.shell().app(),
            QString::fromLatin1(kVcaDevice), "vca", QStringList {"--config", file});
    }
    bool start() { return m_recorder->start("vca-admin", "vca-pw"); }
    nettest::Peer &peer() { return m_recorder->peer(); }
    // The peer's lines that begin with the text after the connection's "c1 ".
    QStringList said(const QString &prefix)
    {
        QStringList found;
        for (const QString &line : peer().lines())
            if (line.startsWith(QStringLiteral("c1 ") + prefix))
                found << line.mid(3);
        return found;
    }
    // The request of the last search the peer got.
    QJsonObject lastQuery()
    {
        const QStringList queries = said("vca-query ");
        return queries.isEmpty()
            ? QJsonObject()
            : QJsonDocument::fromJson(queries.last().section(' ', 4).toUtf8()).object();
    }
    void stop() { m_recorder->stopPeer(); }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<DirectRecorder> m_recorder;
};

} // namespace tolmarc::test
