/*
 * Turns action names into Qt actions that call the shell's PTZ manager. A constructor looks its
 * name up in a small static table, keeps the matching direction, sign or speed, and sets text and
 * icon; a later toggle or trigger sends the command. The manager is fetched anew for each command,
 * and without one the action does nothing. Button presses come through performAction and are
 * scaled by the cached speed, which follows the manager's speedChanged signal. Preset actions
 * carry a number instead and follow the current video channel for their texts.
 */
#include "client/live/ptzactions.h"

#include "client/live/ptzmanager.h"
#include "client/shell/actionmanager.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace {

// The catalogue's icon name is passed in as it comes, so an empty one gives a null icon here
// instead of a lookup.
QIcon shellIcon(const QConsoleServices &services, const QString &name)
{
    return !name.isEmpty() ? services.icons().icon(name) : QIcon();
}

// A direction as a vector, with x positive to the right and y positive upwards. Diagonals use
// 0.707, about one over the square root of two, so they are as fast overall as straight moves: at
// speed 400 each axis gets 282.
struct Direction
{
    const char *name;
    const char *text;
    double x;
    double y;
};

// The translation context must stay the class name, because the constructor passes these texts to
// tr(), which searches under QPtzMoveAction.
const Direction kDirections[] = {
    {"left", QT_TRANSLATE_NOOP("QPtzMoveAction", "Left"), -1.0, 0},
    {"right", QT_TRANSLATE_NOOP("QPtzMoveAction", "Right"), 1.0, 0},
    {"up", QT_TRANSLATE_NOOP("QPtzMoveAction", "Up"), 0, 1.0},
    {"down", QT_TRANSLATE_NOOP("QPtzMoveAction", "Down"), 0, -1.0},
    {"up_left", QT_TRANSLATE_NOOP("QPtzMoveAction", "Up Left"), -0.707, 0.707},
    {"up_right", QT_TRANSLATE_NOOP("QPtzMoveAction", "Up Right"), 0.707, 0.707},
    {"down_left", QT_TRANSLATE_NOOP("QPtzMoveAction", "Down Left"), -0.707, -0.707},
    {"down_right", QT_TRANSLATE_NOOP("QPtzMoveAction", "Down Right"), 0.707, -0.707},
};

struct Signed
{
    const char *name;
    const char *text;
    int sign;
};

// The contexts in these three tables must match what motionContext returns, or the translations
// are not found.
const Signed kZoom[] = {{"zoom_in", QT_TRANSLATE_NOOP("QPtzZoomAction", "Zoom in"), 1},
    {"zoom_out", QT_TRANSLATE_NOOP("QPtzZoomAction", "Zoom out"), -1}};
const Signed kIris[] = {{"iris_open", QT_TRANSLATE_NOOP("QPtzIrisAction", "Open iris"), 1},
    {"iris_close", QT_TRANSLATE_NOOP("QPtzIrisAction", "Close iris"), -1}};
const Signed kFocus[] = {{"focus_near", QT_TRANSLATE_NOOP("QPtzFocusAction", "Focus near"), 1},
    {"focus_far", QT_TRANSLATE_NOOP("QPtzFocusAction", "Focus far"), -1}};

// The lookup runs in the shared base class, whose own tr() would search under QPtzSignedAction, so
// the context is named explicitly.
const char *motionContext(QPtzSignedAction::Motion motion)
{
    switch (motion) {
    case QPtzSignedAction::Motion::Zoom:
        return "QPtzZoomAction";
    case QPtzSignedAction::Motion::Iris:
        return "QPtzIrisAction";
    default:
        return "QPtzFocusAction";
    }
}

} // namespace

namespace QPtzText {

QString plainToolTip(const QString &text)
{
    // "<qt>" makes the tool tip rich text, so the escaped text shows as it is.
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

// Qt reads a single ampersand in an action text as a mnemonic marker and a double one as a
// literal: "A & B" becomes "A && B" and is shown as "A & B".
QString plainActionText(const QString &text)
{
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace QPtzText

QPtzAction::QPtzAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_name(name)
{
    // Checked means moving and unchecked means stopped, so one toggled signal carries both the
    // start and the stop.
    setCheckable(true);
    // Without a manager the cached speed keeps its default of 400.
    if (QPtzManager *ptz = services.shell().ptz()) {
        m_speed = ptz->speed();
        connect(ptz, &QPtzManager::speedChanged, this, &QPtzAction::onSpeedChanged);
    }
    // Connecting the virtual slot in the base is enough: the call is dispatched at run time and
    // reaches the derived override.
    connect(this, &QAction::toggled, this, &QPtzAction::performAction);
}

PTZManagerInterface *QPtzAction::manager() const
{
    return m_services.shell().ptzManager();
}

// A known name is its own icon key; for another name both text and icon key come from the
// catalogue. The flag kept here decides whether performAction sends anything.
void QPtzAction::describe(bool known, const QString &text)
{
    m_known = known;
    if (known) {
        setText(text);
        setIcon(shellIcon(m_services, m_name));
        return;
    }
    ActionManagerInterface &actions = m_services.actionManager();
    setText(actions.text(m_name));
    setIcon(shellIcon(m_services, actions.icon(m_name)));
}

void QPtzAction::performAction(bool) { }

// Only the cache changes. A motion already started keeps its old speed until the action is toggled
// again.
void QPtzAction::onSpeedChanged(int speed)
{
    m_speed = speed;
}

QPtzMoveAction::QPtzMoveAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QPtzAction(services, name, context, parent)
{
    for (const Direction &direction : kDirections) {
        if (name == QLatin1String(direction.name)) {
            m_x = direction.x;
            m_y = direction.y;
            describe(true, tr(direction.text));
            return;
        }
    }
    describe(false, QString());
}

void QPtzMoveAction::performAction(bool checked)
{
    PTZManagerInterface *ptz = manager();
    if (!ptz || !isKnown())
        return;
    const int s = cachedSpeed();
    // A straight direction sets only its own axis, so with left and up both checked, releasing up
    // stops the tilt while the pan goes on. A diagonal sets and stops both: up_left at speed 400
    // sends move(-282, 282), then move(0, 0).
    if (m_x == 0)
        ptz->moveTilt(checked ? int(s * m_y) : 0);
    else if (m_y == 0)
        ptz->movePan(checked ? int(s * m_x) : 0);
    else if (checked)
        ptz->move(int(s * m_x), int(s * m_y));
    else
        ptz->move(0, 0);
}

// There is no isKnown test, since an action without a direction of its own must still serve a
// joystick.
void QPtzMoveAction::setPosition(int x, int y)
{
    if (PTZManagerInterface *ptz = manager())
        ptz->move(x, y);
}

QPtzSignedAction::QPtzSignedAction(Motion motion, const QConsoleServices &services,
    const QString &name, const QHash<QString, QVariant> &context, QObject *parent)
    : QPtzAction(services, name, context, parent)
    , m_motion(motion)
{
    // Each of the three tables must hold exactly two entries, as the loop below counts to two.
    const Signed *table = motion == Motion::Zoom ? kZoom : motion == Motion::Iris ? kIris : kFocus;
    for (int i = 0; i < 2; ++i) {
        if (name == QLatin1String(table[i].name)) {
            m_sign = table[i].sign;
            describe(true, QCoreApplication::translate(motionContext(motion), table[i].text));
            return;
        }
    }
    describe(false, QString());
}

// The common way out for buttons and joysticks; the motion fixed at construction picks the
// manager's method.
void QPtzSignedAction::send(int value)
{
    PTZManagerInterface *ptz = manager();
    if (!ptz)
        return;
    switch (m_motion) {
    case Motion::Zoom:
        ptz->zoom(value);
        break;
    case Motion::Iris:
        ptz->moveIris(value);
        break;
    case Motion::Focus:
        ptz->changeFocus(value);
        break;
    }
}

void QPtzSignedAction::performAction(bool checked)
{
    // For example, zoom_out at speed 400 sends -400 when checked and 0, the stop, when unchecked.
    if (isKnown())
        send(checked ? m_sign * cachedSpeed() : 0);
}

void QPtzSignedAction::setPosition(int value)
{
    send(value);
}

QPtzZoomAction::QPtzZoomAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QPtzSignedAction(Motion::Zoom, services, name, context, parent)
{ }

QPtzIrisAction::QPtzIrisAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QPtzSignedAction(Motion::Iris, services, name, context, parent)
{ }

QPtzFocusAction::QPtzFocusAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QPtzSignedAction(Motion::Focus, services, name, context, parent)
{ }

// The number is whatever follows the last dot, and 0 if that is not a number: "recall.12" gives
// preset 12 with recall set, "save.3" gives preset 3 without it.
QPtzPresetAction::QPtzPresetAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_name(name)
    , m_preset(name.section(QLatin1Char('.'), -1).toInt())
    , m_recall(name.contains(QLatin1String("recall")))
{
    QPixmap pixmap = shellIcon(services, QStringLiteral("preset_") + name)
                         .pixmap(32, 32, QIcon::Normal, QIcon::Off);
    // A null pixmap cannot be painted on, so a transparent one takes its place and the number
    // still appears.
    if (pixmap.isNull()) {
        pixmap = QPixmap(32, 32);
        pixmap.fill(Qt::transparent);
    }
    {
        // The number in the symbol's dark ink on a light plate, large
        // enough to be read when the button shows the icon at half its size
        // (grey digits straight on the dark symbol could not be read): a
        // recall button is a key with its number, a save button keeps the
        // upper half of its symbol above the number.
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The painter works in logical units: a 64-pixel pixmap with a device ratio of 2 is 32
        // units wide.
        const QRect whole(QPoint(0, 0), pixmap.size() / pixmap.devicePixelRatio());
        const QString number = QString::number(m_preset);
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(m_recall ? 22 : 16);
        painter.setFont(font);
        const int textWidth = painter.fontMetrics().horizontalAdvance(number);
        if (textWidth > whole.width() - 6) {
            // Shrinks the font in proportion, but not below 8 pixels. With 26 units free, a
            // 22-pixel text 40 units wide drops to 22 * 26 / 40 = 14; multiplying first keeps the
            // integer division exact enough.
            font.setPixelSize(std::max(8, font.pixelSize() * (whole.width() - 6) / textWidth));
            painter.setFont(font);
        }
        // On a 32 by 32 icon the recall plate is 28 by 28, while the save plate starts at row 15
        // and is 16 high.
        QRect plate = m_recall
            ? whole.adjusted(2, 2, -2, -2)
            : QRect(whole.left() + 2, whole.center().y(), whole.width() - 4, whole.height() / 2);
        painter.setPen(QPen(QColor(0, 0, 0), 1.5));
        painter.setBrush(QColor(255, 255, 255, 245));
        // The inset is half the pen's width of 1.5, which keeps the outline inside the plate.
        painter.drawRoundedRect(QRectF(plate).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        painter.drawText(plate, Qt::AlignCenter, number);
    }
    // The painter's block has ended by now, so the pixmap is no longer being painted on when the
    // icon takes it.
    setIcon(QIcon(pixmap));
    connect(this, &QAction::triggered, this, &QPtzPresetAction::performAction);
    connect(&services.current(), &QCurrentItem::videoChannelChanged, this,
        &QPtzPresetAction::setPresetToolTip);
    // The signal reports later changes only, so the first text is set here.
    setPresetToolTip();
}

void QPtzPresetAction::performAction()
{
    PTZManagerInterface *ptz = m_services.shell().ptzManager();
    if (!ptz)
        return;
    if (m_recall)
        ptz->recallPreset(m_preset);
    else
        ptz->savePreset(m_preset);
}

// Looks the current channel up by its path. With no channel, or no name for the preset, the number
// is used, as in "Recall preset 3".
void QPtzPresetAction::setPresetToolTip()
{
    QString presetName;
    IfObjectManager *objects = m_services.app().objectManager();
    const QString path = m_services.current().videoChannel();
    if (objects && !path.isEmpty()) {
        if (QIfHolder<IfVideoChannel> channel = objects->object<IfVideoChannel>(path))
            presetName = channel->presetName(m_preset);
    }
    QString text;
    if (!presetName.isEmpty())
        text = (m_recall ? tr("Recall ") : tr("Save ")) + presetName;
    else
        text = (m_recall ? tr("Recall preset %1") : tr("Save preset %1")).arg(m_preset);
    // A preset's name may contain "&" or "<". Action texts and tool tips treat different
    // characters specially, so each gets its own escaping.
    setText(QPtzText::plainActionText(text));
    setToolTip(QPtzText::plainToolTip(text));
}

QPtzSpeedAction::QPtzSpeedAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
{
    struct Speed
    {
        const char *name;
        const char *text;
        int value;
    };
    static const Speed speeds[] = {{"slow", QT_TR_NOOP("Slow"), 150},
        {"normal", QT_TR_NOOP("Normal"), 400}, {"fast", QT_TR_NOOP("Fast"), 750}};
    for (const Speed &speed : speeds) {
        if (name == QLatin1String(speed.name)) {
            m_value = speed.value;
            setText(tr(speed.text));
            setIcon(shellIcon(services, QStringLiteral("speed_") + name));
        }
    }
    connect(this, &QAction::triggered, this, &QPtzSpeedAction::setSpeed);
}

void QPtzSpeedAction::setSpeed()
{
    PTZManagerInterface *ptz = m_services.shell().ptzManager();
    // Without the test for 0, a name outside the table would set the speed to 0 and the motion
    // buttons would send nothing but stops.
    if (ptz && m_value != 0)
        ptz->setSpeed(m_value);
}

QPtzControlViewAction::QPtzControlViewAction(const QConsoleServices &services, const QString &,
    const QHash<QString, QVariant> &, QObject *parent)
    : QAction(parent)
    , m_services(services)
{
    setText(tr("PTZ Control"));
    setIcon(shellIcon(services, QStringLiteral("ptz")));
    connect(this, &QAction::triggered, this, &QPtzControlViewAction::showPtzControlView);
}

void QPtzControlViewAction::showPtzControlView()
{
    QWidget *view = m_services.root().ptzControlView();
    if (!view)
        return;
    // Brings the window back if it is hidden or minimised, before asking for it to be activated.
    view->showNormal();
    view->activateWindow();
}
