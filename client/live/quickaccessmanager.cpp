/*
 * Keeps the quick access functions under their codes and turns the trigger of an action into a
 * request to run one of them. An action takes its code from its own name, finds the manager
 * through the plugin registry and calls activate(), which emits startEdit() for a registered code.
 * Items must be registered before the actions are made, as an action looks up its item once, in
 * its constructor. The typing delay lives in memory and in the local settings, and a change goes
 * out as delayChanged().
 */
#include "client/live/quickaccessmanager.h"

#include "client/live/quickaccessdialog.h"
#include "client/live/quickaccessitems.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/shellfactories.h"
#include "client/window/catalogue.h"

#include <memory>

namespace {

const QString kGroup = QStringLiteral("quickAccessDialog");
const QString kDelayKey = QStringLiteral("delay");

std::unique_ptr<LocalSettingsInterface> settingsOf(const QConsoleServices &services)
{
    return std::unique_ptr<LocalSettingsInterface>(services.settings().localSettings(kGroup));
}

} // namespace

QQuickAccessManager::QQuickAccessManager(const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{ }

QQuickAccessManager::~QQuickAccessManager()
{
    // The dialog was built with a pointer to this manager, so it goes first, while the items still
    // exist.
    delete std::exchange(m_dialog, nullptr);
    qDeleteAll(m_items);
}

void QQuickAccessManager::createDialog()
{
    if (m_dialog)
        return;
    m_dialog = new QQuickAccessDialog(this, m_services);
    // If the dialog is deleted from elsewhere, the signal clears m_dialog, so the destructor does
    // not delete it a second time.
    connect(m_dialog, &QObject::destroyed, this, &QQuickAccessManager::onDialogDelete);
}

void QQuickAccessManager::onDialogDelete()
{
    m_dialog = nullptr;
}

void QQuickAccessManager::readDelay()
{
    std::unique_ptr<LocalSettingsInterface> settings = settingsOf(m_services);
    const int stored = settings ? settings->value(kDelayKey, 0).toInt() : 0;
    // An absent value and a stored 0 both end here: the 1000 ms default stays and nothing is
    // announced. A stored 500 replaces it.
    if (stored == 0)
        return;
    m_delay = stored;
    emit delayChanged(m_delay);
}

bool QQuickAccessManager::addItem(const QString &code, QuickAccessItemInterface *item)
{
    // On false the caller still owns the item; on true the manager's destructor deletes it. The
    // first item under a code stays.
    if (!item || m_items.contains(code))
        return false;
    m_items.insert(code, item);
    return true;
}

void QQuickAccessManager::activate(const QString &code)
{
    if (m_items.contains(code))
        emit startEdit(code);
}

void QQuickAccessManager::setDelay(int ms)
{
    m_delay = ms;
    if (std::unique_ptr<LocalSettingsInterface> settings = settingsOf(m_services))
        settings->setValue(kDelayKey, ms);
    emit delayChanged(ms);
}

void QQuickAccessManager::addBuiltinItems()
{
    const QConsoleServices &s = m_services;
    const std::pair<const char *, QuickAccessItemInterface *> items[] = {
        {"monitors", new QQuickAccessItemMonitors(s)},
        {"layouts", new QQuickAccessItemLayouts(s)},
        {"cameras", new QQuickAccessItemCameras(s)},
        {"quickcurrent", new QQuickAccessItemCurrentWindow(s)},
        {"quickcurrenttab", new QQuickAccessItemCurrentTab(s)},
        {"quickcurrentdevice", new QQuickAccessItemCurrentDevice(s)},
        {"quickcurrentcamera", new QQuickAccessItemCurrentCamera(s)},
        {"quickshowcamera", new QQuickAccessItemShowCamera(s)},
        {"quickcurrentaudio", new QQuickAccessItemCurrentAudio(s)},
        {"quickrecallpreset", new QQuickAccessItemRecallPreset(s)},
        {"quicksavepreset", new QQuickAccessItemSavePreset(s)},
        {"quickinputs", new QQuickAccessItemInputs(s)},
        {"quickoutputs", new QQuickAccessItemOutputs(s)},
    };
    // All the items exist before the first is registered, so one refused for a taken code has to
    // be deleted here.
    for (const auto &item : items)
        if (!addItem(QLatin1String(item.first), item.second))
            delete item.second;
}

// The code is the second dot-separated part of the name: "QuickAccessAction.cameras" gives
// "cameras".
QQuickAccessAction::QQuickAccessAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &parameters, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_code(name.section(QLatin1Char('.'), 1, 1))
    , m_parameters(parameters)
{
    setObjectName(name);
    m_manager = qobject_cast<QQuickAccessManager *>(
        services.pluginManager().object(QStringLiteral("QuickAccessManager")));
    QuickAccessItemInterface *item = m_manager ? m_manager->item(m_code) : nullptr;
    // Without a manager or a known code the action gets no icon, text or connection, so a trigger
    // does nothing.
    if (!item)
        return;
    setIcon(services.icons().icon(item->iconName()));
    setText(item->text());
    connect(this, &QAction::triggered, this, &QQuickAccessAction::invoke);
}

void QQuickAccessAction::invoke()
{
    if (m_manager)
        m_manager->activate(m_code);
}

void bindQuickAccessActions(QShellCatalogue::Bindings &bindings)
{
    bindings.actions.insert(QStringLiteral("QuickAccessAction"),
        [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
            return new QQuickAccessActionFactory<QQuickAccessAction>(shell, flags);
        });
}
