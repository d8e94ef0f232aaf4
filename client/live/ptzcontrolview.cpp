/*
 * Shows the PTZ keypad as a floating window and keeps its arrangement, size and position. The load
 * step fills the grid from stored items, or from the default layout if there are none, and then
 * sets the size; save writes both back under the settings' lock. The position goes through the
 * local settings in the constructor and destructor instead. A flag set after the first load
 * separates the resizes made while loading from later ones, which mark the view as modified. The
 * login state decides whether the size can change at all.
 */
#include "client/live/ptzcontrolview.h"

#include "client/shell/adminmanager.h"
#include "client/shell/settingsinterface.h"

#include <QResizeEvent>

namespace {

constexpr int kDefaultColumns = 3;
constexpr int kDefaultRows = 8;

} // namespace

QPtzControlView::QPtzControlView(const QConsoleServices &services, const QString &,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QToolAreaView(
        services, QString(), localSettings, globalSettings, QHash<QString, QVariant>(), parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("PTZ"));
    loadSettings();
    // Must follow loadSettings, so that sizing the window during construction does not count as a
    // change.
    m_loaded = true;
    if (LocalSettingsInterface *local = localSettings)
        move(local->value(QStringLiteral("x"), 0).toInt(),
            local->value(QStringLiteral("y"), 0).toInt());
    connect(&services.admin(), &QAdminManager::loginChanged, this, &QPtzControlView::setResizable);
    // Comes after loading because, with nobody logged in, it freezes the window at the size it has
    // at this moment.
    setResizable(services.admin().isLoggedIn());
}

QPtzControlView::~QPtzControlView()
{
    m_loaded = false;
    if (LocalSettingsInterface *local = localSettings()) {
        local->setValue(QStringLiteral("x"), x());
        local->setValue(QStringLiteral("y"), y());
    }
    // Called while this class is still whole: a virtual call made from here reaches its overrides,
    // which one from the base's destructor would not.
    saveSettings();
}

// Built once, on first use. The rectangles count grid cells, not pixels, on a grid of 3 columns by
// 8 rows.
const QList<QPair<QString, QRect>> &QPtzControlView::defaultLayout()
{
    static const QList<QPair<QString, QRect>> layout = [] {
        QList<QPair<QString, QRect>> cells;
        const auto add = [&cells](const char *id, int column, int row) {
            cells.append({QString::fromLatin1(id), QRect(column, row, 1, 1)});
        };
        add("PtzMove.up_left", 0, 0);
        add("PtzMove.up", 1, 0);
        add("PtzMove.up_right", 2, 0);
        add("PtzMove.left", 0, 1);
        add("PtzMove.right", 2, 1);
        add("PtzMove.down_left", 0, 2);
        add("PtzMove.down", 1, 2);
        add("PtzMove.down_right", 2, 2);
        add("PtzZoom.zoom_in", 0, 3);
        add("PtzZoom.zoom_out", 2, 3);
        // Presets 0 to 8 fill rows 4 to 6 from left to right: preset 5 lands in column 2, row 5.
        // Preset 9 then stands alone in the middle of row 7.
        for (int preset = 0; preset < 9; ++preset)
            cells.append({QStringLiteral("PtzPreset.recall.%1").arg(preset),
                QRect(preset % 3, 4 + preset / 3, 1, 1)});
        add("PtzPreset.recall.9", 1, 7);
        return cells;
    }();
    return layout;
}

void QPtzControlView::load(GlobalSettingsInterface *settings)
{
    // Clearing first keeps a repeated load from adding to the old actions; null settings leave the
    // window empty.
    removeAllActions();
    if (!settings)
        return;
    if (!loadItems(settings)) {
        for (const auto &cell : defaultLayout())
            placeAction(cell.second, cell.first, Qt::ToolButtonIconOnly);
    }
    const int cell = cellPixels();
    // With no stored size the window fits the default keypad: cells of 40 pixels would give 120 by
    // 320.
    const int width = settings->value(QStringLiteral("width"), kDefaultColumns * cell).toInt();
    const int height = settings->value(QStringLiteral("height"), kDefaultRows * cell).toInt();
    settings->validate();
    resize(width, height);
    update();
}

void QPtzControlView::save(GlobalSettingsInterface *settings)
{
    // If the lock is not obtained, nothing is written; otherwise all values are set before the one
    // commit.
    if (!settings || !settings->lock())
        return;
    saveItems(settings);
    settings->setValue(QStringLiteral("width"), width());
    settings->setValue(QStringLiteral("height"), height());
    settings->commit();
}

void QPtzControlView::setResizable(bool resizable)
{
    if (resizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // A fixed size sets minimum and maximum alike, which is why the other branch has to lift
        // both limits.
        setFixedSize(size());
    }
}

void QPtzControlView::resizeEvent(QResizeEvent *event)
{
    QToolAreaView::resizeEvent(event);
    // An invalid old size belongs to the first sizing, not to a change by the user.
    if (m_loaded && event->oldSize().isValid() && event->oldSize() != event->size())
        setModified();
}
