/*
 * Holds the box settings in plain members behind one mutex, so readers do not touch the settings
 * object. load opens the group and fills the members, the setters change only the members, and
 * save writes them back through the object load kept, so it needs a load that found the group.
 */
#include "client/plugins/pos/videolayerposconfig.h"

#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"

#include <QMutexLocker>

namespace {

const char kGroup[] = "VideoLayerPosConfig";

QColor toColour(const QVariant &value)
{
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    // convert changes the variant in place, hence the copy. A value that cannot be converted gives
    // an invalid QColor.
    QVariant converted = value;
    if (!converted.convert(QMetaType::QColor))
        return QColor();
    return converted.value<QColor>();
}

} // namespace

VideoLayerPosConfig::VideoLayerPosConfig(KivInterface *shell)
    : m_shell(shell)
{ }

VideoLayerPosConfig::~VideoLayerPosConfig() = default;

void VideoLayerPosConfig::load()
{
    QMutexLocker lock(&m_mutex);
    // Dropped first, so without a manager or group save returns false, while the values in memory
    // stay as they were.
    m_settings.reset();
    SettingsManagerInterface *manager = m_shell ? m_shell->settingsManager() : nullptr;
    if (!manager)
        return;
    m_settings.reset(manager->globalSettings(QLatin1String(kGroup)));
    if (!m_settings)
        return;
    m_rect = QRectF(m_settings->value(QStringLiteral("x"), 0.6).toDouble(),
        m_settings->value(QStringLiteral("y"), 0.1).toDouble(),
        m_settings->value(QStringLiteral("width"), 0.4).toDouble(),
        m_settings->value(QStringLiteral("height"), 0.8).toDouble());
    m_maxLayout = m_settings->value(QStringLiteral("maxLayout"), 0).toInt();
    m_transparency = m_settings->value(QStringLiteral("transparency"), 127).toInt();
    m_fontColor = toColour(m_settings->value(QStringLiteral("fontColor"), QColor(0, 255, 0)));
    m_settings->validate();
}

bool VideoLayerPosConfig::save()
{
    QMutexLocker lock(&m_mutex);
    // This lock is the settings group's own, taken in addition to the mutex.
    if (!m_settings || !m_settings->lock())
        return false;
    m_settings->setValue(QStringLiteral("x"), m_rect.x());
    m_settings->setValue(QStringLiteral("y"), m_rect.y());
    m_settings->setValue(QStringLiteral("width"), m_rect.width());
    m_settings->setValue(QStringLiteral("height"), m_rect.height());
    m_settings->setValue(QStringLiteral("maxLayout"), m_maxLayout);
    m_settings->setValue(QStringLiteral("transparency"), m_transparency);
    m_settings->setValue(QStringLiteral("fontColor"), m_fontColor);
    return m_settings->commit();
}

QRectF VideoLayerPosConfig::rect() const
{
    // The four numbers are copied under the mutex, so a reader cannot get half of an old rectangle
    // and half of a new one.
    QMutexLocker lock(&m_mutex);
    return m_rect;
}

int VideoLayerPosConfig::maxLayout() const
{
    QMutexLocker lock(&m_mutex);
    return m_maxLayout;
}

int VideoLayerPosConfig::transparency() const
{
    QMutexLocker lock(&m_mutex);
    return m_transparency;
}

QColor VideoLayerPosConfig::fontColor() const
{
    QMutexLocker lock(&m_mutex);
    return m_fontColor;
}

// Layers read the rectangle in every pass, so a change shows at the next one, before any save.
void VideoLayerPosConfig::setRect(const QRectF &rect)
{
    QMutexLocker lock(&m_mutex);
    m_rect = rect;
}

// Stored as given; the layer treats values other than 1 and 2 like 0.
void VideoLayerPosConfig::setMaxLayout(int maxLayout)
{
    QMutexLocker lock(&m_mutex);
    m_maxLayout = maxLayout;
}

// Used as the alpha of a QColor, whose range is 0 to 255.
void VideoLayerPosConfig::setTransparency(int transparency)
{
    QMutexLocker lock(&m_mutex);
    m_transparency = transparency;
}

// Read only while painting, so a box already painted keeps its colour until its next repaint.
void VideoLayerPosConfig::setFontColor(const QColor &colour)
{
    QMutexLocker lock(&m_mutex);
    m_fontColor = colour;
}
