#pragma once

// The e-map tests' console: the archive module with the option kiv.emap, a
// recorder list of the test's own that the recorder controller follows (a
// group "Site A" with two recorders, one reporting its own id without a
// dot, an element without object holding a third, a recorder at the top),
// the server's settings of a connection and the stand-in channel actions.

#include "client/archive/archivekivmodule.h"
#include "client/archive/emapitem.h"
#include "client/archive/emapmanager.h"
#include "client/archive/emapscene.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/archive/emapsupport.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace tolmarc::test {

// A group holding two recorders (one reports its own id without a dot), an
// element without object that holds a third, and a recorder at the top.
inline const QString kTree = QStringLiteral(
    "<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">"
    "<item text=\"Site A\" object=\"group.A\" icon=\"folder\" group=\"1\">"
    "<item text=\"Gate\" object=\"pelk.001\" icon=\"pelk\"/>"
    "<item text=\"Hall\" object=\"ACT7\" icon=\"pelk\"/>"
    "</item>"
    "<item text=\"Loose\"><item text=\"Yard\" object=\"pelk.003\" icon=\"pelk\"/></item>"
    "<item text=\"Top\" object=\"pelk.004\" icon=\"pelk\"/>"
    "</item>");

inline QDvrInfo recorder(const QString &id)
{
    QDvrInfo info;
    info.dvrId = id;
    info.name = id;
    info.schema = QString::fromLatin1(kEmapSchema);
    return info;
}

inline QList<QDvrInfo> recorders(const QStringList &ids)
{
    QList<QDvrInfo> list;
    for (const QString &id : ids)
        list.append(recorder(id));
    return list;
}

inline QString channel(const char *kind, const char *device, int number)
{
    return QStringLiteral("%1..live..0..%2..%3")
        .arg(QLatin1String(kind), QLatin1String(device))
        .arg(number);
}

// "object@x,y" per item, topmost first.
inline QStringList layout(const QEmapScene *scene)
{
    QStringList result;
    for (QGraphicsEmapItem *item : scene->emapItems())
        result.append(QStringLiteral("%1@%2,%3").arg(item->object()).arg(item->x()).arg(item->y()));
    return result;
}

inline QString writePicture(const QString &folder, const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QString path = QDir(folder).filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

class EmapTest : public ::testing::Test
{
protected:
    EmapTest()
        : m_modules({qArchiveKivModule()})
        , m_fixture({QStringLiteral("-kiv.emap"), QStringLiteral("1")})
        , m_store(m_fixture.app())
    {
        registerChannelActions(shell().actionManager(), &m_actions);
        m_store.set(kTree, recorders({"pelk.001", "ACT7", "pelk.003", "pelk.004"}));
        EXPECT_TRUE(m_store.follow());
    }

    QKiv &shell() { return m_fixture.shell(); }
    QConsoleServices services() { return m_fixture.services(); }
    QEmapManager *manager() { return static_cast<QEmapManager *>(shell().emaps()); }
    void connectSettings()
    {
        shell().settings()->onConnected(QStringLiteral("server1"));
        emit shell().connection()->loadSettings();
    }
    // A settings object of the scene's stored group, as a second holder.
    std::unique_ptr<GlobalSettingsInterface> stored(const QString &group)
    {
        std::unique_ptr<GlobalSettingsInterface> top(
            shell().settingsManager()->globalSettings(QStringLiteral("emapManager")));
        return std::unique_ptr<GlobalSettingsInterface>(top->group(group));
    }
    // Publishes a new list and waits until the manager rebuilt from it.
    void publish(const QString &tree, const QStringList &ids)
    {
        m_store.set(tree, recorders(ids));
        int rebuilt = 0;
        QMetaObject::Connection c = QObject::connect(
            manager(), &QEmapManager::emapTreeChanged, [&rebuilt] { ++rebuilt; });
        m_store.publishListChanged();
        EXPECT_TRUE(waitFor([&] { return rebuilt > 0; }));
        QObject::disconnect(c);
    }

    QKivModules m_modules;
    KivFixture m_fixture;
    RecorderStore m_store;
    ChannelActions m_actions;
};

} // namespace tolmarc::test
