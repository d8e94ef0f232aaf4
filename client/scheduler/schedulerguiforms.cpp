/*
 * Builds four small dialogs that edit one scheduler item each, and moves the item's parameters
 * between widgets and command records. A constructor lays out the fields, adds the base's button
 * row and connects Ok; loadItem then runs a Get command and copies its response into the widgets,
 * and configureAction copies the widgets into a Set command. Choices known to the console
 * (windows, layouts, actions) are filled in by the constructor, so they are present when loadItem
 * selects the stored one. The audio channels instead arrive with the Get response. Nothing is sent
 * to the scheduler on an edit, only on Ok.
 */
#include "client/scheduler/schedulerguiforms.h"

#include "client/scheduler/comboselection.h"
#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "framework/cmd.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QDir>
#include <QDomDocument>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An empty "item" element filled by the function, shown with its root.
template <class Fill> void showItems(QXmlComboBox *combo, Fill fill)
{
    // The callback runs inside this call, so callers may capture local references. The root is
    // attached to the document before it is filled, and the combo box gets it only once it is
    // complete.
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    fill(root);
    combo->setContent(root, true);
}

// The parent widget owns the button. The object name must be plain Latin-1, while the visible text
// may be translated.
QToolButton *namedToolButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    return button;
}

} // namespace

// Show layout.

QSchedulerLayoutActionConfigView::QSchedulerLayoutActionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Show layout"))
{
    // The cast below is unchecked: the base must already have installed a QVBoxLayout on this
    // widget when this body runs. The other three constructors rely on the same thing.
    auto *form = new QFormLayout;
    m_monitor = itemComboBox(this, services.icons(), QStringLiteral("monitorBox"));
    m_layout = itemComboBox(this, services.icons(), QStringLiteral("layoutBox"));
    form->addRow(tr("Monitor:"), m_monitor);
    form->addRow(tr("Layout:"), m_layout);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    WindowManagerInterface &windows = services.windows();
    // Fills the monitor box before any item is loaded, so that loadItem has entries to select
    // from.
    showItems(m_monitor, [&windows](QDomElement &root) { windows.writeWindowItems(root); });
    // The grid layouts come with the live layer, which may be absent.
    if (GridLayoutManagerInterface *layouts = services.shell().gridLayoutManager())
        m_layout->setContent(layouts->layouts(), true);
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerLayoutActionConfigView::configureAction);
}

// Without a command, or when the Get fails, both boxes keep the state the constructor gave them
// and nothing is selected from the response.
void QSchedulerLayoutActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetLayoutAction> command = actionCommand<QSchedulerGetLayoutAction>();
    if (!command || !runGet(command.get()))
        return;
    m_monitor->setSelectedObject(command->responseRecord().monitor);
    m_layout->setSelectedObject(command->responseRecord().layout);
}

// The record must be complete before runSet, which takes the command over for sending. Both values
// are the object names of the chosen entries, not their display texts; an empty layout makes the
// action show nothing.
void QSchedulerLayoutActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetLayoutAction> command = actionCommand<QSchedulerSetLayoutAction>();
    if (!command)
        return;
    command->requestRecord().monitor = m_monitor->selectedObject();
    command->requestRecord().layout = m_layout->selectedObject();
    runSet(command.get());
}

// Show message.

QSchedulerMessageActionConfigView::QSchedulerMessageActionConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Show message"))
{
    // The message row nests the editor and the "%" button in one form field. Stretch 0 and top
    // alignment keep the button small beside the first line while the editor takes the remaining
    // space.
    auto *form = new QFormLayout;
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("messageEdit"));
    m_param = namedToolButton(this, "messageParamButton", QStringLiteral("%"));
    auto *messageRow = new QHBoxLayout;
    messageRow->addWidget(m_message);
    messageRow->addWidget(m_param, 0, Qt::AlignTop);
    form->addRow(tr("Message:"), messageRow);
    m_combo = itemComboBox(this, services.icons(), QStringLiteral("comboBox"));
    form->addRow(tr("Show action:"), m_combo);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    ActionManagerInterface &actions = services.actionManager();
    // The empty string is the category filter: with none named, the box offers the actions of
    // every category.
    showItems(m_combo, [&actions](QDomElement &root) { actions.actions(root, QString(), 0); });
    connect(m_param, &QToolButton::clicked, this,
        &QSchedulerMessageActionConfigView::insertMessageParam);
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerMessageActionConfigView::configureAction);
}

// The message is loaded as plain text so that markup in it appears as its source. Text such as
// <b>Alarm</b> stays visible and editable with its tags; setting it as HTML would swallow them.
void QSchedulerMessageActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetMessageAction> command = actionCommand<QSchedulerGetMessageAction>();
    if (!command || !runGet(command.get()))
        return;
    m_message->setPlainText(command->responseRecord().message);
    m_combo->setSelectedObject(command->responseRecord().action);
}

void QSchedulerMessageActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetMessageAction> command = actionCommand<QSchedulerSetMessageAction>();
    if (!command)
        return;
    // Reads back the same plain form that loadItem sets, so markup typed by the administrator
    // reaches the action unchanged.
    command->requestRecord().message = m_message->toPlainText();
    command->requestRecord().action = m_combo->selectedObject();
    runSet(command.get());
}

// The dialog queries the scheduler in its own constructor, so its list is already filled, or left
// empty after a failure, when execDialog shows it. The chosen text comes back with its percent
// signs and is inserted as it is; text selected in the editor is replaced by it. Cancelling leaves
// the message alone.
void QSchedulerMessageActionConfigView::insertMessageParam()
{
    QSchedulerEventParamDialog dialog(services(), schedulerObject(), taskId(), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    if (!dialog.selectedParameter().isEmpty())
        m_message->insertPlainText(dialog.selectedParameter());
}

// Set audio channel.

QSchedulerAudioActionConfigView::QSchedulerAudioActionConfigView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Set audio channel"))
{
    // The box gets no entries here, because the channel list belongs to the Get response. Until
    // loadItem succeeds there is nothing to choose.
    auto *form = new QFormLayout;
    m_combo = itemComboBox(this, services.icons(), QStringLiteral("comboBox"));
    form->addRow(tr("Audio channel:"), m_combo);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    connect(m_ok, &QPushButton::pressed, this, &QSchedulerAudioActionConfigView::configureAction);
}

void QSchedulerAudioActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetAudioAction> command = actionCommand<QSchedulerGetAudioAction>();
    if (!command || !runGet(command.get()))
        return;
    // The list and the stored channel are taken from the same response, so the box is filled and
    // its selection set in one step.
    showItemDocument(m_combo, command->responseRecord().channels, command->responseRecord().audio);
}

// Sends the object path of the selected channel, which the action later makes the shell's current
// one.
void QSchedulerAudioActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetAudioAction> command = actionCommand<QSchedulerSetAudioAction>();
    if (!command)
        return;
    command->requestRecord().audio = m_combo->selectedObject();
    runSet(command.get());
}

// Play sound.

QSchedulerPlaySoundActionConfigView::QSchedulerPlaySoundActionConfigView(
    const QConsoleServices &services, const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QSchedulerFormBase(
        services, name, localSettings, globalSettings, context, parent, tr("Play sound"))
{
    // The path can be typed or picked with the button; both ways end in the same line edit, which
    // is the only source configureAction reads.
    auto *form = new QFormLayout;
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("mediaSourceEdit"));
    m_open = namedToolButton(this, "toolButton", tr("open"));
    m_open->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    auto *row = new QHBoxLayout;
    row->addWidget(m_path);
    row->addWidget(m_open);
    form->addRow(tr("Sound file path:"), row);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);
    buttonRow();
    connect(
        m_open, &QToolButton::released, this, &QSchedulerPlaySoundActionConfigView::getFilePath);
    connect(
        m_ok, &QPushButton::pressed, this, &QSchedulerPlaySoundActionConfigView::configureAction);
}

// A failed Get leaves the line edit empty, as the constructor made it.
void QSchedulerPlaySoundActionConfigView::loadItem()
{
    QIfHolder<QSchedulerGetPlaySoundAction> command = actionCommand<QSchedulerGetPlaySoundAction>();
    if (!command || !runGet(command.get()))
        return;
    m_path->setText(command->responseRecord().mediaSource);
}

// The path is stored exactly as typed, with no check that the file exists or is a WAV file. A
// wrong path therefore shows up only when the task runs, as an action that plays nothing.
void QSchedulerPlaySoundActionConfigView::configureAction()
{
    QIfHolder<QSchedulerSetPlaySoundAction> command = actionCommand<QSchedulerSetPlaySoundAction>();
    if (!command)
        return;
    command->requestRecord().mediaSource = m_path->text();
    runSet(command.get());
}

// Only fills in the line edit; the choice is stored when Ok runs configureAction. The filter
// limits what the chooser lists, not what can be typed.
void QSchedulerPlaySoundActionConfigView::getFilePath()
{
    const QString path = QPrompt::getOpenFileName(
        this, tr("Play Sound"), QDir::homePath(), tr("Sound files (*.wav)"));
    if (!path.isEmpty())
        m_path->setText(path);
}
