/*
 * Builds a framed panel for one access event and, on demand, a small table of the same person's
 * door events. The constructor lays out the widgets, fixes the event time and fills in the person;
 * the toggle button then sends a door event query and turns each returned event into a row. Rows
 * carry their raw time, door number and state as item data, and the double click handler works
 * from that data instead of the displayed text. The stored person supplies the query's keys, so
 * setPerson() also decides whose events are fetched.
 */
#include "client/plugins/doorcontrol/accesscontrolitemview.h"

#include "client/plugins/doorcontrol/dooreventrows.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/contextdata.h"
#include "client/shell/kivinterface.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The object name lets the label be found with findChild().
QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *created = new QLabel(text, parent);
    created->setObjectName(QLatin1String(name));
    return created;
}

} // namespace

QAccessControlItemView::QAccessControlItemView(const QConsoleServices &services,
    IfDeviceInfo *device, IfObjectProxy *events, qint64 timeMs, const QPersonInfo &person,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_events(events)
    , m_device(device)
    , m_context(context)
{
    // The widgets must exist before the connections below and before setPerson() writes to them.
    buildForm();
    // Starts folded, in step with the unchecked button.
    m_tree->hide();
    connect(m_button, &QToolButton::clicked, this, &QAccessControlItemView::showLastEvents);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        &QAccessControlItemView::onItemDoubleClicked);
    // Must come before setPerson(), which formats this time into the label.
    m_eventTime = QDateTime::fromMSecsSinceEpoch(timeMs);
    setPerson(person);
}

QAccessControlItemView::~QAccessControlItemView() = default;

void QAccessControlItemView::buildForm()
{
    setObjectName(QStringLiteral("QAccessControlItemView"));
    resize(437, 304);
    // With Maximum the size hint is the upper limit for the height, so a panel does not stretch to
    // fill spare room in a column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setMaximumHeight(400);
    setWindowTitle(tr("Person"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(10, 5, 10, 5);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    outer->addWidget(frame);
    auto *inner = new QVBoxLayout(frame);
    inner->setObjectName(QStringLiteral("verticalLayout_3"));
    inner->setSpacing(5);
    inner->setContentsMargins(4, 4, 4, 4);
    m_state = label("stateLabel", tr("state"), frame);
    QFont bold = m_state->font();
    bold.setWeight(75);
    m_state->setFont(bold);
    inner->addWidget(m_state);
    m_time = label("timeLabel", tr("Time"), frame);
    inner->addWidget(m_time);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(5);
    m_image = label("imageLabel", QString(), frame);
    row->addWidget(m_image);
    auto *texts = new QVBoxLayout;
    texts->setObjectName(QStringLiteral("verticalLayout_2"));
    texts->setSpacing(3);
    m_id = label("idLabel", tr("ID:"), frame);
    m_name = label("nameLabel", tr("Name"), frame);
    texts->addWidget(m_id);
    texts->addWidget(m_name);
    m_button = new QToolButton(frame);
    m_button->setObjectName(QStringLiteral("toolButton"));
    m_button->setText(tr("Last events"));
    m_button->setIcon(QIcon(QStringLiteral(":/icons/find.png")));
    // Being checkable makes clicked() carry the new state, which showLastEvents() takes as unfold
    // or fold.
    m_button->setCheckable(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    texts->addWidget(m_button);
    texts->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(texts, 1);
    inner->addLayout(row);
    m_tree = new QTreeWidget(frame);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    QFont small = m_tree->font();
    small.setPointSize(8);
    m_tree->setFont(small);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setRootIsDecorated(false);
    // The labels also set the number of columns to three, even though the header itself is hidden.
    m_tree->setHeaderLabels({tr("Time"), tr("Door"), tr("State")});
    m_tree->header()->hide();
    inner->addWidget(m_tree);
    inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void QAccessControlItemView::setPerson(const QPersonInfo &person)
{
    // Kept because showLastEvents() queries by this person's dbId and cardId.
    m_person = person;
    m_state->setText(person.exData);
    m_time->setText(m_eventTime.toString(Qt::SystemLocaleShortDate));
    // Both names go into one arg() call, so a "%2" inside a first name is not replaced by the last
    // name.
    m_name->setText(QStringLiteral("%1 %2").arg(person.firstName, person.lastName));
    m_id->setText(tr("ID: %1").arg(person.cardId));
    QPixmap photo;
    if (!person.image.isEmpty())
        photo.loadFromData(person.image, "PNG");
    // Reached with a null pixmap both when there is no image data and when the data does not
    // decode as PNG. The label is hidden, so it takes no room in the row.
    if (photo.isNull()) {
        m_image->clear();
        m_image->hide();
        return;
    }
    // Fits the photo into a square of 100 pixels and keeps its shape: 400 x 200 becomes 100 x 50.
    m_image->setPixmap(
        photo.scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_image->show();
}

// Queries again on each unfolding, so the window of time moves with the clock. Folding, or a
// missing events object, sends nothing and only changes the tree's visibility.
void QAccessControlItemView::showLastEvents(bool checked)
{
    if (checked && m_events) {
        QIfHolder<IfDoorEventQuery> command = qCreateCommand<IfDoorEventQuery>(m_services.app());
        if (command) {
            QDoorEventQueryReq *request = qCmdRequest<QDoorEventQuery>(command.get());
            request->time2 = QDateTime::currentMSecsSinceEpoch();
            // The range ends now and starts 15 * 60 * 1000 = 900000 ms earlier. It is counted from
            // the click, not from the time of the panel's own event.
            request->time1 = request->time2 - kLastEventsMs;
            request->limit = kLastEventsLimit;
            request->desc = true;
            request->userId = m_person.dbId;
            // For a person without a record the live view fills in the event's card number, so the
            // query still has a key when dbId is 0.
            request->cardNo = m_person.cardId;
            // The same value as QAccessControlLiveView::kAccessType.
            request->type = 2;
            QIfHolder<IfObjectProxy> target = m_events;
            // The request is handed over first; runCommand() then reports whether the command
            // succeeded.
            target->request(command.get());
            if (QCmdDialog::runCommand(
                    command.get(), this, &m_services.appLog(), QStringLiteral("DEFAULT_MESSAGE"))) {
                // Old rows are dropped only after a successful answer, so a failed query leaves
                // the earlier ones in place.
                m_tree->clear();
                for (const QDoorEvent &event : qCmdResponse<QDoorEventQuery>(command.get())->events)
                    addEventRow(event);
                for (int column = 0; column < m_tree->columnCount(); ++column)
                    m_tree->resizeColumnToContents(column);
            }
        }
    }
    m_tree->setVisible(checked);
}

// Column 0 keeps the event time and the device time, column 1 the door number and column 2 the
// state. onItemDoubleClicked() reads the first and third of these four, so the roles must stay in
// step.
void QAccessControlItemView::addEventRow(const QDoorEvent &event)
{
    auto *item = new QTreeWidgetItem(m_tree);
    item->setText(
        0, QDateTime::fromMSecsSinceEpoch(event.time).toString(Qt::SystemLocaleShortDate));
    item->setData(0, Qt::UserRole, event.time);
    item->setData(0, Qt::UserRole + 1, event.deivceTime);
    // Without a device or with a negative door number the cell stays blank, but the number is
    // stored all the same.
    if (event.doorNumber >= 0 && m_device)
        item->setText(1, m_device->channelName(QStringLiteral("door"), event.doorNumber));
    item->setData(1, Qt::UserRole, event.doorNumber);
    item->setText(2, event.stateString);
    item->setToolTip(2, event.data);
    item->setData(2, Qt::UserRole, event.state);
}

void QAccessControlItemView::onItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    // A row without door data has no cameras to show: it only seeks.
    const QVariant number = item->data(1, Qt::UserRole);
    const int door = number.isValid() ? number.toInt() : -1;
    if (door >= 0 && m_device) {
        IfObjectManager *objects = m_services.app().objectManager();
        QIfHolder<IfDoor> object = objects
            ? objects->object<IfDoor>(m_device->channelPath(QStringLiteral("door"), door, -1))
            : QIfHolder<IfDoor>();
        // When the door object cannot be found the handler ends here, without seeking either.
        if (!object)
            return;
        showLayoutInArchive(object->layout());
    }
    // Runs after the layout has been switched, and also for rows without a door. The seek takes
    // the raw milliseconds, since the displayed short date has lost the finer part of the time.
    if (ArchivePlayerInterface *player = QContextData(m_context).archivePlayer(m_services.shell()))
        player->seek(item->data(0, Qt::UserRole).toLongLong());
}

void QAccessControlItemView::showLayoutInArchive(const QString &layout)
{
    QDoorEventRows::showLayoutInArchive(m_services, m_context, layout);
}
