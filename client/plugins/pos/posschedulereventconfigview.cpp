/*
 * Edits the point-of-sale trigger of a scheduler item: loadItem() reads the stored trigger into
 * the form and storeEvent() writes the form back. Terminals and event types depend on the chosen
 * device, so deviceChanged() fetches them with a second request of the same command type, and
 * loadItem() calls it before selecting the stored choices. Both are identified by their index in
 * the recorder's lists, with -1 for "All". Prices are whole hundredths in the messages and decimal
 * text in the form.
 */
#include "client/plugins/pos/posschedulereventconfigview.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "framework/cmd.h"
#include "messages/pos_messages/posmessages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const char kLoadFailed[]
    = QT_TRANSLATE_NOOP("QPosSchedulerEventConfigView", "Unable to get configuration!");

// Selects the item of the data at index 1 or later, else "All".
void selectData(QComboBox *box, qint64 value)
{
    // Index 0 is the "All" entry, so it doubles as the result when nothing matches, which includes
    // a stored -1.
    int found = 0;
    for (int i = 1; i < box->count(); ++i)
        if (box->itemData(i).toLongLong() == value) {
            found = i;
            break;
        }
    box->setCurrentIndex(found);
}

void resetToAll(QComboBox *box)
{
    box->clear();
    // The data -1 is what storeEvent() sends for no restriction.
    box->addItem(QCoreApplication::translate("QPosSchedulerEventConfigView", "All"), -1);
}

void appendNamed(QComboBox *box, const QStringList &names)
{
    // The item data is the position in the recorder's list, not in the box, so skipped empty names
    // leave gaps. The names "Till", "" and "Bar" give two entries with the data 0 and 2.
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty())
            box->addItem(names[i], i);
}

QString priceText(qint32 hundredths)
{
    // Trailing zeros are dropped: 1250 becomes "12.5" and 0 becomes "0".
    return QString::number(hundredths / 100.0, 'g', 6);
}

} // namespace

QPosSchedulerEventConfigView::QPosSchedulerEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form = buildFormLayout("QPosSchedulerEventConfigView", tr("POS"), QSize(293, 230));
    auto row
        = [&](const char *labelName, const QString &text, QWidget *field, const char *fieldName) {
              addNamedFormRow(form, this, labelName, text, field, fieldName);
          };
    m_devices = new QComboBox(this);
    row("deviceLabel", tr("Device:"), m_devices, "deviceComboBox");
    m_terminals = new QComboBox(this);
    row("posLabel", tr("POS:"), m_terminals, "posComboBox");
    m_eventTypes = new QComboBox(this);
    row("eventTypeLabel", tr("Event type:"), m_eventTypes, "eventTypeComboBox");
    // Prices are read with "." whatever the locale; the validators agree.
    m_minPrice = new QLineEdit(this);
    row("minPriceLabel", tr("Min. price:"), m_minPrice, "minPriceLineEdit");
    m_maxPrice = new QLineEdit(this);
    row("maxPriceLabel", tr("Max. price:"), m_maxPrice, "maxPriceLineEdit");
    for (QLineEdit *price : {m_minPrice, m_maxPrice}) {
        auto *validator = new QDoubleValidator(price);
        validator->setLocale(QLocale::c());
        price->setValidator(validator);
    }
    m_name = new QLineEdit(this);
    row("nameLabel", tr("Name contains:"), m_name, "nameLineEdit");
    addButtonBox(&QPosSchedulerEventConfigView::storeEvent);
    connect(m_devices, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QPosSchedulerEventConfigView::deviceChanged);
}

QPosSchedulerEventConfigView::~QPosSchedulerEventConfigView() = default;

qint32 QPosSchedulerEventConfigView::priceValue(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok) * 100.0;
    // NaN has to be caught here, because neither the bounding nor the rounding below gives it a
    // defined integer.
    if (!ok || std::isnan(value))
        return 0;
    constexpr double kHighest = std::numeric_limits<qint32>::max();
    constexpr double kLowest = std::numeric_limits<qint32>::min();
    // Bounding comes before the conversion, since a double outside the qint32 range cannot be
    // converted to it. Rounding matters because 19.99 * 100.0 falls just below 1999 in binary and
    // truncation would store 1998.
    return qint32(std::llround(qBound(kLowest, value, kHighest)));
}

void QPosSchedulerEventConfigView::loadItem()
{
    QIfHolder<QPosGetSchedulerEvent> command = eventCommand<QPosGetSchedulerEvent>();
    if (!command || !runGet(command.get(), tr(kLoadFailed)))
        return;
    const QGetPosSchedulerEventResponse &stored = command->responseRecord();
    {
        // One question for the recorder's lists, after it is selected.
        const QSignalBlocker blocker(m_devices);
        m_devices->clear();
        for (int i = 0; i < stored.deviceNames.size(); ++i)
            m_devices->addItem(stored.deviceNames[i], stored.deviceIds.value(i));
        // The placeholder carries an empty id, which makes deviceChanged() stop after resetting
        // the two lists.
        if (m_devices->count() == 0)
            m_devices->addItem(tr("No device available !"), QString());
        // A stored device that is no longer in the list falls back to the first entry.
        int selected = 0;
        for (int i = 0; i < m_devices->count(); ++i)
            if (m_devices->itemData(i).toString() == stored.deviceId)
                selected = i;
        m_devices->setCurrentIndex(selected);
    }
    // Called by hand because the signals were blocked above. It must precede the two selectData()
    // calls at the end, as it refills both boxes and sets them to "All".
    deviceChanged();
    m_name->setText(stored.name);
    m_minPrice->setText(priceText(stored.minPrice));
    // A maximum of 0 means no limit and is shown as an empty field, which priceValue() turns back
    // into 0 on storing.
    m_maxPrice->setText(stored.maxPrice != 0 ? priceText(stored.maxPrice) : QString());
    selectData(m_terminals, stored.posId);
    selectData(m_eventTypes, stored.eventType);
}

void QPosSchedulerEventConfigView::deviceChanged()
{
    // Reset before any check, so entries of the previous device do not stay on show when the
    // request is not made or fails.
    resetToAll(m_terminals);
    resetToAll(m_eventTypes);
    const QString device = m_devices->currentData().toString();
    if (device.isEmpty() || !proxy())
        return;
    QIfHolder<QPosGetSchedulerEvent> command = eventCommand<QPosGetSchedulerEvent>();
    if (!command)
        return;
    // Naming a device in infoDevice asks for that device's terminals and event types, which come
    // back in the info fields of the response. loadItem() leaves it unset and reads the stored
    // item.
    command->requestRecord().infoDevice = device;
    proxy()->request(command.get());
    if (QCmdDialog::runCommand(command.get(), this, &services().appLog(), tr(kLoadFailed))) {
        appendNamed(m_terminals, command->responseRecord().infoPosList);
        appendNamed(m_eventTypes, command->responseRecord().infoPosEvents);
    }
    m_terminals->setCurrentIndex(0);
    m_eventTypes->setCurrentIndex(0);
}

void QPosSchedulerEventConfigView::storeEvent()
{
    QIfHolder<QPosSetSchedulerEvent> command = eventCommand<QPosSetSchedulerEvent>();
    if (!command)
        return;
    QSetPosSchedulerEventRequest &request = command->requestRecord();
    request.deviceId = m_devices->currentData().toString();
    // An empty box has no current data, and that would convert to 0, a real list index. The count
    // check sends -1 for "All" instead.
    request.posId = m_terminals->count() ? m_terminals->currentData().toLongLong() : -1;
    request.eventType = m_eventTypes->count() ? m_eventTypes->currentData().toInt() : -1;
    request.minPrice = priceValue(m_minPrice->text());
    request.maxPrice = priceValue(m_maxPrice->text());
    request.name = m_name->text();
    runSet(command.get(), tr("Unable to setConfiguration!"));
}
