/*
 * Lets the user edit one stored trigger through two reads and one write. loadItem reads the
 * trigger, fills the device, camera and duration fields with their signals blocked, then calls
 * loadRules, which asks again for the chosen device's types, rules, zones and classes. The last
 * three lists are kept in members, so sourceChanged can refilter them for another camera without a
 * new request. In each of the filtered boxes entry 0 is "All" with empty data, and storeEvent
 * relies on that when it turns the choices back into names.
 */
#include "client/plugins/vca/vcaschedulereventconfigview.h"

#include "client/scheduler/comboselection.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "framework/cmd.h"
#include "messages/vca_messages/vcamessages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void resetToAll(QComboBox *box)
{
    // The first item added to an empty box becomes current, so "All" is chosen until choose finds
    // something else.
    box->clear();
    box->addItem(QCoreApplication::translate("QVcaSchedulerEventConfigView", "All"), QString());
}

// The entry of the name (not "All"), else (when asked) an entry of its own.
void choose(QComboBox *box, const QString &data, bool keepUnlisted)
{
    // An empty name means "All", which resetToAll has already made current.
    if (!data.isEmpty())
        chooseStoredData(box, data, keepUnlisted ? &data : nullptr);
}

} // namespace

QVcaSchedulerEventConfigView::QVcaSchedulerEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QVcaSchedulerEventConfigView", tr("VCA Event"), QSize(260, 257));
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto combo = [&](const char *labelName, const QString &text, const char *name) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        form->addRow(label(labelName, text), box);
        return box;
    };
    m_deviceBox = combo("deviceLabel", tr("Device:"), "deviceComboBox");
    m_sourceSpinBox = new QSpinBox(this);
    m_sourceSpinBox->setObjectName(QStringLiteral("sourceSpinBox"));
    // The value is the camera index plus one; the minimum, 0, is shown as the special text "All
    // cameras".
    m_sourceSpinBox->setRange(0, 99);
    m_sourceSpinBox->setPrefix(tr("Camera "));
    m_sourceSpinBox->setSpecialValueText(tr("All cameras"));
    form->addRow(label("sourceLabel", tr("Source:")), m_sourceSpinBox);
    m_typeBox = combo("typeLabel", tr("Type:"), "typeComboBox");
    m_ruleBox = combo("ruleLabel", tr("Rule:"), "ruleComboBox");
    m_zoneBox = combo("zoneLabel", tr("Zone:"), "zoneComboBox");
    m_classBox = combo("classLabel", tr("Class:"), "classComboBox");
    form->addRow(label("maxDurationLabel", tr("Limit max. duration of single rule to:")));
    m_maxDurationSpinBox = new QSpinBox(this);
    m_maxDurationSpinBox->setObjectName(QStringLiteral("maxDurationSpinBox"));
    m_maxDurationSpinBox->setRange(1, 9999);
    m_maxDurationSpinBox->setSuffix(tr(" sec."));
    form->addRow(QString(), m_maxDurationSpinBox);
    m_buttons = addButtonBox(&QVcaSchedulerEventConfigView::storeEvent);
    connect(m_sourceSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        &QVcaSchedulerEventConfigView::sourceChanged);
    // Set by edits only, since loadItem blocks this signal while it fills the field.
    connect(m_maxDurationSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        [this] { m_durationChanged = true; });
}

QVcaSchedulerEventConfigView::~QVcaSchedulerEventConfigView() = default;

bool QVcaSchedulerEventConfigView::appliesToCamera(const QByteArray &sources, int camera)
{
    // One byte per camera, non-zero when the item applies: with the bytes 1, 0, 1, camera 2
    // matches, camera 1 does not, and camera 3 lies past the end and does not either.
    return camera == -1 || (camera >= 0 && camera < sources.size() && sources.at(camera) != 0);
}

void QVcaSchedulerEventConfigView::loadItem()
{
    QIfHolder<QVcaGetSchedulerEvent> command = eventCommand<QVcaGetSchedulerEvent>();
    if (command && runGet(command.get(), tr("Unable to get configuration!"))) {
        const QVcaGetSchedulerEventRes &event = command->responseRecord();
        // Without the blockers a repeated load would run loadRules and sourceChanged on
        // half-filled fields and mark the duration as changed.
        const QSignalBlocker quietDevices(m_deviceBox);
        const QSignalBlocker quietSource(m_sourceSpinBox);
        const QSignalBlocker quietDuration(m_maxDurationSpinBox);
        m_deviceBox->clear();
        for (const QVcaNamedItem &device : event.devices)
            m_deviceBox->addItem(device.name, device.id);
        const int index = m_deviceBox->findData(
            event.deviceId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_deviceBox->setCurrentIndex(index);
        m_storedDevice = event.deviceId;
        // Stored -1 (every camera) becomes 0 and stored 4 becomes "Camera 5". The clamp comes
        // before the cast, so a large 64-bit value cannot wrap.
        m_sourceSpinBox->setValue(int(std::clamp<qint64>(event.source + 1, 0, 99)));
        // Whole seconds only: 2500 ms shows as 2, and 0 shows as 1. The exact value is kept below
        // for an unchanged store.
        m_maxDurationSpinBox->setValue(int(std::clamp<qint64>(event.maxDuration / 1000, 1, 9999)));
        m_storedMaxDuration = event.maxDuration;
        m_durationChanged = false;
    }
    // The unique connection keeps a second loadItem from making each device change load twice.
    connect(m_deviceBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QVcaSchedulerEventConfigView::loadRules, Qt::UniqueConnection);
    loadRules();
}

void QVcaSchedulerEventConfigView::loadRules()
{
    // The answer holds the stored trigger beside the lists of the device asked for, so each device
    // change starts again from the stored names, not from unsaved choices.
    QIfHolder<QVcaGetSchedulerEvent> command = eventCommand<QVcaGetSchedulerEvent>();
    if (!command || !proxy())
        return;
    const QString device = m_deviceBox->currentData().toString();
    command->requestRecord().deviceToDescribe = device;
    proxy()->request(command.get());
    // A failed read leaves the boxes and the kept lists as they were.
    if (!QCmdDialog::runCommand(
            command.get(), this, &services().appLog(), tr("Unable to get configuration!")))
        return;
    const QVcaGetSchedulerEventRes &event = command->responseRecord();
    m_rules = event.rules;
    m_zones = event.zones;
    m_classes = event.classes;
    resetToAll(m_typeBox);
    for (const QVcaNamedItem &type : event.types)
        m_typeBox->addItem(type.name, type.id);
    choose(m_typeBox, event.type, false);
    // A name missing from another device's lists falls back to "All" instead of being carried over
    // to it.
    const bool storedDevice = isLoaded() && device == m_storedDevice;
    fillFiltered(m_ruleBox, m_rules, event.rule, storedDevice);
    fillFiltered(m_zoneBox, m_zones, event.zone, storedDevice);
    fillFiltered(m_classBox, m_classes, event.classId, storedDevice);
}

void QVcaSchedulerEventConfigView::fillFiltered(
    QComboBox *box, const QList<QVcaConfigItem> &items, const QString &current, bool keepUnlisted)
{
    // Back to the stored numbering: "All cameras" (0) gives -1, "Camera 3" gives 2.
    const int camera = m_sourceSpinBox->value() - 1;
    resetToAll(box);
    for (const QVcaConfigItem &item : items)
        if (appliesToCamera(item.sources, camera))
            box->addItem(item.name, item.name);
    choose(box, current, keepUnlisted);
}

void QVcaSchedulerEventConfigView::sourceChanged(int)
{
    // Read before fillFiltered clears the box. A choice that the new camera does not offer,
    // including a stored name kept as its own entry, falls back to "All".
    auto current = [](QComboBox *box) {
        return box->currentIndex() > 0 ? box->currentData().toString() : QString();
    };
    fillFiltered(m_ruleBox, m_rules, current(m_ruleBox), false);
    fillFiltered(m_zoneBox, m_zones, current(m_zoneBox), false);
    fillFiltered(m_classBox, m_classes, current(m_classBox), false);
}

void QVcaSchedulerEventConfigView::storeEvent()
{
    QIfHolder<QVcaSetSchedulerEvent> command = eventCommand<QVcaSetSchedulerEvent>();
    if (!command)
        return;
    auto chosen = [](QComboBox *box) {
        return box->currentIndex() > 0 ? box->currentData().toString() : QString();
    };
    QVcaSetSchedulerEventReq &request = command->requestRecord();
    request.source = m_sourceSpinBox->value() - 1;
    // Untouched, a stored 2500 ms goes back as 2500; changed to 3 and back to 2, it is stored as
    // 2000.
    request.maxDuration
        = m_durationChanged ? qint64(m_maxDurationSpinBox->value()) * 1000 : m_storedMaxDuration;
    request.deviceId = m_deviceBox->currentData().toString();
    request.type = chosen(m_typeBox);
    request.rule = chosen(m_ruleBox);
    request.zone = chosen(m_zoneBox);
    request.classId = chosen(m_classBox);
    runSet(command.get(), tr("Unable to set configuration!"));
}
