#include "client/live/audiogroupaction.h"

#include "client/shell/callback.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QDomDocument>

namespace {

const QString kGroup = QStringLiteral("audioGroup");

} // namespace

QAudioGroupAction::QAudioGroupAction(
    KivInterface *shell, const QString &, const QHash<QString, QVariant> &, QObject *parent)
    : QWidgetAction(parent)
    , m_shell(shell)
{
    IfApp *app = shell ? shell->app() : nullptr;
    IfDeviceManager *devices = app ? app->deviceManager() : nullptr;
    m_devices = new QCallback(this, SLOT(onDevicesChanged()),
        devices ? devices->notifier() : nullptr, shell ? shell->appLog() : nullptr, 1000);
    if (QCurrentItem *current = shell ? shell->current() : nullptr)
        connect(current, &QCurrentItem::audioChannelChanged, this,
            &QAudioGroupAction::onAudioChannelChanged);
    connect(this, &QAction::triggered, this, &QAudioGroupAction::onTriggered);
}

QAudioGroupAction::~QAudioGroupAction()
{
    if (m_devices)
        m_devices->removeAllSources();
}

QList<QXmlComboBox *> QAudioGroupAction::combos() const
{
    QList<QXmlComboBox *> alive;
    for (const QPointer<QXmlComboBox> &combo : m_combos)
        if (combo)
            alive << combo.data();
    return alive;
}

QWidget *QAudioGroupAction::createWidget(QWidget *parent)
{
    auto *combo = new QXmlComboBox(parent, m_shell ? m_shell->iconManager() : nullptr);
    if (IconManagerInterface *icons = m_shell ? m_shell->iconManager() : nullptr)
        setIcon(icons->icon(QStringLiteral("folder")));
    m_combos << combo;
    fill(combo);
    return combo;
}

QString QAudioGroupAction::selection() const
{
    CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr;
    const QString channel = current ? current->audioChannel() : QString();
    return channel.isEmpty() ? kGroup : channel;
}

void QAudioGroupAction::fill(QXmlComboBox *combo)
{
    QCurrentItem *current = m_shell ? m_shell->current() : nullptr;
    disconnect(combo, &QXmlComboBox::currentItemChanged, nullptr, nullptr);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    root.setAttribute(QStringLiteral("text"), tr("Audio channels"));
    root.setAttribute(QStringLiteral("object"), kGroup);
    root.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
    document.appendChild(root);
    IfApp *app = m_shell ? m_shell->app() : nullptr;
    if (IfDeviceManager *devices = app ? app->deviceManager() : nullptr) {
        QDomNode node = root;
        devices->buildChannelItems(QString(), QStringLiteral("audio"), node, 3);
    }
    combo->setContent(root, true);
    combo->setSelectedObjectNoSignals(selection());
    if (current)
        connect(combo, &QXmlComboBox::currentItemChanged, current, &QCurrentItem::setAudioChannel);
}

void QAudioGroupAction::onDevicesChanged()
{
    for (QXmlComboBox *combo : combos())
        fill(combo);
}

void QAudioGroupAction::onAudioChannelChanged()
{
    ConnectionManagerInterface *connection = m_shell ? m_shell->connectionManager() : nullptr;
    if (!connection || !connection->isConnected())
        return;
    for (QXmlComboBox *combo : combos())
        combo->setSelectedObjectNoSignals(selection());
}

void QAudioGroupAction::onTriggered()
{
    if (CurrentItemInterface *current = m_shell ? m_shell->currentItem() : nullptr)
        current->setAudioChannel(QString());
}
