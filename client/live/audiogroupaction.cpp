/*
 * Keeps any number of combo boxes in step with one shared value, the current audio channel. A
 * choice in a combo goes to QCurrentItem, whose change signal comes back to
 * onAudioChannelChanged() and updates every living combo without signals, so no loop arises.
 * Device changes rebuild the combos' contents through fill(). The containers may destroy their
 * combos at any time, so the action holds them by weak pointers.
 */
#include "client/live/audiogroupaction.h"

#include "client/shell/callback.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QDomDocument>

namespace {

const QString kGroup = QStringLiteral("audioGroup");

} // namespace

QAudioGroupAction::QAudioGroupAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QWidgetAction(parent)
    , m_services(services)
{
    IfDeviceManager *devices = services.app().deviceManager();
    // The slot is named by a string, so renaming onDevicesChanged() without changing it here still
    // compiles but breaks the call.
    m_devices = new QCallback(this, SLOT(onDevicesChanged()),
        devices ? devices->notifier() : nullptr, &services.appLog(), 1000);
    connect(&services.current(), &QCurrentItem::audioChannelChanged, this,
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
    // A combo destroyed with its container leaves a null pointer in m_combos, which is skipped
    // here.
    for (const QPointer<QXmlComboBox> &combo : m_combos)
        if (combo)
            alive << combo.data();
    return alive;
}

QWidget *QAudioGroupAction::createWidget(QWidget *parent)
{
    auto *combo = new QXmlComboBox(parent, &m_services.icons());
    setIcon(m_services.icons().icon(QStringLiteral("folder")));
    m_combos << combo;
    fill(combo);
    return combo;
}

// With no channel chosen, the root item is the one to select.
QString QAudioGroupAction::selection() const
{
    const QString channel = m_services.current().audioChannel();
    return channel.isEmpty() ? kGroup : channel;
}

void QAudioGroupAction::fill(QXmlComboBox *combo)
{
    // Rebuilding must not pass for a user's choice, and a third fill would otherwise leave three
    // connections calling setAudioChannel. This drops every receiver of the signal, so one
    // connected elsewhere would be lost on a refill.
    disconnect(combo, &QXmlComboBox::currentItemChanged, nullptr, nullptr);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    root.setAttribute(QStringLiteral("text"), tr("Audio channels"));
    root.setAttribute(QStringLiteral("object"), kGroup);
    root.setAttribute(QStringLiteral("icon"), QStringLiteral("folder"));
    document.appendChild(root);
    if (IfDeviceManager *devices = m_services.app().deviceManager()) {
        // A second handle to the same element, not a copy: what is appended through it lands under
        // root.
        QDomNode node = root;
        devices->buildChannelItems(QString(), QStringLiteral("audio"), node, 3);
    }
    combo->setContent(root, true);
    combo->setSelectedObjectNoSignals(selection());
    connect(combo, &QXmlComboBox::currentItemChanged, &m_services.current(),
        &QCurrentItem::setAudioChannel);
}

void QAudioGroupAction::onDevicesChanged()
{
    for (QXmlComboBox *combo : combos())
        fill(combo);
}

void QAudioGroupAction::onAudioChannelChanged()
{
    if (!m_services.connection().isConnected())
        return;
    for (QXmlComboBox *combo : combos())
        combo->setSelectedObjectNoSignals(selection());
}

void QAudioGroupAction::onTriggered()
{
    // The combos are not touched here; they follow audioChannelChanged.
    m_services.current().setAudioChannel(QString());
}
