// A GUI plug-in for the plug-in manager's tests, built into several shared
// libraries that differ by the definitions of their target:
//   TEST_PLUGIN_NAME   the object name
//   TEST_PLUGIN_FAIL   initialize registers a factory object that points back
//                      into the plug-in, then fails; unregister withdraws it
//   TEST_PLUGIN_PLAIN  the root object does not implement the plug-in interface
//   TEST_PLUGIN_NONE   no plug-in instance at all (a plain shared library)

#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"

#include <QObject>

#ifdef TEST_PLUGIN_NONE
extern "C" int testPluginWithoutInstance()
{
    return 1;
}
#else

namespace {

class TestFactory : public QObject
{
public:
    explicit TestFactory(QObject *plugin)
        : plugin(plugin)
    {
        setObjectName(QStringLiteral("FailingFactory"));
    }
    QObject *plugin;
};

#ifdef TEST_PLUGIN_PLAIN
class TestPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")

public:
    TestPlugin() { setObjectName(QStringLiteral(TEST_PLUGIN_NAME)); }
};
#else
class TestPlugin : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")
    Q_INTERFACES(KivPluginInterface)

public:
    TestPlugin() { setObjectName(QStringLiteral(TEST_PLUGIN_NAME)); }

    bool initialize(const QString &, KivInterface *shell) override
    {
        m_shell = shell;
#ifdef TEST_PLUGIN_FAIL
        shell->pluginManager()->registerObject(
            QStringLiteral("FailingFactory"), new TestFactory(this));
        return false;
#else
        return true;
#endif
    }
    void unregister() override
    {
#ifdef TEST_PLUGIN_FAIL
        m_shell->pluginManager()->remove(QStringLiteral("FailingFactory"));
#endif
    }

private:
    KivInterface *m_shell = nullptr;
};
#endif

} // namespace

#include "testplugin.moc"
#endif
