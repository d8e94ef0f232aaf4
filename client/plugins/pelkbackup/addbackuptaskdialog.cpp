/*
 * Builds the form in code and turns its widgets into one QPelkBackupTask. The constructor first
 * sets a default time range, then fills the channel list from the given device or from the first
 * recorder of the selector; later choices pass through serverChanged to fillChannels. Each list
 * item carries its channel's index under Qt::UserRole, and okClicked reads the indexes back from
 * there. The result member is written only after all checks have passed.
 */
#include "client/plugins/pelkbackup/addbackuptaskdialog.h"

#include "client/shell/archiveinterface.h"
#include "client/shell/contextdata.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"

#include <QBitArray>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The result can be null when the application has no device manager; both callers test it before
// use.
IfDeviceManager *devicesOf(const QConsoleServices &services)
{
    IfApp *app = &services.app();
    return app->deviceManager();
}

// The fixed date is only a starting value: the constructor overwrites both edits once it knows the
// time range.
QDateTimeEdit *timeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QDateTimeEdit(QDateTime(QDate(2013, 1, 1), QTime(0, 0)), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

// A null device means that the operator picks the recorder. The device is read only during
// construction and its pointer is not kept.
QAddBackupTaskDialog::QAddBackupTaskDialog(const QConsoleServices &services,
    const QHash<QString, QVariant> &context, IfDeviceInfo *device, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
{
    // 1. The form.
    setWindowTitle(tr("Add backup task"));
    resize(380, 430);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    form->addRow(tr("Name:"), m_name);
    m_begin = timeEdit(this, "beginEdit");
    form->addRow(tr("Begin time:"), m_begin);
    m_end = timeEdit(this, "endEdit");
    form->addRow(tr("End time:"), m_end);
    m_recorderLabel = new QLabel(tr("DVR:"), this);
    m_recorderLabel->setObjectName(QStringLiteral("recorderLabel"));
    m_recorders = new QXmlComboBox(this, &services.icons());
    m_recorders->setObjectName(QStringLiteral("recorderBox"));
    form->addRow(m_recorderLabel, m_recorders);
    m_channels = new QListWidget(this);
    m_channels->setObjectName(QStringLiteral("channelList"));
    form->addRow(tr("Channels:"), m_channels);
    auto *selection = new QHBoxLayout;
    auto *all = new QPushButton(tr("Select all"), this);
    all->setObjectName(QStringLiteral("selectAllButton"));
    auto *none = new QPushButton(tr("Clear selection"), this);
    none->setObjectName(QStringLiteral("clearSelectionButton"));
    selection->addWidget(all);
    selection->addWidget(none);
    selection->addStretch(1);
    form->addRow(QString(), selection);
    auto *destination = new QHBoxLayout;
    m_destination = new QLineEdit(this);
    m_destination->setObjectName(QStringLiteral("destinationEdit"));
    auto *choose = new QPushButton(
        QIcon(QStringLiteral(":/icons/folder.png")), tr("Choose Directory"), this);
    choose->setObjectName(QStringLiteral("chooseDirectoryButton"));
    choose->setToolTip(tr("Choose Directory"));
    destination->addWidget(m_destination);
    destination->addWidget(choose);
    form->addRow(tr("Destination:"), destination);
    m_addPlayer = new QCheckBox(tr("Add player"), this);
    m_addPlayer->setObjectName(QStringLiteral("addPlayerBox"));
    form->addRow(QString(), m_addPlayer);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    setTabOrder(m_name, m_begin);
    setTabOrder(m_begin, m_end);
    setTabOrder(m_end, m_recorders);
    setTabOrder(m_recorders, m_channels);
    setTabOrder(m_channels, all);
    setTabOrder(all, none);
    setTabOrder(none, m_destination);
    setTabOrder(m_destination, choose);
    setTabOrder(choose, m_addPlayer);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QAddBackupTaskDialog::okClicked);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(choose, &QPushButton::clicked, this, &QAddBackupTaskDialog::chooseDirectory);
    connect(all, &QPushButton::clicked, this, &QAddBackupTaskDialog::checkAllChannels);
    connect(none, &QPushButton::clicked, this, &QAddBackupTaskDialog::uncheckAllChannels);

    // 2. The time range: the context's archive player's map, else yesterday
    // at midnight to now.
    ArchiveInterface *archive = services.shell().archive();
    // A shell without an archive gives a null player, which leads to the default range below.
    ArchivePlayerInterface *player
        = archive ? archive->player(QContextData(context).archiveNumber()) : nullptr;
    // A zero at either end counts as no range. Without this test such a map would put the start of
    // 1970 into the form.
    if (player && player->mapBegin() != 0 && player->mapEnd() != 0) {
        m_begin->setDateTime(QDateTime::fromMSecsSinceEpoch(player->mapBegin()));
        m_end->setDateTime(QDateTime::fromMSecsSinceEpoch(player->mapEnd()));
    } else {
        // The clock is read once, so both ends belong to the same moment. Opened on a Tuesday at
        // 15:30, the form runs from Monday 00:00 to Tuesday 15:30.
        const QDateTime now = QDateTime::currentDateTime();
        m_end->setDateTime(now);
        m_begin->setDateTime(QDateTime(now.date(), QTime(0, 0)).addDays(-1));
    }

    if (device) {
        // 3. One recorder, given.
        setWindowTitle(windowTitle() + QLatin1Char(' ') + device->name());
        // Hiding the selector is also the sign okClicked looks at: a hidden box makes it leave the
        // recorder's id empty.
        m_recorderLabel->hide();
        m_recorders->hide();
        fillChannels(device);
    } else {
        // 4. The recorders the device manager knows.
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("item"));
        document.appendChild(root);
        // A QDomNode shares its data with the element it was copied from, so items added through
        // node appear under root.
        QDomNode node = root;
        if (IfDeviceManager *devices = devicesOf(services))
            devices->buildDeviceItems(QStringLiteral("pelk"), node);
        // The content is set before the signal is connected, so filling the box does not load
        // channels; the first recorder is loaded explicitly below.
        m_recorders->setContent(root);
        connect(m_recorders, &QXmlComboBox::currentItemChanged, this,
            &QAddBackupTaskDialog::serverChanged);
        const QString first = m_recorders->objectAt(0);
        serverChanged(first);
        // Selected without signals because its channels were filled just above; a signal would
        // fill them a second time.
        m_recorders->setSelectedObjectNoSignals(first);
    }

    // 5.
    m_addPlayer->setChecked(true);
}

QAddBackupTaskDialog::~QAddBackupTaskDialog() = default;

// The mask has one bit per channel and only set bits get a row. With bits 0, 1 and 3 set there are
// three rows, and row 2 stands for channel 3, which is why the index is stored in the item.
void QAddBackupTaskDialog::fillChannels(IfDeviceInfo *device)
{
    // Cleared before the null test, so a null device leaves an empty list and not the previous
    // channels.
    m_channels->clear();
    if (!device)
        return;
    const QString video = QStringLiteral("video");
    const QBitArray archived = device->mask(video, 2, 0);
    for (int i = 0; i < archived.size(); ++i) {
        if (!archived.testBit(i))
            continue;
        // Created with the list as its parent, the item is appended to it at once and owned by it.
        auto *item = new QListWidgetItem(device->channelName(video, i), m_channels);
        item->setData(Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void QAddBackupTaskDialog::serverChanged(const QString &name)
{
    IfDeviceManager *devices = devicesOf(m_services);
    // The holder keeps the device only for this call. That is enough, since fillChannels stores
    // names and indexes and no pointer to the device.
    QIfHolder<IfDeviceInfo> device;
    if (devices && !name.isEmpty())
        devices->device(name, device.slot());
    if (device)
        fillChannels(device.get());
}

void QAddBackupTaskDialog::setAllChecked(bool checked)
{
    for (int i = 0; i < m_channels->count(); ++i)
        m_channels->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void QAddBackupTaskDialog::checkAllChannels()
{
    setAllChecked(true);
}

void QAddBackupTaskDialog::uncheckAllChannels()
{
    setAllChecked(false);
}

void QAddBackupTaskDialog::chooseDirectory()
{
    m_destination->setText(
        QPrompt::getExistingDirectory(this, tr("Choose Directory"), QDir::homePath()));
}

// Returns nothing, so that okClicked can show the text and leave in a single return statement. The
// dialog stays open because accept is not reached.
void QAddBackupTaskDialog::refuse(const QString &text)
{
    QPrompt::critical(this, tr("Error"), text, QMessageBox::Ok);
}

void QAddBackupTaskDialog::okClicked()
{
    QPelkBackupTask task;
    // Every press of OK makes a new id, but one from a refused attempt is dropped together with
    // the local task.
    task.taskId = createUniqueName(QStringLiteral("backupTask"));
    task.name = m_name->text();
    task.beginTime = m_begin->dateTime().toMSecsSinceEpoch();
    task.endTime = m_end->dateTime().toMSecsSinceEpoch();
    task.destination = m_destination->text();
    // isHidden reports an explicit hide, not whether the widget is on screen, so the answer does
    // not depend on the dialog being visible.
    task.dvrId = m_recorders->isHidden() ? QString() : m_recorders->selectedObject();
    task.addPlayer = m_addPlayer->isChecked();
    task.number = 0;
    for (int i = 0; i < m_channels->count(); ++i) {
        const QListWidgetItem *item = m_channels->item(i);
        if (item->checkState() == Qt::Checked)
            task.channels.append(item->data(Qt::UserRole).toInt());
    }
    // Equal times are refused as well, since such a range has no length.
    if (task.beginTime >= task.endTime)
        return refuse(tr("Invalid time range!"));
    if (task.destination.isEmpty())
        return refuse(tr("Choose destination path!"));
    if (task.channels.isEmpty())
        return refuse(tr("Select channels to backup!"));
    const QString path = QFileInfo(task.destination).absoluteFilePath();
    // The folder test that follows decides, not the result of mkpath: an existing folder passes,
    // while a file with that name or a failed creation is refused.
    QDir().mkpath(path);
    if (!QFileInfo(path).isDir())
        return refuse(tr("Can't create destination path!"));
    // Stored before accept, so task() is already filled when the caller's exec returns.
    m_task = task;
    accept();
}
