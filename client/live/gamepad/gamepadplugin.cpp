// The loadable GUI plug-in of the console's "kivplugins" folder that hands
// the workstation's gamepads to the shell's joystick manager.

#include "client/live/gamepad/gamepadsource.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"

#include <memory>

namespace {

class QGamepadPlugin : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")
    Q_INTERFACES(KivPluginInterface)

public:
    QGamepadPlugin() { setObjectName(QStringLiteral("Gamepads")); }

    // Returns false without creating a source when there is no shell or no joystick manager;
    // unregister() copes with that state.
    bool initialize(const QString &, KivInterface *shell) override
    {
        JoystickManagerInterface *joysticks = shell ? shell->joystickManager() : nullptr;
        if (!joysticks)
            return false;
        QGamepadManager *gamepads = QGamepadManager::instance();
        m_source = std::make_unique<QGamepadSource>(
            joysticks, [gamepads](int deviceId) { return gamepads->gamepadName(deviceId); });
        // Gamepads that are already plugged in are registered during this call, before
        // initialize() returns.
        m_source->follow(gamepads);
        return true;
    }

    // Takes the joysticks out of the manager before the source goes. A second call finds no source
    // and does nothing.
    void unregister() override
    {
        if (m_source)
            m_source->removeAll();
        m_source.reset();
    }

private:
    std::unique_ptr<QGamepadSource> m_source;
};

} // namespace

#include "gamepadplugin.moc"
