/*
 * Runs a complete shell with the video and live modules, so that layout tests work on the real
 * manager. A test fills the tree text, describes its recorders and then calls load(); the tree
 * source reads the text anew each time the manager asks. Restarting swaps in a second shell on the
 * same folders, and the accessors look up the current shell at each call, so pointers taken before
 * a restart must not be kept.
 */
#pragma once

// A shell with the live layer's module on a connected settings root, whose
// layout manager takes its recorder tree from the test.

#include "client/live/gridlayoutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/shell/consoleservices.h"
#include "client/shell/settingsmanager.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/live/layoutxml.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QBitArray>

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

// Each bit must lie below size, as setBit() does not grow the array: mask({0, 2}, 4) sets the
// first and third of four bits.
inline QBitArray mask(const QList<int> &bits, int size)
{
    QBitArray array(size);
    for (int bit : bits)
        array.setBit(bit);
    return array;
}

inline QBitArray firstBits(int n)
{
    QBitArray array(n);
    array.fill(true);
    return array;
}

class LayoutTree : public ::testing::Test
{
protected:
    explicit LayoutTree(const std::function<void(const QString &)> &prepare = {})
        : m_modules({qVideoKivModule(), qLiveKivModule()})
        , m_fixture(std::make_unique<KivFixture>(QStringList(), prepare))
    {
        start();
    }

    // Every new shell needs this, as the tree source belongs to its manager. The source is set
    // first so that it is in place when the settings connect.
    void start()
    {
        manager()->setTreeSource([this] { return tree; });
        shell().settings()->onConnected("server1");
    }

    // A new shell on the same folders: what the server's settings hold
    // comes back.
    void restartShell()
    {
        // Saving and disconnecting come while the old shell still exists. From the resets until
        // the new shell is assigned, shell() has nothing valid to return.
        emit shell().connection()->saveSettings();
        shell().settings()->onDisconnected();
        m_second.reset();
        m_fixture->deleteShell();
        m_second = std::make_unique<QKiv>(qobject_cast<QApplication *>(qApp), &m_fixture->app(),
            m_fixture->folders().arguments({}));
        start();
    }

    QKiv &shell() { return m_second ? *m_second : m_fixture->shell(); }
    // The console services of the current shell, as the factories give them.
    QConsoleServices services()
    {
        std::optional<QConsoleServices> services = QConsoleServices::resolve(&shell());
        if (!services)
            qFatal("the test shell lacks a console service");
        return *services;
    }
    QDvrGridLayoutManager *manager() { return shell().layouts(); }
    IfDeviceManager *devices() { return shell().app()->deviceManager(); }

    // Names every channel the mask has room for, including those whose bit is off: "pelk.a" with
    // four bits is named "PELK.A" and gets "Camera 0" to "Camera 3". A failed assertion leaves
    // only this method, and the calling test goes on.
    void describe(const QString &id, const QBitArray &live, const QString &prefix = "Camera")
    {
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(devices()->device(id, info.slot()));
        info->setActive(true);
        info->setName(id.toUpper());
        info->setMask("video", live, 1, -1);
        for (int i = 0; i < live.size(); ++i)
            info->setChannelName("video", i, QString("%1 %2").arg(prefix).arg(i));
    }

    void load() { emit shell().connection()->loadSettings(); }
    void save() { emit shell().connection()->saveSettings(); }
    QDomElement item(const QString &id)
    {
        return QDvrGridLayoutManager::findItem(manager()->layouts(), id);
    }
    QString path(const QString &recorder, int channel)
    {
        return QString("video..live..0..%1..%2").arg(recorder).arg(channel);
    }

    QString tree;
    // Declared before the shells, so the modules are there when a shell is built and go only after
    // both shells are gone.
    QKivModules m_modules;
    std::unique_ptr<KivFixture> m_fixture;
    std::unique_ptr<QKiv> m_second;
};

// The ids go into the XML unescaped, so they must hold no quotes, ampersands or angle brackets.
inline QString recorderTree(const QStringList &recorders)
{
    QString text = "<item object='group.root' text='DVRs' icon='folder' group='1'>";
    for (const QString &recorder : recorders)
        text += QString("<item object='%1' text='%1' icon='pelk'/>").arg(recorder);
    return text + "</item>";
}

} // namespace tolmarc::test
