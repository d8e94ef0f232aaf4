/*
 * Builds the dialogs that edit one scheduler item tied to a single output, input, video channel or
 * device, plus a time in seconds. A common base lays out the combo box, the spin box and the
 * buttons, and each derived form connects Ok to its own slot. loadItem runs a Get command and
 * copies its response into the widgets; the Ok slot copies the widgets into a Set command and
 * hands it to runSet. The motion form also keeps the channel shown, its window count and the
 * loaded mask, which the combo box's change signal and both commands share.
 */
#include "client/scheduler/schedulerdeviceforms.h"

#include "client/scheduler/comboselection.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

// Lays out what all these forms have in common. Only Cancel is connected here; Ok has no action
// until the derived constructor connects it, because each form sends a different command.
QSchedulerChannelConfigView::QSchedulerChannelConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent, const QString &title, const QString &comboLabel, const QString &spinLabel,
    const QSize &size)
    : QSchedulerItemConfigView(services, name, localSettings, globalSettings, context, parent)
{
    setWindowTitle(title);
    resize(size);
    m_grid = new QGridLayout(this);
    m_grid->addWidget(new QLabel(comboLabel, this), 0, 0);
    m_combo = itemComboBox(this, services.icons(), QStringLiteral("comboBox"));
    m_grid->addWidget(m_combo, 0, 1);
    m_grid->addWidget(new QLabel(spinLabel, this), 1, 0);
    m_spin = new QSpinBox(this);
    m_spin->setObjectName(QStringLiteral("spinBox"));
    // QSpinBox clamps setValue to this range, so a stored time above 9999 would be shown as 9999
    // and sent back as 9999 on Ok.
    m_spin->setRange(0, 9999);
    // The suffix is display only: value() still returns the bare number that goes into the
    // request.
    m_spin->setSuffix(QStringLiteral(" s"));
    m_grid->addWidget(m_spin, 1, 1, Qt::AlignLeft);
    m_ok = new QPushButton(tr("Ok"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    // Row 10 leaves a gap below the spin box in row 1 for the rows that derived forms add later
    // through addRow. Grid rows that stay empty take no height, so forms without extra rows show
    // no hole.
    m_grid->addLayout(buttons, 10, 0, 1, 2);
    connect(m_cancel, &QPushButton::pressed, this, &QDialog::reject);
    setOkButton(m_ok);
}

// Each call takes the next free row and spans both columns. The rows handed out must stay below
// 10, where the constructor put the buttons.
void QSchedulerChannelConfigView::addRow(QWidget *widget)
{
    // The buttons sit in the grid's last row: a row added there would lie
    // over them and take their clicks.
    m_grid->addWidget(widget, m_nextRow++, 0, 1, 2);
}

// Fills the combo box from the document of a Get response and passes on the path of the stored
// channel to be selected.
void QSchedulerChannelConfigView::showChannels(const QString &document, const QString &selected)
{
    showItemDocument(m_combo, document, selected);
}

// The four events with a channel and an activation time alone.
#define Q_SCHEDULER_SIMPLE_EVENT_FORM(Form, Get, Set, List, Field, Title, Combo, Width, Height)    \
    Form::Form(const QConsoleServices &services, const QString &name,                              \
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,            \
        const QHash<QString, QVariant> &context, QWidget *parent)                                  \
        : QSchedulerChannelConfigView(services, name, localSettings, globalSettings, context,      \
            parent, tr(Title), tr(Combo), tr("Activate after:"), QSize(Width, Height))             \
    {                                                                                              \
        connect(m_ok, &QPushButton::pressed, this, &Form::configureEvent);                         \
    }                                                                                              \
    void Form::loadItem()                                                                          \
    {                                                                                              \
        QIfHolder<Get> command = eventCommand<Get>();                                              \
        if (!command)                                                                              \
            return;                                                                                \
        if (!runGet(command.get()))                                                                \
            return;                                                                                \
        const auto &response = command->responseRecord();                                          \
        showChannels(response.List, response.Field);                                               \
        m_spin->setValue(response.activationTime);                                                 \
    }                                                                                              \
    void Form::configureEvent()                                                                    \
    {                                                                                              \
        QIfHolder<Set> command = eventCommand<Set>();                                              \
        if (!command)                                                                              \
            return;                                                                                \
        auto &request = command->requestRecord();                                                  \
        request.Field = m_combo->selectedObject();                                                 \
        request.activationTime = m_spin->value();                                                  \
        runSet(command.get());                                                                     \
    }

// Each use defines a constructor, loadItem and configureEvent. List and Field are member names in
// the records: here loadItem reads response.outputs and response.output, and configureEvent writes
// request.output. The Set request must therefore name its channel member the same as the Get
// response does.
Q_SCHEDULER_SIMPLE_EVENT_FORM(QSchedulerOutputEventConfigView, QSchedulerGetOutputEvent,
    QSchedulerSetOutputEvent, outputs, output, "Configure event", "Output:", 375, 150)
Q_SCHEDULER_SIMPLE_EVENT_FORM(QSchedulerInputEventConfigView, QSchedulerGetInputEvent,
    QSchedulerSetInputEvent, inputs, input, "Configure event", "Input:", 358, 157)
Q_SCHEDULER_SIMPLE_EVENT_FORM(QSchedulerVideoNoSignalConfigView, QSchedulerGetVideoNoSignalEvent,
    QSchedulerSetVideoNoSignalEvent, channels, video, "No video signal", "Video channel:", 388, 150)
Q_SCHEDULER_SIMPLE_EVENT_FORM(QSchedulerNoDeviceConfigView, QSchedulerGetNoDeviceEvent,
    QSchedulerSetNoDeviceEvent, devices, device, "No connection", "Device:", 400, 138)

#undef Q_SCHEDULER_SIMPLE_EVENT_FORM

QSchedulerOutputActionConfigView::QSchedulerOutputActionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerChannelConfigView(services, name, localSettings, globalSettings, context, parent,
        tr("Configure action"), tr("Output:"), tr("Delay time:"), QSize(310, 190))
{
    m_persistent = new QCheckBox(tr("Change permamently"), this);
    m_persistent->setObjectName(QStringLiteral("persistentCheckBox"));
    addRow(m_persistent);
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerOutputActionConfigView::configureAction);
}

// When no command can be made or the Get fails, it returns before touching any widget, so the form
// keeps the values it was built with.
void QSchedulerOutputActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetOutputAction> command = actionCommand<QSchedulerGetOutputAction>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    const QSchedulerGetOutputActionRes &response = command->responseRecord();
    showChannels(response.outputs, response.output);
    m_spin->setValue(response.delayTime);
    m_persistent->setChecked(response.persistent);
}

void QSchedulerOutputActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetOutputAction> command = actionCommand<QSchedulerSetOutputAction>();
    if (!command)
        return;
    // The server takes no action without its output, and would answer
    // only that the command failed.
    if (m_combo->selectedObject().isEmpty()) {
        // Returning before runSet means nothing is sent and the delay and check box keep what the
        // user entered.
        QPrompt::warning(this, windowTitle(), tr("Choose the output that the action switches."));
        return;
    }
    QSchedulerSetOutputActionReq &request = command->requestRecord();
    request.output = m_combo->selectedObject();
    request.delayTime = m_spin->value();
    request.persistent = m_persistent->isChecked();
    runSet(command.get());
}

QSchedulerVideoMotionConfigView::QSchedulerVideoMotionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerChannelConfigView(services, name, localSettings, globalSettings, context, parent,
        tr("Motion detection"), tr("Video channel:"), tr("Activate after:"), QSize(474, 109))
{
    // The form opens 109 high and may grow to 257, which leaves room for rows of window boxes; the
    // width cannot pass 474.
    setMaximumSize(474, 257);
    m_spin->setMaximumWidth(70);
    auto *holder = new QWidget(this);
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // Windows are numbered from 1 in labels and object names, while m_windows counts from 0, so
    // window n is found at n - 1 throughout this class.
    for (int n = 1; n <= kMaxWindows; ++n) {
        auto *box = new QCheckBox(tr("Motion window %1").arg(n), holder);
        box->setObjectName(QStringLiteral("motionWindow%1").arg(n));
        // Boxes stay hidden until videoChannelChanged learns how many windows the selected channel
        // has.
        box->hide();
        // Four boxes to a row: window 6 gives 5 / 4 = 1 and 5 % 4 = 1, the second box of the
        // second row.
        grid->addWidget(box, (n - 1) / 4, (n - 1) % 4);
        m_windows.append(box);
    }
    addRow(holder);
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerVideoMotionConfigView::configureEvent);
    // Connected in the constructor so that the selection made later by loadItem can already reach
    // videoChannelChanged.
    connect(m_combo, &QXmlComboBox::currentItemChanged, this,
        &QSchedulerVideoMotionConfigView::videoChannelChanged);
}

// Adapts the boxes to the selected channel. The count drops to 0 first, so an empty path, a
// missing object manager or a channel that is not found hides them all. Ticks are left alone when
// the channel changes.
void QSchedulerVideoMotionConfigView::videoChannelChanged(const QString &video)
{
    m_shownVideo = video;
    m_windowCount = 0;
    IfObjectManager *objects = services().app().objectManager();
    if (objects && !video.isEmpty()) {
        // The count is clamped because it bounds the loops over m_windows: a negative number
        // becomes 0 and a larger one kMaxWindows, so no index passes the end of the list.
        if (QIfHolder<IfVideoChannel> channel = objects->object<IfVideoChannel>(video))
            m_windowCount = qBound(0, channel->motionWindowCount(), int(kMaxWindows));
    }
    for (int n = 1; n <= kMaxWindows; ++n)
        m_windows.at(n - 1)->setVisible(n <= m_windowCount);
}

// Gives the mask to store for the shown channel, either the loaded one or one built from the
// ticks. The loaded mask is used only while the shown channel is the loaded one, so it never moves
// to another camera; before a load, the empty m_loadedVideo rules it out.
int QSchedulerVideoMotionConfigView::windowMask() const
{
    // A camera that tells no windows (its connection does not report them)
    // shows no boxes: its stored mask goes back as it came, instead of 0.
    if (m_windowCount == 0 && !m_loadedVideo.isEmpty() && m_shownVideo == m_loadedVideo)
        return m_loadedMask;
    // Window n is bit n - 1: ticks on windows 1 and 3 give 1 | 4 = 5. Boxes beyond m_windowCount
    // are skipped, so a tick left on a hidden box does not count.
    int mask = 0;
    for (int n = 1; n <= m_windowCount; ++n)
        if (m_windows.at(n - 1)->checkState() == Qt::Checked)
            mask |= int(1u << (n - 1));
    return mask;
}

void QSchedulerVideoMotionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetVideoMotionEvent> command
        = eventCommand<QSchedulerGetVideoMotionEvent>();
    if (!command)
        return;
    if (!runGet(command.get()))
        return;
    const QSchedulerGetVideoMotionEventRes &response = command->responseRecord();
    // Both values are kept as received, because the boxes cannot show a mask when the channel
    // reports no windows; windowMask then returns it from here.
    m_loadedVideo = response.video;
    m_loadedMask = response.windowMask;
    showChannels(response.channels, response.video);
    m_spin->setValue(response.activationTime);
    // This loop must follow showChannels, since m_windowCount is set only in videoChannelChanged.
    // With four windows, a mask of 5 ticks boxes 1 and 3. It only sets ticks and relies on the
    // boxes being unticked beforehand.
    for (int n = 1; n <= m_windowCount; ++n)
        if (response.windowMask & int(1u << (n - 1)))
            m_windows.at(n - 1)->setChecked(true);
}

void QSchedulerVideoMotionConfigView::configureEvent()
{
    QIfHolder<QSchedulerSetVideoMotionEvent> command
        = eventCommand<QSchedulerSetVideoMotionEvent>();
    if (!command)
        return;
    QSchedulerSetVideoMotionEventReq &request = command->requestRecord();
    request.video = m_combo->selectedObject();
    request.activationTime = m_spin->value();
    // The mask belongs to the channel last passed to videoChannelChanged, so that slot must have
    // seen the combo box's current selection before this runs.
    request.windowMask = windowMask();
    runSet(command.get());
}
