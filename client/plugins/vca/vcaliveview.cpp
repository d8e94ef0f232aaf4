/*
 * Shows a recorder's video-analytics events as they arrive, one row each, for the shell's current
 * device. A device change drops the old callbacks and rows, fetches the new device and its proxy,
 * and subscribes to the proxy's messages. Each accepted notification either adds a row or fills in
 * the end time of an open one. Type names come from a separate configuration request that waits
 * until the view is visible, so rows keep their type id and can be labelled later. Rows stay in
 * arrival order, which trimming, end matching and scrolling rely on.
 */
#include "client/plugins/vca/vcaliveview.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectpath.h"
#include "framework/iotype.h"
#include "messages/vca_messages/vcamessages.h"
#include "messages/vca_messages/vcaservice.h"

#include <QApplication>
#include <QGridLayout>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kLiveVideo = QStringLiteral("video");

QString shortDateTime(qint64 ms)
{
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

} // namespace

// The name argument is ignored: the device comes from the shell's current item, not from the view
// name.
QVcaLiveView::QVcaLiveView(const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_context(context)
    , m_callbacks(std::make_unique<QCoreCallback>(&services.taskScheduler()))
{
    setObjectName(QStringLiteral("QVcaLiveView"));
    setWindowTitle(tr("VCA Live Events"));
    resize(969, 588);
    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    m_treeWidget = new QTreeWidget(this);
    m_treeWidget->setObjectName(QStringLiteral("treeWidget"));
    m_treeWidget->setFrameShape(QFrame::NoFrame);
    m_treeWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeWidget->setRootIsDecorated(false);
    // Sorting must stay off: addRow discards row 0 as the oldest, and finishRow searches from the
    // bottom for the newest.
    m_treeWidget->setSortingEnabled(false);
    m_treeWidget->setHeaderLabels({tr("Type"), tr("Rule"), tr("Zone"), tr("Class"), tr("Source"),
        tr("Start time"), tr("End time")});
    // Wide enough for the names and the system's short date and time.
    const int widths[] = {150, 110, 100, 90, 110, 195, 195};
    // The loop runs to ColumnCount, so a new column needs its own entry in widths as well as a
    // header label.
    for (int c = 0; c < ColumnCount; ++c)
        m_treeWidget->setColumnWidth(c, widths[c]);
    layout->addWidget(m_treeWidget, 0, 0);
    // The view takes ownership of both settings objects and uses neither, so they are released
    // here and the caller must not touch them afterwards.
    delete localSettings;
    delete globalSettings;
    // If the current item is not a QCurrentItem there is no signal to follow, and the view stays
    // on the device found below.
    if (auto *current = dynamic_cast<QCurrentItem *>(&services.current()))
        connect(current, &QCurrentItem::deviceChanged, this, &QVcaLiveView::connectEventsCallback);
    connectEventsCallback();
}

QVcaLiveView::~QVcaLiveView()
{
    // Dropped before the other members are destroyed, so that no callback meets a half-destroyed
    // view.
    m_callbacks.reset();
}

void QVcaLiveView::connectEventsCallback()
{
    // The old device's events stop before its rows go.
    m_callbacks->clear();
    m_device = nullptr;
    m_proxy = nullptr;
    m_typeNames.clear();
    m_treeWidget->clear();
    CurrentItemInterface *current = &m_services.current();
    const QString device = current->device();
    IfApp *app = &m_services.app();
    if (device.isEmpty() || !app->deviceManager() || !app->objectManager())
        return;
    app->deviceManager()->device(device, m_device.slot());
    if (!m_device)
        return;
    m_proxy = app->objectManager()->object<IfObjectProxy>(
        objectPathString(QString::fromLatin1(QVcaService::kRecorderObject), device));
    if (!m_proxy)
        return;
    // A new device has its own type names, so they must be asked for again. During construction
    // the widget is not yet visible, which leaves the request to showEvent.
    m_infoAsked = false;
    if (isVisible())
        loadInfo();
    m_callbacks->connect(m_proxy->messageNotify(), this, &QVcaLiveView::onMessage);
}

void QVcaLiveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is still false when there was no proxy or no command could be created, so each
    // later show tries again.
    if (!m_infoAsked)
        loadInfo();
}

void QVcaLiveView::loadInfo()
{
    m_typeNames.clear();
    if (!m_proxy)
        return;
    QIfHolder<QVcaGetInfo> command = qIoCreate<QVcaGetInfo>(m_services.app().ioManager());
    if (!command)
        return;
    // Holding a reference keeps the old proxy alive during the wait, so a new proxy cannot reuse
    // its address and pass the comparison below.
    QIfHolder<IfObjectProxy> asked = m_proxy;
    m_proxy->request(command.get());
    // Asked once per device, whatever the answer.
    m_infoAsked = true;
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Unable to get VCA configuration!")))
        return;
    // The device may have changed while the answer was awaited.
    if (m_proxy.get() != asked.get())
        return;
    for (const QVcaNamedItem &type : command->responseRecord().types)
        m_typeNames.insert(type.id, type.name);
    // The rows of events that came before the names (while the view was
    // hidden, or while the answer was awaited) get theirs now.
    for (int row = 0; row < m_treeWidget->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_treeWidget->topLevelItem(row);
        // An id without a configured name yields an empty string, so its cell stays blank.
        if (item->text(TypeColumn).isEmpty())
            item->setText(
                TypeColumn, m_typeNames.value(item->data(TypeColumn, TypeIdRole).toString()));
    }
}

void QVcaLiveView::onMessage(IfMsgBase *message, int)
{
    // The interface id is checked before the message is cast and its data read.
    if (!message || message->isCommand() || message->interfaceId() != IfVcaEventNotify::kId)
        return;
    if (const QVcaEventNotifyData *data = qMsgData<QVcaEventNotify>(static_cast<IfMsg *>(message)))
        handleEvent(data->event);
}

// A positive time1 makes a new row, even if time2 is set too. For example, time1 = 5000 with time2
// = 0 adds an open row, and a later time1 = 0 with time2 = 9000 closes it. An event with neither
// time is dropped.
void QVcaLiveView::handleEvent(const QVcaEvent &event)
{
    if (event.time1 > 0)
        addRow(event);
    else if (event.time2 > 0)
        finishRow(event);
}

// Sources count from zero, so an unnamed source 0 is shown as "Camera 1".
QString QVcaLiveView::cameraName(int source) const
{
    const QString name = m_device ? m_device->channelName(kLiveVideo, source) : QString();
    if (name.isEmpty() || name == QLatin1String("(no name)"))
        return QStringLiteral("Camera %1").arg(source + 1);
    return name;
}

void QVcaLiveView::addRow(const QVcaEvent &event)
{
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
    if (m_treeWidget->topLevelItemCount() >= kMaxRows)
        delete m_treeWidget->takeTopLevelItem(0);
    auto *item = new QTreeWidgetItem;
    item->setText(TypeColumn, m_typeNames.value(event.type));
    // The raw values go into item data because finishRow compares them there; the source cell's
    // text, for one, is a label and not the number.
    item->setData(TypeColumn, Qt::UserRole, event.id);
    item->setData(TypeColumn, TypeIdRole, event.type);
    item->setText(RuleColumn, event.ruleName);
    item->setData(RuleColumn, Qt::UserRole, event.ruleName);
    item->setText(ZoneColumn, event.zoneName);
    item->setData(ZoneColumn, Qt::UserRole, event.zoneName);
    item->setText(ClassColumn, event.className);
    item->setData(ClassColumn, Qt::UserRole, event.className);
    item->setText(SourceColumn, cameraName(event.source));
    item->setData(SourceColumn, Qt::UserRole, event.source);
    if (event.time1 != 0)
        item->setText(StartColumn, shortDateTime(event.localTime1));
    if (event.time2 > 0)
        item->setText(EndColumn, shortDateTime(event.localTime2));
    // Read before the row is added, since a new row can raise the maximum. The list follows new
    // events only if it was at the bottom and no mouse button is held.
    QScrollBar *bar = m_treeWidget->verticalScrollBar();
    const bool follow
        = QApplication::mouseButtons() == Qt::NoButton && bar->value() == bar->maximum();
    m_treeWidget->addTopLevelItem(item);
    // One scroll after a burst of rows: laying the rows out for each of them
    // would cost far more than adding them.
    if (follow && !m_scrollPending) {
        m_scrollPending = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollPending = false;
            m_treeWidget->scrollToBottom();
        });
    }
}

void QVcaLiveView::finishRow(const QVcaEvent &event)
{
    // Searching upwards gives the end to the newest open match: if rows 3 and 7 both fit, row 7 is
    // closed and row 3 stays open. Rows that already have an end are skipped.
    for (int row = m_treeWidget->topLevelItemCount() - 1; row >= 0; --row) {
        QTreeWidgetItem *item = m_treeWidget->topLevelItem(row);
        if (!item->text(EndColumn).isEmpty())
            continue;
        if (item->data(TypeColumn, Qt::UserRole).toLongLong() == event.id
            && item->data(RuleColumn, Qt::UserRole).toString() == event.ruleName
            && item->data(ZoneColumn, Qt::UserRole).toString() == event.zoneName
            && item->data(ClassColumn, Qt::UserRole).toString() == event.className
            && item->data(SourceColumn, Qt::UserRole).toInt() == event.source) {
            item->setText(EndColumn, shortDateTime(event.localTime2));
            return;
        }
    }
    // Its start went before this view listened or out of its rows.
    addRow(event);
}

// A row out of range gives a null item and, like a missing device, does nothing. The channel is
// found by the stored source number, not by the displayed name.
void QVcaLiveView::showCameraForEvent(int row)
{
    QTreeWidgetItem *item = m_device ? m_treeWidget->topLevelItem(row) : nullptr;
    if (item)
        showChannelInWindow(m_services, m_context,
            m_device->channelPath(kLiveVideo, item->data(SourceColumn, Qt::UserRole).toInt(), -1));
}
