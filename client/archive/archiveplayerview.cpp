/*
 * Turns clicks on a row of controls into calls on one archive player, and shows that player's
 * state and speed on the same controls. The constructor builds the form first, then looks up the
 * player, connects the signals and copies the player's present state to the buttons and the speed
 * list. From then on a click goes to the player, and its stateChanged signal brings the buttons
 * and the list up to date. Each use of the player goes through player(), which gives null once the
 * player object is gone, so the controls then do nothing. Ranges picked by day, by calendar or by
 * widening all end in setMapRange.
 */
#include "client/archive/archiveplayerview.h"

#include "client/archive/archivecalendar.h"
#include "client/archive/archmapwidgets.h"
#include "client/archive/exportavidialog.h"
#include "client/shell/archiveinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/timefunctions.h"
#include "media/ifarchive.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The player's status line. Its width does not follow its text: the status
// changes with every seek and state, and the buttons beside it must stay
// under the user's pointer. A longer text is cut short with "…", its whole
// text the tool tip.
class QArchiveStatusLabel : public QLabel
{
public:
    QArchiveStatusLabel(int width, QWidget *parent)
        : QLabel(parent)
        , m_width(width)
    { }

    // Keeps the whole text in m_status, because the label's own text may be the shortened one and
    // a later, wider label must be able to show more of it.
    void setStatus(const QString &text)
    {
        m_status = text;
        setToolTip(text);
        elide();
    }

    // Only the height comes from QLabel. With the width fixed in both hints, a new text cannot
    // make the layout move the neighbouring buttons.
    QSize sizeHint() const override { return {m_width, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {m_width, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The cut depends on the width, so it is made anew from the whole text after each resize.
        elide();
    }

private:
    void elide()
    {
        // Before the layout has given the label its width, the contents may be narrower than the
        // room reserved; the text is then cut for the reserved width instead.
        const int room = std::max(contentsRect().width(), m_width);
        setText(fontMetrics().elidedText(m_status, Qt::ElideRight, room));
    }

    const int m_width;
    QString m_status;
};

constexpr qint64 kDayMs = 86400000;

// The buttons that show the player's state, with the icon name of each; the
// state's index in the table is its ArchivePlayerInterface::State.
struct StateButton
{
    // updateButtons compares this field with the player's state, so the order of the rows does not
    // affect which button lights up.
    int state;
    const char *button;
    const char *icon;
};

constexpr StateButton kStateButtons[] = {
    {ArchivePlayerInterface::PlayForward, "playForwButton", "play_forw"},
    {ArchivePlayerInterface::PlayBack, "playBackButton", "play_back"},
    {ArchivePlayerInterface::StepForward, "stepForwButton", "step_forward"},
    {ArchivePlayerInterface::StepBack, "stepBackButton", "step_back"},
    {ArchivePlayerInterface::FastForward, "playFastForwButton", "play_fast_forw"},
    {ArchivePlayerInterface::FastBack, "playFastBackButton", "play_fast_back"},
    {ArchivePlayerInterface::Stopped, "stopButton", "stop"},
};

// The layout has no parent yet. The caller has to add it to another layout, which then takes
// ownership of it.
QHBoxLayout *row(const char *name, int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// The player's speed units for the items of the list, in the same order. 16 stands at
// kRealTimeIndex, so 32 goes with "2x" and 128 with "8x". The slower labels are rounded: 2 is 2/16
// = 0.125 of real time and is shown as "0.1x". Items and values must be changed together.
const int QKivArchivePlayerView::kSpeeds[7] = {2, 4, 8, 16, 32, 64, 128};

QKivArchivePlayerView::QKivArchivePlayerView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Has to come first: the code below uses the map, the speed list and the buttons made here.
    buildForm();

    ArchiveInterface *archive = services.shell().archive();
    m_archiveNumber = this->context().archiveNumber();
    // With four players the numbers 0 to 3 stand, while -1 or 4 become 0. Without an archive the
    // number is 0 too, and no player is bound.
    if (m_archiveNumber < 0 || !archive || m_archiveNumber >= archive->playerCount())
        m_archiveNumber = 0;
    if (archive) {
        // The object and the interface are two views of the same player number. The guarded object
        // pointer turns null when the player is destroyed; the plain interface pointer does not,
        // which is why player() tests the former.
        m_playerObject = archive->playerObject(m_archiveNumber);
        m_player = archive->player(m_archiveNumber);
    }

    IfApp &app = services.app();
    m_map->initialize(services, app.deviceManager(), app.objectManager(), archive, m_archiveNumber);

    QFont emphasised = m_speeds->font();
    emphasised.setPointSize(emphasised.pointSize() + 3);
    m_speeds->setItemData(kRealTimeIndex, emphasised, Qt::FontRole);
    m_speeds->setItemData(kRealTimeIndex, QColor(16, 16, 16), Qt::BackgroundRole);
    m_speeds->setItemData(kRealTimeIndex, QColor(224, 224, 224), Qt::ForegroundRole);

    connect(m_map, &QArchMapFullWidget::showMessage, this, &QKivArchivePlayerView::showMessage);
    if (m_playerObject) {
        // Connected by name, since the player is known here only as a QObject. A misspelt or
        // renamed signal or slot is not caught by the compiler; the connection just fails at run
        // time with a warning.
        connect(m_playerObject, SIGNAL(stateChanged()), this, SLOT(playerStateChanged()));
        connect(m_playerObject, SIGNAL(syncingChanged()), this, SLOT(onSyncingChanged()));
    }
    // The names must match the object names that buildForm gives the buttons, as button() finds
    // them by name.
    const QList<QPair<const char *, void (QKivArchivePlayerView::*)()>> clicks {
        {"playFastBackButton", &QKivArchivePlayerView::playFastBack},
        {"playFastForwButton", &QKivArchivePlayerView::playFastForw},
        {"playBackButton", &QKivArchivePlayerView::playBack},
        {"playForwButton", &QKivArchivePlayerView::playForw},
        {"stepForwButton", &QKivArchivePlayerView::stepForw},
        {"stepBackButton", &QKivArchivePlayerView::stepBack},
        {"stopButton", &QKivArchivePlayerView::stop},
        {"calendarButton", &QKivArchivePlayerView::showCalendar},
        {"extendMapRangeButton", &QKivArchivePlayerView::extendMapRangeButton},
        {"showAllDayButton", &QKivArchivePlayerView::showAllDay},
        {"exportAviButton", &QKivArchivePlayerView::exportAvi},
    };
    for (const auto &[name, slot] : clicks)
        connect(button(QLatin1String(name)), &QToolButton::clicked, this, slot);
    // Connected only after buildForm has filled the list and set index 0. Connected earlier,
    // opening a view could send the slowest speed to a player that is already running.
    connect(m_speeds, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QKivArchivePlayerView::setPlaybackSpeed);

    // A player may already be playing when the view opens, and stateChanged tells only of later
    // changes, so its state is read once here.
    updateButtons();
    updatePlaybackSpeed();
}

QKivArchivePlayerView::~QKivArchivePlayerView() = default;

// Makes a button under the controls widget, which must exist by then. The object name is the key
// by which clicks are connected and state icons are set later.
QToolButton *QKivArchivePlayerView::addButton(QBoxLayout *layout, const char *name,
    const char *icon, const QString &text, const QString &toolTip, bool large)
{
    auto *button = new QToolButton(m_controlsWidget);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon))));
    button->setText(text);
    button->setToolTip(toolTip);
    if (large)
        button->setIconSize(QSize(32, 32));
    layout->addWidget(button);
    return button;
}

void QKivArchivePlayerView::buildForm()
{
    setObjectName(QStringLiteral("QKivArchivePlayerView"));
    resize(873, 416);
    setWindowTitle(tr("Archive Player"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_map = new QArchMapFullWidget(this);
    m_map->setObjectName(QStringLiteral("mapWidget"));
    m_map->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    outer->addWidget(m_map, 1);

    m_controlsWidget = new QWidget(this);
    m_controlsWidget->setObjectName(QStringLiteral("archiveControlsWidget"));
    m_controlsWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    outer->addWidget(m_controlsWidget);

    auto *controls = new QHBoxLayout(m_controlsWidget);
    // Kept so that resizeEvent can turn the direction. Only this outer layout turns; the rows
    // nested in it stay horizontal.
    m_controls = controls;
    controls->setObjectName(QStringLiteral("horizontalLayout_3"));
    controls->setSpacing(5);
    controls->setContentsMargins(5, 3, 5, 3);

    // Room for the longest usual text, the wait (a time is shorter).
    int statusWidth = 0;
    {
        // The probe is a child of the controls widget so that it is measured with the font and
        // style the real label will get. It is destroyed at the end of the block, before any
        // layout holds it.
        QLabel probe(tr("Waiting for data ..."), m_controlsWidget);
        statusWidth = probe.sizeHint().width();
    }
    m_message = new QArchiveStatusLabel(statusWidth, m_controlsWidget);
    m_message->setObjectName(QStringLiteral("archiveMessageLabel"));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The status comes from the time bar, which shows recorder texts.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    controls->addWidget(m_message, 1);

    QHBoxLayout *steps = row("horizontalLayout_2", 3);
    steps->setContentsMargins(3, 0, 3, 0);
    addButton(steps, "stepBackButton", "step_back", tr("Step back"), tr("Step Back"), false);
    addButton(
        steps, "stepForwButton", "step_forward", tr("Step Forward"), tr("Step Forward"), false);
    controls->addLayout(steps);

    QHBoxLayout *plays = row("horizontalLayout", 3);
    addButton(
        plays, "playFastBackButton", "play_fast_back", tr("Play Fast Back"), tr("Rewind"), true);
    addButton(plays, "playBackButton", "play_back", tr("Play Back"), tr("Play Back"), true);
    addButton(plays, "stopButton", "stop", tr("Stop"), tr("Stop"), true);
    addButton(plays, "playForwButton", "play", tr("Play Forward"), tr("Play "), true);
    addButton(plays, "playFastForwButton", "play_fast_forw", tr("Play Fast Forward"),
        tr("Fast Play"), true);
    controls->addLayout(plays);

    controls->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // addItem takes no stretch, so it is set afterwards on the item just added. With 1 here and 1
    // on the status label, the two share the spare width.
    controls->setStretch(controls->count() - 1, 1);

    QHBoxLayout *speed = row("horizontalLayout_6", 0);
    auto *speedLabel = new QLabel(tr("Playback speed : "), m_controlsWidget);
    speedLabel->setObjectName(QStringLiteral("archivePlaybackLabel"));
    speedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    speed->addWidget(speedLabel);
    m_speeds = new QComboBox(m_controlsWidget);
    m_speeds->setObjectName(QStringLiteral("playbackSpeedComboBox"));
    m_speeds->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The list takes no keyboard focus from a click or the Tab key, so keys pressed afterwards do
    // not change the speed.
    m_speeds->setFocusPolicy(Qt::NoFocus);
    m_speeds->setEditable(false);
    m_speeds->setFrame(true);
    m_speeds->addItems({QStringLiteral("0.1x"), QStringLiteral("0.2x"), QStringLiteral("0.5x"),
        QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("4x"), QStringLiteral("8x")});
    m_speeds->setCurrentIndex(0);
    speed->addWidget(m_speeds);
    controls->addLayout(speed);

    QHBoxLayout *tools = row("horizontalLayout_4", 10);
    tools->setContentsMargins(10, 0, 10, 0);
    const QString exportText = tr("Export video sequence to  AVI file");
    addButton(tools, "exportAviButton", "export_avi", exportText, exportText, false);
    addButton(tools, "showAllDayButton", "day", tr("Show all day"), tr("Show all day"), false);
    addButton(tools, "calendarButton", "calendar", QString(), tr("Show calendar"), false);
    auto *separator = new QFrame(m_controlsWidget);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setLineWidth(2);
    tools->addWidget(separator);
    addButton(tools, "extendMapRangeButton", "extend", QString(), tr("Extend map range"), false);
    controls->addLayout(tools);
}

ArchivePlayerInterface *QKivArchivePlayerView::player() const
{
    // The object form tells whether the player still exists.
    return m_playerObject ? m_player : nullptr;
}

// Searches all descendants, not just direct children, since the buttons belong to the controls
// widget.
QToolButton *QKivArchivePlayerView::button(const QString &objectName) const
{
    return findChild<QToolButton *>(objectName);
}

void QKivArchivePlayerView::stepForw()
{
    if (ArchivePlayerInterface *p = player())
        p->stepForw();
}

void QKivArchivePlayerView::stepBack()
{
    if (ArchivePlayerInterface *p = player())
        p->stepBack();
}

void QKivArchivePlayerView::playForw()
{
    if (ArchivePlayerInterface *p = player())
        p->playForw();
}

void QKivArchivePlayerView::playFastForw()
{
    if (ArchivePlayerInterface *p = player())
        p->fastPlayForw();
}

void QKivArchivePlayerView::playFastBack()
{
    if (ArchivePlayerInterface *p = player())
        p->fastPlayBack();
}

void QKivArchivePlayerView::playBack()
{
    if (ArchivePlayerInterface *p = player())
        p->playBack();
}

void QKivArchivePlayerView::stop()
{
    if (ArchivePlayerInterface *p = player())
        p->stop();
}

void QKivArchivePlayerView::playerStateChanged()
{
    updateButtons();
    updatePlaybackSpeed();
}

void QKivArchivePlayerView::updateButtons()
{
    IconManagerInterface *icons = &m_services.icons();
    // First every state button gets its normal icon, which also replaces the one set by addButton;
    // then the button of the present state gets the active one. This way the button of the
    // previous state need not be remembered. Without a player, or in a state the table does not
    // list, none is active.
    for (const StateButton &entry : kStateButtons)
        if (QToolButton *b = button(QLatin1String(entry.button)))
            b->setIcon(icons->icon(QLatin1String(entry.icon), IconNormal));
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    const int state = p->state();
    for (const StateButton &entry : kStateButtons)
        if (entry.state == state)
            if (QToolButton *b = button(QLatin1String(entry.button)))
                b->setIcon(icons->icon(QLatin1String(entry.icon), IconActive));
}

void QKivArchivePlayerView::updatePlaybackSpeed()
{
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    const int speed = p->playbackSpeed();
    // Looks for the exact value: 16 selects index 3, "1x". A speed that is not in the table leaves
    // the list as it was.
    for (int i = 0; i < 7; ++i) {
        if (kSpeeds[i] == speed) {
            // Showing the player's speed sends nothing back to it.
            const QSignalBlocker blocker(m_speeds);
            m_speeds->setCurrentIndex(i);
            return;
        }
    }
}

void QKivArchivePlayerView::onSyncingChanged() { }

void QKivArchivePlayerView::setPlaybackSpeed(int index)
{
    // A combo box reports -1 when it has no current item; the check keeps that, and anything past
    // the seventh speed, from reading outside the table.
    if (index < 0 || index > 6)
        return;
    if (ArchivePlayerInterface *p = player())
        p->setPlaybackSpeed(kSpeeds[index]);
}

void QKivArchivePlayerView::showMessage(const QString &text)
{
    // The member is declared as a plain QLabel because the label's class is known only in this
    // source file. The cast holds as long as buildForm creates that class.
    static_cast<QArchiveStatusLabel *>(m_message)->setStatus(text);
}

void QKivArchivePlayerView::extendMapRangeButton()
{
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    const qint64 begin = p->mapBegin();
    const qint64 end = p->mapEnd();
    // A fifth of the span is added at each end, so the range grows to 1.4 times its length around
    // the same middle: 10000 to 20000 gives c = 2000 and becomes 8000 to 22000. A span under 5 ms
    // gives 0 and nothing is sent.
    const qint64 c = (end - begin) / 5;
    if (c != 0)
        p->setMapRange(begin - c, end + c);
}

void QKivArchivePlayerView::showAllDay()
{
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    // Days begin at local midnight, so the clock is taken to local time before the rounding.
    const qint64 local = msecsUtcToLocal(m_clock());
    // Floor, also before 1970.
    const qint64 day = local - ((local % kDayMs) + kDayMs) % kDayMs;
    // Both midnights are converted on their own, because a day on which the clocks change is not
    // 24 hours long in UTC.
    p->setMapRange(msecsLocalToUtc(day), msecsLocalToUtc(day + kDayMs));
}

void QKivArchivePlayerView::showCalendar()
{
    // Made without a parent: the dialog is owned here alone, so the view's destruction while it is
    // open does not delete it a second time.
    auto dialog = std::make_unique<QArchiveCalendarDialog>();
    ArchivePlayerInterface *p = player();
    if (!p)
        return;
    const qint64 first = p->minTime();
    const qint64 last = p->maxTime();
    dialog->setArchiveRange(first, last);
    // Stopped before the day query is set, since the query moves this archive's reader to other
    // ranges for a while.
    p->stop();
    // Only the days on which a camera of the time bar recorded.
    IfArchive *archive = m_services.app().archive();
    IfArchiveReader *reader = archive ? archive->reader(m_archiveNumber) : nullptr;
    QList<QIfHolder<IfArchiveMap>> maps;
    if (m_map->bar())
        for (const QArchMapBar *band : m_map->bar()->bands())
            if (band->shown && !band->isHeader() && band->map)
                maps.append(band->map);
    // Without a reader, a map or both limits no query is set, and the calendar does not rule out
    // days for lack of a recording.
    if (reader && !maps.isEmpty() && first > 0 && last > 0)
        dialog->setDayQuery([reader, maps](const QDate &from, const QDate &to) {
            return recordedDays(reader, maps, from, to);
        });
    // The dialog runs its own event loop, in which this view can be destroyed. The guard is tested
    // first afterwards, before any member is touched.
    const QPointer<QKivArchivePlayerView> self(this);
    const int result = QPopupRunner::execDialog(dialog.get());
    if (!self || result != QDialog::Accepted)
        return;
    const qint64 begin = dialog->selectionBegin();
    const qint64 end = dialog->selectionEnd();
    // Asked again, as the player too may have gone while the dialog was open.
    p = player();
    // 0 means that no day was selected; accepting the dialog like that leaves the range alone.
    if (p && begin != 0 && end != 0)
        p->setMapRange(begin, end);
}

void QKivArchivePlayerView::exportAvi()
{
    ArchivePlayerInterface *p = player();
    // No camera made current yet (a click on a tile makes one): the first
    // camera of the time bar, the first tile of the recorder's layout.
    if (p && m_services.current().videoChannel().isEmpty() && m_map->bar()) {
        for (const QArchMapBar *band : m_map->bar()->bands()) {
            if (!band->channelPath.isEmpty()) {
                m_services.current().setVideoChannel(band->channelPath);
                break;
            }
        }
    }
    // Tested again, because the time bar may have had no band with a channel path. A view without
    // a player ends here as well.
    if (!p || m_services.current().videoChannel().isEmpty()) {
        QPrompt::warning(this, tr("Warning!"), tr("Current camera is not set!"));
        return;
    }
    p->stop();
    // Created once and then reused. It can keep the player it was given, since the view never
    // binds another; prepare runs before each showing.
    if (!m_exportDialog) {
        m_exportDialog = new QExportAviDialog(m_services, p, this);
        m_exportDialog->setObjectName(QStringLiteral("exportDialog"));
    }
    m_exportDialog->prepare();
    m_exportDialog->show();
}

void QKivArchivePlayerView::resizeEvent(QResizeEvent *event)
{
    QViewWidget::resizeEvent(event);
    const QSize size = event ? event->size() : this->size();
    // Both comparisons are strict, so a square view keeps the orientation it has: 400 by 600 turns
    // vertical, 500 by 500 then changes nothing, and 600 by 400 turns it back. Testing m_vertical
    // as well means that the map and the controls are touched only when the orientation really
    // changes.
    if (!m_vertical && size.height() > size.width()) {
        m_vertical = true;
        m_map->setOrientation(2);
        m_controls->setDirection(QBoxLayout::TopToBottom);
    } else if (m_vertical && size.width() > size.height()) {
        m_vertical = false;
        m_map->setOrientation(1);
        m_controls->setDirection(QBoxLayout::LeftToRight);
    }
}
