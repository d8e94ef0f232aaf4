#include "client/window/autoshowpanelsaction.h"

#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/windowmanager.h"

namespace {
const QString autoShowKey = QStringLiteral("autoShow");
}

QAutoShowPanelsAction::QAutoShowPanelsAction(
    KivInterface *kiv, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_kiv(kiv)
{
    setText(tr("Auto hide side panels"));
    setCheckable(true);
    if (SettingsManagerInterface *settings = m_kiv->settingsManager())
        m_settings.reset(settings->localSettings(QStringLiteral("AutoShowPanels")));
    setChecked(m_settings ? m_settings->value(autoShowKey, true).toBool() : true);
    connect(this, &QAction::toggled, this, &QAutoShowPanelsAction::setAutoShowPanels);
    if (QWindowManager *windows = m_kiv->windows())
        connect(windows, &QWindowManager::windowListChanged, this,
            &QAutoShowPanelsAction::updateWindows);
}

QAutoShowPanelsAction::~QAutoShowPanelsAction() = default;

void QAutoShowPanelsAction::setAutoShowPanels(bool on)
{
    updateWindows();
    if (m_settings)
        m_settings->setValue(autoShowKey, on);
}

void QAutoShowPanelsAction::updateWindows()
{
    WindowManagerInterface *windows = m_kiv->windowManager();
    if (!windows)
        return;
    const bool on = isChecked();
    for (const QString &name : windows->windows()) {
        MainApplicationWindowInterface *window = windows->window(name);
        if (window && !window->isLocked())
            window->setAutoShowPanels(on);
    }
}
