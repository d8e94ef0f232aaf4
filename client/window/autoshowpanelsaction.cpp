/*
 * The stored state is read once on construction; after that a toggle hands the state to the
 * windows and stores it, while a change of the window list hands it over again without a settings
 * write.
 */
#include "client/window/autoshowpanelsaction.h"

#include "client/shell/consoleservices.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/windowmanager.h"

namespace {
const QString autoShowKey = QStringLiteral("autoShow");
}

QAutoShowPanelsAction::QAutoShowPanelsAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_windows(services.windows())
    , m_settings(services.settings().localSettings(QStringLiteral("AutoShowPanels")))
{
    setText(tr("Auto hide side panels"));
    setCheckable(true);
    // Done before toggled is connected, so that restoring the state does not store it again;
    // without a settings group the action starts checked.
    setChecked(m_settings ? m_settings->value(autoShowKey, true).toBool() : true);
    connect(this, &QAction::toggled, this, &QAutoShowPanelsAction::setAutoShowPanels);
    connect(&m_windows, &QWindowManager::windowListChanged, this,
        &QAutoShowPanelsAction::updateWindows);
}

QAutoShowPanelsAction::~QAutoShowPanelsAction() = default;

void QAutoShowPanelsAction::setAutoShowPanels(bool on)
{
    // toggled comes after the check state has changed, so isChecked() already gives the new value
    // there.
    updateWindows();
    if (m_settings)
        m_settings->setValue(autoShowKey, on);
}

void QAutoShowPanelsAction::updateWindows()
{
    const bool on = isChecked();
    for (const QString &name : m_windows.windows()) {
        MainApplicationWindowInterface *window = m_windows.window(name);
        if (window && !window->isLocked())
            window->setAutoShowPanels(on);
    }
}
