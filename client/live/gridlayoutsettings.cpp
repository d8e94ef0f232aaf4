/*
 * Holds the state of one grid layout in memory: the grid of rectangles and, for each area, its
 * view, stream, context, values, zoom and fisheye position. The constructor sets defaults and
 * load() replaces them from the global settings; save() writes them back while those settings are
 * locked. The setters follow one pattern: under m_lock they drop invalid or unchanged input, store
 * the value and, where it is to be saved, mark the settings modified, then emit the signal after
 * the lock is released. A layout whose id is itself a view is fixed, and of its state only the
 * params are saved.
 */
#include "client/live/gridlayoutsettings.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsmanager.h"

#include <cmath>

namespace {

// The settings hold maps while the areas hold hashes. A map is ordered by key, so equal contents
// are written in the same order.
QVariantMap toMap(const QHash<QString, QVariant> &hash)
{
    QVariantMap map;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// A missing or unsuitable value converts to an empty map and so gives an empty hash, which load()
// relies on for absent keys.
QHash<QString, QVariant> toHash(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    QHash<QString, QVariant> hash;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        hash.insert(it.key(), it.value());
    return hash;
}

// Builds the name of a value stored per area: "view" and 3 give "view_3".
QString key(const char *name, int area)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(area);
}

// A NaN never equals anything, itself included.
bool same(double a, double b)
{
    // A setter given NaN therefore stores and signals it again even if NaN is what it already
    // holds.
    return !std::isnan(a) && !std::isnan(b) && a == b;
}

// Zoom rectangles count 10000 units along each side of the picture, whatever its resolution.
const QRect kWholePicture(0, 0, 10000, 10000);

} // namespace

QGridLayoutSettings::QGridLayoutSettings(
    const QConsoleServices &services, const QString &id, const QString &typeId)
    : m_services(services)
    , m_id(id)
{
    // Dots in the id become underscores in the settings group: "layout.local.x" is kept under
    // "layout_local_x".
    m_group = QString(id).replace(QLatin1Char('.'), QLatin1Char('_'));
    SettingsManagerInterface &settings = services.settings();
    m_globalSettings.reset(settings.globalSettings(m_group));
    if (m_globalSettings)
        m_globalSettings->setObserver(this);
    // A fixed layout shows just the view named by its id. It keeps the grid m_grid starts with,
    // and the setters for the view, context, values and rectangles leave it alone.
    m_fixed = id.startsWith(QStringLiteral("video.")) || id.startsWith(QStringLiteral("emap."))
        || id.isEmpty() || id == QStringLiteral("empty");
    GridLayoutManagerInterface *layouts = services.shell().gridLayoutManager();
    if (!m_fixed && !typeId.isEmpty() && layouts)
        m_grid.assign(layouts->gridData(typeId));

    bool ok = false;
    const int stream
        = services.cmdLine().value(QStringLiteral("layouts.defaultStream"), 0).toInt(&ok);
    // Text that is no number gives 0, and numbers are held within 0 to 2, so 7 becomes 2 and -1
    // becomes 0.
    m_defaultStream = ok ? qBound(0, stream, 2) : 0;
    // One entry per grid cell is what the area numbers rely on, so the grid must be assigned
    // first.
    m_areas.fill(newArea(), m_grid.cellCount());
    if (m_fixed) {
        // Needs a grid with at least one cell. The fixed area starts on stream 0, not on the
        // default stream.
        m_areas[0].stream = 0;
        m_areas[0].view = id;
    }
    if (m_globalSettings)
        load(m_globalSettings.get());
    // A type is given when a layout is to start from that type's grid. Marking it modified makes
    // the grid due for saving even if no setter is called.
    if (!typeId.isEmpty() && m_globalSettings)
        m_globalSettings->setModified();
    // An id containing ".local." gives 0, one containing ".global." gives 1 and the rest give 2.
    // With both in the id, ".local." wins because it is tested first.
    m_scope = id.contains(QStringLiteral(".local.")) ? 0
        : id.contains(QStringLiteral(".global."))    ? 1
                                                     : 2;
}

QGridLayoutSettings::~QGridLayoutSettings()
{
    // Detached first, so that the settings object cannot call back into this one while the members
    // are being destroyed.
    if (m_globalSettings)
        m_globalSettings->setObserver(nullptr);
}

// Created on first use, so a layout that never asks for local settings opens none. It takes no
// lock itself; the area methods below call it with m_lock held.
LocalSettingsInterface *QGridLayoutSettings::localSettings()
{
    if (!m_localSettings)
        m_localSettings.reset(m_services.settings().localSettings(m_group));
    return m_localSettings.get();
}

GridArea QGridLayoutSettings::newArea() const
{
    GridArea area;
    area.stream = m_defaultStream;
    return area;
}

// No server id means no server settings to work with, and both load() and save() then do nothing.
bool QGridLayoutSettings::connected() const
{
    return !m_services.settings().serverId().isEmpty();
}

// Only notes the change; nothing is written here. The setters call it with m_lock held.
void QGridLayoutSettings::markModified()
{
    if (m_globalSettings)
        m_globalSettings->setModified();
}

// Disabling holds back save() only. Setters still change the state and emit their signals.
void QGridLayoutSettings::setEnabled(bool enabled)
{
    QMutexLocker locker(&m_lock);
    m_enabled = enabled;
}

void QGridLayoutSettings::savePending()
{
    if (m_globalSettings && m_globalSettings->isLocked())
        m_globalSettings->saveNow();
}

bool QGridLayoutSettings::enabled()
{
    QMutexLocker locker(&m_lock);
    return m_enabled;
}

int QGridLayoutSettings::areaCount()
{
    QMutexLocker locker(&m_lock);
    return m_grid.cellCount();
}

// Size and rectangles are read under one lock, so they belong to the same grid.
void QGridLayoutSettings::gridData(QSize &size, QList<QRect> &rects)
{
    QMutexLocker locker(&m_lock);
    size = m_grid.size();
    rects = m_grid.rects();
}

void QGridLayoutSettings::gridData(GridDataInterface *grid)
{
    QMutexLocker locker(&m_lock);
    if (grid)
        grid->assign(&m_grid);
}

void QGridLayoutSettings::setView(int area, QString name)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_fixed || !valid(area) || m_areas[area].view == name)
            return;
        m_areas[area].view = name;
        // The context was meant for the former view, so it goes with it. No contextChanged
        // follows; viewChanged has to be taken as covering both. Stream, values and zoom stay with
        // the area.
        m_areas[area].context.clear();
        markModified();
    }
    // Emitted outside the lock, so a directly connected slot does not run with m_lock held.
    emit viewChanged(area, name);
}

QString QGridLayoutSettings::view(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].view : QString();
}

// The zoom is not marked modified, as save() does not write it; it lasts as long as this object.
void QGridLayoutSettings::setZoom(int area, QRect zoom)
{
    const QRect clamped = qClampGridZoom(zoom);
    {
        QMutexLocker locker(&m_lock);
        // zoom() takes m_lock a second time, so the lock has to be recursive. Comparing through it
        // treats an empty stored zoom as the whole picture, so setting the whole picture on an
        // area never zoomed signals nothing.
        if (!valid(area) || this->zoom(area) == clamped)
            return;
        m_areas[area].zoom = clamped;
    }
    emit zoomChanged(area, clamped);
}

QRect QGridLayoutSettings::zoom(int area)
{
    QMutexLocker locker(&m_lock);
    // An empty rectangle is how an area without zoom is stored. Callers get the full range for it,
    // and for an invalid area too.
    if (!valid(area) || m_areas[area].zoom.isEmpty())
        return kWholePicture;
    return m_areas[area].zoom;
}

bool QGridLayoutSettings::isZoom(int area)
{
    return zoom(area) != kWholePicture;
}

void QGridLayoutSettings::setParam(QString name, QVariant value)
{
    {
        QMutexLocker locker(&m_lock);
        // The contains() test tells an absent name from one holding an invalid variant, so storing
        // an invalid variant for the first time still counts as a change.
        if (m_params.contains(name) && m_params.value(name) == value)
            return;
        m_params.insert(name, value);
        markModified();
    }
    emit paramChanged(name);
}

QVariant QGridLayoutSettings::param(QString name)
{
    QMutexLocker locker(&m_lock);
    return m_params.value(name);
}

void QGridLayoutSettings::setValue(int area, QString name, QVariant value)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_fixed || !valid(area)
            || (m_areas[area].values.contains(name) && m_areas[area].values.value(name) == value))
            return;
        m_areas[area].values.insert(name, value);
        markModified();
    }
    emit valueChanged(area, name, value);
}

QVariant QGridLayoutSettings::value(int area, QString name)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].values.value(name) : QVariant();
}

// False means either an invalid area or a stream already set, so a caller cannot tell the two
// apart. Fixed layouts accept a stream too, though save() does not write it for them.
bool QGridLayoutSettings::setStream(int area, int stream)
{
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area) || m_areas[area].stream == stream)
            return false;
        m_areas[area].stream = stream;
        markModified();
    }
    emit streamChanged(area, stream);
    return true;
}

int QGridLayoutSettings::stream(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].stream : 0;
}

void QGridLayoutSettings::setContext(int area, QContextData context)
{
    const QHash<QString, QVariant> values = context.toHash();
    {
        QMutexLocker locker(&m_lock);
        if (m_fixed || !valid(area) || m_areas[area].context == values)
            return;
        m_areas[area].context = values;
        markModified();
    }
    emit contextChanged(area);
}

QContextData QGridLayoutSettings::context(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? QContextData(m_areas[area].context) : QContextData();
}

// An area number outside the grid counts as empty, the same as a cell whose rectangle is empty.
bool QGridLayoutSettings::isAreaEmpty(int area)
{
    QMutexLocker locker(&m_lock);
    return area < 0 || area >= m_grid.rects().size() || m_grid.rects().at(area).isEmpty();
}

// Exchanges everything the two areas hold, zoom and fisheye position included, while the
// rectangles stay in place. Only viewChanged is emitted, so listeners must read the rest again on
// that signal.
bool QGridLayoutSettings::swap(int area1, int area2)
{
    QString view1, view2;
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area1) || !valid(area2))
            return false;
        std::swap(m_areas[area1], m_areas[area2]);
        // The names are copied under the lock because the signals go out after it is released.
        view1 = m_areas[area1].view;
        view2 = m_areas[area2].view;
        markModified();
    }
    emit viewChanged(area1, view1);
    emit viewChanged(area2, view2);
    return true;
}

void QGridLayoutSettings::setFisheyePan(int area, double pan)
{
    double previous = 0;
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area) || same(m_areas[area].fisheyePan, pan))
            return;
        // The former pan goes out with the signal, so a listener can work out how far it moved.
        previous = m_areas[area].fisheyePan;
        m_areas[area].fisheyePan = pan;
        // A fixed layout can be panned, but save() skips its areas, so there is nothing to mark.
        if (!m_fixed)
            markModified();
    }
    emit fisheyePanChanged(area, pan, previous);
}

void QGridLayoutSettings::setFisheyeTilt(int area, double tilt)
{
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area) || same(m_areas[area].fisheyeTilt, tilt))
            return;
        m_areas[area].fisheyeTilt = tilt;
        if (!m_fixed)
            markModified();
    }
    emit fisheyeTiltChanged(area, tilt);
}

// Unlike pan and tilt, this is never marked modified, since save() does not store it.
void QGridLayoutSettings::setFisheyeZoom(int area, double zoom)
{
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area) || same(m_areas[area].fisheyeZoom, zoom))
            return;
        m_areas[area].fisheyeZoom = zoom;
    }
    emit fisheyeZoomChanged(area, zoom);
}

double QGridLayoutSettings::fisheyePan(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].fisheyePan : 0.0;
}

double QGridLayoutSettings::fisheyeTilt(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].fisheyeTilt : 0.0;
}

double QGridLayoutSettings::fisheyeZoom(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) ? m_areas[area].fisheyeZoom : 0.0;
}

void QGridLayoutSettings::changeFisheyeView(int area, bool panorama)
{
    {
        QMutexLocker locker(&m_lock);
        if (!valid(area) || m_areas[area].panorama == panorama)
            return;
        m_areas[area].panorama = panorama;
        if (!m_fixed)
            markModified();
    }
    emit fisheyeViewChanged(area, panorama);
}

bool QGridLayoutSettings::isFisheyePanoramaView(int area)
{
    QMutexLocker locker(&m_lock);
    return valid(area) && m_areas[area].panorama;
}

// Gives the subgroup for one area, "a3" for area 3, apart from keys such as "view_3" that save()
// writes in the layout's own group. The area number is not checked, and null comes back without
// global settings.
GlobalSettingsInterface *QGridLayoutSettings::areaSettings(int area)
{
    QMutexLocker locker(&m_lock);
    return m_globalSettings ? m_globalSettings->group(QStringLiteral("a%1").arg(area)) : nullptr;
}

LocalSettingsInterface *QGridLayoutSettings::localAreaSettings(int area)
{
    QMutexLocker locker(&m_lock);
    LocalSettingsInterface *local = localSettings();
    return local ? local->group(QStringLiteral("a%1").arg(area)) : nullptr;
}

void QGridLayoutSettings::removeAreaSettings(int area)
{
    QMutexLocker locker(&m_lock);
    if (m_globalSettings)
        m_globalSettings->removeGroup(QStringLiteral("a%1").arg(area));
}

void QGridLayoutSettings::removeLocalAreaSettings(int area)
{
    QMutexLocker locker(&m_lock);
    if (LocalSettingsInterface *local = localSettings())
        local->removeGroup(QStringLiteral("a%1").arg(area));
}

// True also covers the cases where nothing is done: a fixed layout or a rectangle already in
// place. False means the grid refused the rectangle. gridChanged comes only after a real change.
bool QGridLayoutSettings::setRect(int item, QRect rect)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_fixed)
            return true;
        if (item >= 0 && item < m_grid.rects().size() && m_grid.rects().at(item) == rect)
            return true;
        if (!m_grid.setRect(item, rect))
            return false;
        markModified();
    }
    emit gridChanged();
    return true;
}

bool QGridLayoutSettings::checkRect(int item, QRect rect)
{
    QMutexLocker locker(&m_lock);
    return m_grid.checkRect(item, rect);
}

// Writes nothing unless saving is enabled, a server is connected and the settings are locked. Zoom
// and fisheye zoom are left out on purpose of the format: load() does not read them either.
void QGridLayoutSettings::save(GlobalSettingsInterface *settings)
{
    QMutexLocker locker(&m_lock);
    if (!settings || !m_enabled || !connected() || !settings->isLocked())
        return;
    settings->setValue(QStringLiteral("params"), toMap(m_params));
    if (!m_fixed) {
        for (int i = 0; i < m_areas.size(); ++i) {
            const GridArea &area = m_areas.at(i);
            settings->setValue(key("values", i), toMap(area.values));
            settings->setValue(key("view", i), area.view);
            settings->setValue(key("stream", i), area.stream);
            settings->setValue(key("context", i), toMap(area.context));
            settings->setValue(key("fisheyePan", i), area.fisheyePan);
            settings->setValue(key("fisheyeTilt", i), area.fisheyeTilt);
            settings->setValue(key("fisheyePanorama", i), area.panorama);
        }
        QVariantList rects;
        for (const QRect &rect : m_grid.rects())
            rects.append(rect);
        // load() uses the rectangles only together with the size below, so the two must be written
        // as a pair.
        settings->setValue(QStringLiteral("gridData"), rects);
        settings->setValue(QStringLiteral("gridDataSize"), m_grid.size());
    }
    // Comes after all values, so the grid and its areas are committed together.
    settings->commit();
}

void QGridLayoutSettings::load(GlobalSettingsInterface *settings)
{
    {
        QMutexLocker locker(&m_lock);
        if (!settings || !connected())
            return;
        m_params = toHash(settings->value(QStringLiteral("params")));
        // For a fixed layout only the params come from the settings. Its area keeps the view set
        // by the constructor, and gridChanged is not emitted.
        if (m_fixed) {
            settings->validate();
            return;
        }
        const QSize size = settings->value(QStringLiteral("gridDataSize")).toSize();
        const QVariantList stored = settings->value(QStringLiteral("gridData")).toList();
        // Both parts of the grid must be stored. If either is missing, the present grid stays,
        // which for a layout made from a type is that type's grid.
        if (!size.isEmpty() && !stored.isEmpty()) {
            QList<QRect> rects;
            for (const QVariant &rect : stored)
                rects.append(rect.toRect());
            m_grid.setGrid(size, rects);
        } else {
            m_grid.setGrid(m_grid.size(), m_grid.rects());
        }
        // Must follow the grid and precede the loops, which fill exactly as many areas as there
        // are cells.
        m_areas.resize(m_grid.cellCount());
        // A layout made now has nothing stored yet: every area gets what
        // reading the missing keys gives, without asking for each.
        const bool nothingStored = size.isEmpty() && stored.isEmpty() && m_params.isEmpty()
            && settings->allKeys().isEmpty();
        // These values have to stay equal to the fallbacks in the loop below, for instance 1.0 for
        // the tilt and 0 for the stream. Otherwise a new layout would change once it is saved and
        // loaded again.
        for (int i = 0; nothingStored && i < m_areas.size(); ++i) {
            GridArea &area = m_areas[i];
            area.values.clear();
            area.view.clear();
            area.stream = 0;
            area.context.clear();
            area.fisheyePan = 0.0;
            area.fisheyeTilt = 1.0;
            area.panorama = false;
        }
        for (int i = 0; !nothingStored && i < m_areas.size(); ++i) {
            GridArea &area = m_areas[i];
            area.values = toHash(settings->value(key("values", i)));
            area.view = settings->value(key("view", i)).toString();
            area.stream = settings->value(key("stream", i), 0).toInt();
            area.context = toHash(settings->value(key("context", i)));
            area.fisheyePan = settings->value(key("fisheyePan", i), 0.0).toDouble();
            area.fisheyeTilt = settings->value(key("fisheyeTilt", i), 1.0).toDouble();
            area.panorama = settings->value(key("fisheyePanorama", i), false).toBool();
        }
        settings->validate();
    }
    emit gridChanged();
}
