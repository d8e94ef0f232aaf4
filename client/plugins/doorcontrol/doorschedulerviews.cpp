/*
 * Fills and stores two scheduler forms whose boxes keep the wire value as item data, so what is
 * sent never depends on the displayed text. Loading runs a get command, fills the lists from its
 * answer and then selects the stored values; storing copies the current data into a set command
 * and runs it. In both forms one box decides the contents of another, so the deciding box must be
 * set before the dependent one.
 */
#include "client/plugins/doorcontrol/doorschedulerviews.h"

#include "client/plugins/doorcontrol/dooraction.h"
#include "client/scheduler/comboselection.h"
#include "framework/cmd.h"
#include "media/eventtexts.h"
#include "messages/door_messages/doormessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Translation context for the entry "All"; the free translate calls below look it up by this exact
// text.
const char kContext[] = "QDoorSchedulerEventConfigView";

// A form row of a label and a field, both named.
template <class Field>
Field *addRow(QFormLayout *form, QWidget *owner, const char *labelName, const QString &text,
    const char *fieldName)
{
    // The owner is the Qt parent and deletes the field, so the returned pointer stays valid only
    // as long as the owner lives.
    auto *field = new Field(owner);
    addNamedFormRow(form, owner, labelName, text, field, fieldName);
    return field;
}

// The stored value, kept as an entry of its own (text its number) when the
// list lacks it.
void chooseKept(QComboBox *box, qint64 value)
{
    // The value's decimal text labels the added entry: a stored door 12 that is no longer listed
    // appears as "12" and is stored as 12 again.
    const QString text = QString::number(value);
    chooseStoredData(box, value, &text);
}

} // namespace

QDoorSchedulerEventConfigView::QDoorSchedulerEventConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QDoorSchedulerEventConfigView", tr("Configuration"), QSize(400, 287));
    m_doorBox = addRow<QComboBox>(form, this, "doorLabel", tr("Door:"), "doorComboBox");
    m_cardEdit = addRow<QLineEdit>(form, this, "cardLabel", tr("Card:"), "cardLineEdit");
    m_userBox = addRow<QComboBox>(form, this, "userLabel", tr("User:"), "userComboBox");
    m_typeBox
        = addRow<QComboBox>(form, this, "eventTypeLabel", tr("Event Type:"), "eventTypeComboBox");
    m_stateBox = addRow<QComboBox>(form, this, "stateLabel", tr("State:"), "stateComboBox");
    m_directionBox
        = addRow<QComboBox>(form, this, "directionLabel", tr("Direction:"), "directionComboBox");
    // The position is the stored value here, 0 Unknown, 1 In and 2 Out, since loading and storing
    // use the index and no item data. Reordering these entries would change the meaning of stored
    // events.
    m_directionBox->addItems({tr("Unknown"), tr("In"), tr("Out")});
    m_buttons = addButtonBox(&QDoorSchedulerEventConfigView::storeEvent);
    // Connected for user changes and for the selection made while loading; either one refills the
    // state list for the new type.
    connect(m_typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QDoorSchedulerEventConfigView::initStatesComboBox);
}

QDoorSchedulerEventConfigView::~QDoorSchedulerEventConfigView() = default;

// Fills the lists even when the read failed, from a default record, so the boxes still offer
// "All"; the stored selections are applied only after a successful read.
void QDoorSchedulerEventConfigView::loadItem()
{
    QIfHolder<QDoorGetSchedulerEvent> command = eventCommand<QDoorGetSchedulerEvent>();
    const bool loaded = command && runGet(command.get(), tr("Unable to get configuration!"));
    const QDoorGetSchedulerEventRes event
        = loaded ? command->responseRecord() : QDoorGetSchedulerEventRes();
    const QString all = QCoreApplication::translate(kContext, "All");
    m_userBox->clear();
    // "All" is 0 for users but -1 for doors, types and states. The explicit qint64 gives this
    // entry the 64-bit type in which the user id is read back.
    m_userBox->addItem(all, qint64(0));
    for (const QDoorUserShortInfo &user : event.users)
        m_userBox->addItem(user.name, user.dbId);
    m_doorBox->clear();
    m_doorBox->addItem(all, -1);
    for (const QDoorShortInfo &door : event.doors)
        m_doorBox->addItem(door.name, door.index);
    {
        // Without the blocker, clearing and the first insertion would each refill the state list
        // from a half-built type list. The explicit call after this block does it once.
        const QSignalBlocker quiet(m_typeBox);
        m_typeBox->clear();
        m_typeBox->addItem(all, -1);
        for (int group : doorStateGroups())
            m_typeBox->addItem(doorStateGroupText(group), group);
    }
    initStatesComboBox();
    if (!loaded)
        return;
    m_cardEdit->setText(event.cardNo);
    m_directionBox->setCurrentIndex(event.direction);
    // Selecting the type refills the state list and resets it to "All", so the state must be
    // chosen last. If the type is already current no signal comes, but the list filled above
    // already fits it.
    chooseKept(m_typeBox, event.type);
    chooseKept(m_userBox, event.userId);
    chooseKept(m_doorBox, event.doorNumber);
    chooseKept(m_stateBox, event.state);
}

// Rebuilds the states for the type now selected. "All" is inserted first and so becomes current,
// which means a type change drops the earlier state choice. With type "All" the group asked for is
// -1.
void QDoorSchedulerEventConfigView::initStatesComboBox()
{
    m_stateBox->clear();
    m_stateBox->addItem(QCoreApplication::translate(kContext, "All"), -1);
    for (int code : doorStateGroupCodes(m_typeBox->currentData().toInt()))
        m_stateBox->addItem(doorStateText(code), code);
}

// Sends all six fields each time, not only the changed ones. Without a command nothing is sent.
void QDoorSchedulerEventConfigView::storeEvent()
{
    QIfHolder<QDoorSetSchedulerEvent> command = eventCommand<QDoorSetSchedulerEvent>();
    if (!command)
        return;
    QDoorSetSchedulerEventReq &request = command->requestRecord();
    request.cardNo = m_cardEdit->text();
    request.direction = m_directionBox->currentIndex();
    request.type = m_typeBox->currentData().toInt();
    request.userId = m_userBox->currentData().toLongLong();
    request.doorNumber = m_doorBox->currentData().toInt();
    request.state = m_stateBox->currentData().toInt();
    runSet(command.get(), tr("Unable to setConfiguration!"));
}

QSchedulerDoorActionConfigView::QSchedulerDoorActionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    QFormLayout *form
        = buildFormLayout("QSchedulerDoorActionConfigView", tr("Configuration"), QSize(340, 240));
    // The cast is unchecked and relies on buildFormLayout having installed a vertical box layout
    // on this widget, so it must follow that call.
    auto *vertical = static_cast<QVBoxLayout *>(layout());
    m_doorBox = addRow<QComboBox>(form, this, "doorLabel", tr("Door:"), "doorComboBox");
    m_stateBox = addRow<QComboBox>(form, this, "stateLabel", tr("New state:"), "stateComboBox");
    m_persistBox = new QCheckBox(tr("Change permamently"), this);
    m_persistBox->setObjectName(QStringLiteral("persistCheckBox"));
    m_persistBox->setChecked(true);
    vertical->addWidget(m_persistBox);
    m_delayWidget = new QWidget(this);
    m_delayWidget->setObjectName(QStringLiteral("delayWidget"));
    // Matches the box checked above: a permanent change has no release, so delay and later mode
    // start disabled.
    m_delayWidget->setEnabled(false);
    auto *delayForm = new QFormLayout(m_delayWidget);
    delayForm->setContentsMargins(0, 0, 0, 0);
    m_delaySpinBox = addRow<QSpinBox>(
        delayForm, m_delayWidget, "releaseAfterLabel", tr("Release after:"), "delaySpinBox");
    m_afterBox = addRow<QComboBox>(delayForm, m_delayWidget, "stateAfterReleaseLabel",
        tr("State after release:"), "stateAfterReleaseComboBox");
    vertical->addWidget(m_delayWidget);
    m_buttons = addButtonBox(&QSchedulerDoorActionConfigView::storeAction);
    setTabOrder(m_doorBox, m_stateBox);
    setTabOrder(m_stateBox, m_persistBox);
    setTabOrder(m_persistBox, m_delaySpinBox);
    setTabOrder(m_delaySpinBox, m_afterBox);
    // The clicked signal comes only from the user, not from setChecked, so loadItem has to set the
    // enabled state of the delay fields itself.
    connect(m_persistBox, &QCheckBox::clicked, this,
        [this](bool checked) { m_delayWidget->setEnabled(!checked); });
    connect(m_stateBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QSchedulerDoorActionConfigView::refreshStateAfterBox);
    // updateOk uses m_buttons, so the button box is created before this connection.
    connect(m_doorBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &QSchedulerDoorActionConfigView::updateOk);
}

QSchedulerDoorActionConfigView::~QSchedulerDoorActionConfigView() = default;

// Asks the door action's rule about each mode from 1 to 7 and keeps those it accepts; the result
// may be empty.
QList<int> QSchedulerDoorActionConfigView::releaseModes(int mode)
{
    QList<int> modes;
    for (int next : {1, 2, 3, 4, 5, 6, 7})
        if (QDoorAction::modeFollows(mode, next))
            modes.append(next);
    return modes;
}

void QSchedulerDoorActionConfigView::loadItem()
{
    QIfHolder<QDoorGetSchedulerAction> command = actionCommand<QDoorGetSchedulerAction>();
    const bool loaded = command && runGet(command.get(), tr("Unable to get configuration!"));
    const QDoorGetSchedulerActionRes action
        = loaded ? command->responseRecord() : QDoorGetSchedulerActionRes();
    {
        // Keeps the release list from being rebuilt during filling. Afterwards the first mode is
        // current, and the call with index 0 below builds the list that belongs to it.
        const QSignalBlocker quiet(m_stateBox);
        m_stateBox->clear();
        for (int mode : m_modes)
            m_stateBox->addItem(doorModeText(mode), mode);
    }
    refreshStateAfterBox(0);
    m_doorBox->clear();
    for (const QDoorShortInfo &door : action.doors)
        m_doorBox->addItem(door.name, door.index);
    if (loaded) {
        // Unlike the trigger form, a value the list lacks gets no entry of its own: stored door 9
        // with only doors 1 and 2 listed selects door 1. An empty list gives -1, no selection.
        auto chooseOrFirst = [](QComboBox *box, int value) {
            if (!chooseStoredData(box, value))
                box->setCurrentIndex(box->count() > 0 ? 0 : -1);
        };
        chooseOrFirst(m_doorBox, action.doorNumber);
        // Must precede the release mode, because a changed new mode clears and refills that list
        // and would discard a selection made earlier.
        chooseOrFirst(m_stateBox, action.newState);
        chooseOrFirst(m_afterBox, action.afterState);
        m_delaySpinBox->setValue(action.delayTime);
        m_persistBox->setChecked(action.persistent);
        m_delayWidget->setEnabled(!action.persistent);
    }
    // Called explicitly because an empty door list that stays empty emits no index change.
    updateOk();
}

void QSchedulerDoorActionConfigView::updateOk()
{
    if (QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(isLoaded() && m_doorBox->currentIndex() >= 0);
}

// Takes the mode from the item at the given index, not from the current one. The first permitted
// mode becomes current, so an earlier release choice is not kept.
void QSchedulerDoorActionConfigView::refreshStateAfterBox(int index)
{
    m_afterBox->clear();
    for (int mode : releaseModes(m_stateBox->itemData(index).toInt()))
        m_afterBox->addItem(doorModeText(mode), mode);
}

void QSchedulerDoorActionConfigView::storeAction()
{
    // With no door selected the data would be an invalid variant and convert to 0, which would be
    // sent as door number 0.
    if (m_doorBox->currentIndex() < 0)
        return;
    QIfHolder<QDoorSetSchedulerAction> command = actionCommand<QDoorSetSchedulerAction>();
    if (!command)
        return;
    QDoorSetSchedulerActionReq &request = command->requestRecord();
    request.doorNumber = m_doorBox->currentData().toInt();
    request.newState = m_stateBox->currentData().toInt();
    // Release mode and delay are sent for a permanent change too, with persistent telling the two
    // cases apart. An empty release list yields 0.
    request.afterState = m_afterBox->currentData().toInt();
    request.delayTime = m_delaySpinBox->value();
    request.persistent = m_persistBox->isChecked();
    runSet(command.get(), tr("Unable to setConfiguration!"));
}
