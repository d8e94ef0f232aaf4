/*
 * Turns the ini file into checked zones and rules, and brightness planes into the share of a zone
 * that changed. Loading goes camera by camera, zones before rules, into a fresh settings object
 * that replaces the old one only when no problem was noted. For the measure, take() is called with
 * one picture after another and keeps the means of the last one for the next comparison;
 * changedPercent() then reads the marks that the latest take() left. The grid doesn't know the
 * rules: comparing the share with a rule's threshold is left to the caller.
 */
#include "recorder/vcaanalyzer.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// The lines of the picture that the means read: every fourth.
constexpr int kLineStep = 4;

bool readNumber(const QString &text, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

} // namespace

// Expects the settings to be at their top level, with no group begun, because childGroups() and
// the url keys are relative to the current group.
QStringList qRecorderCameraGroups(QSettings &ini)
{
    std::vector<int> numbers;
    for (const QString &group : ini.childGroups()) {
        if (!group.startsWith(QLatin1String("camera.")))
            continue;
        bool numeric = false;
        // Skips the seven characters of "camera.". Sorting the numbers and not the names puts
        // camera.2 before camera.10.
        const int n = group.mid(7).toInt(&numeric);
        if (numeric && n >= 0 && n <= 255)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList groups;
    for (int n : numbers) {
        const QString group = QStringLiteral("camera.%1").arg(n);
        if (!ini.value(group + QStringLiteral("/url")).toString().isEmpty())
            groups << group;
    }
    return groups;
}

// Collects the problems of the whole file before giving up, so one attempt reports them together.
// The list in errors is replaced, not added to, and is empty after a success.
bool QVcaSettings::load(const QString &file, QStringList *errors)
{
    QStringList problems;
    if (!QFileInfo::exists(file)) {
        if (errors)
            *errors = QStringList {QStringLiteral("VCA: settings file not found: %1").arg(file)};
        return false;
    }
    QSettings ini(file, QSettings::IniFormat);
    QVcaSettings read;
    bool ok = false;
    read.pixelThreshold = ini.value(QStringLiteral("recorder/vca.pixelThreshold"), 24).toInt(&ok);
    if (!ok || read.pixelThreshold < 1 || read.pixelThreshold > 255)
        problems << QStringLiteral("VCA: [recorder] vca.pixelThreshold must be 1 to 255");
    const double quiet = ini.value(QStringLiteral("recorder/vca.quietSeconds"), 2).toDouble(&ok);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if (!ok || !(quiet >= 0.1 && quiet <= 3600))
        problems << QStringLiteral("VCA: [recorder] vca.quietSeconds must be 0.1 to 3600");
    else
        read.quietMs = int(quiet * 1000);

    std::map<QString, int> zoneIds, ruleIds;
    const QStringList groups = qRecorderCameraGroups(ini);
    // The camera number is the position in the list, not the N of the group: with urls in camera.0
    // and camera.3 only, the zones of [camera.3] get camera 1.
    for (int camera = 0; camera < groups.size(); ++camera) {
        ini.beginGroup(groups[camera]);
        const QStringList keys = ini.childKeys();
        int zones = 0, rules = 0;
        for (const QString &key : keys) {
            if (!key.startsWith(QLatin1String("vca.zone.")))
                continue;
            QVcaZone zone;
            zone.camera = camera;
            zone.name = key.mid(9).trimmed();
            const QString where
                = QStringLiteral("VCA: [%1] zone \"%2\"").arg(groups[camera], zone.name);
            const QStringList corners
                = ini.value(key).toString().simplified().split(QLatin1Char(' '));
            if (zone.name.isEmpty()) {
                problems
                    << QStringLiteral("VCA: [%1] %2: a zone needs a name").arg(groups[camera], key);
                continue;
            }
            if (corners.size() != 4 || !readNumber(corners[0], &zone.x1)
                || !readNumber(corners[1], &zone.y1) || !readNumber(corners[2], &zone.x2)
                || !readNumber(corners[3], &zone.y2)) {
                problems << where + QStringLiteral(": give left top right bottom in per cent");
                continue;
            }
            if (zone.x1 < 0 || zone.y1 < 0 || zone.x2 > 100 || zone.y2 > 100 || zone.x1 >= zone.x2
                || zone.y1 >= zone.y2) {
                problems << where
                        + QStringLiteral(": outside the picture (0 to 100 per cent, left < right, "
                                         "top < bottom)");
                continue;
            }
            // Counts only zones that passed the checks above, so a faulty line doesn't use up a
            // place.
            if (++zones > kMaxZonesPerCamera) {
                problems << where + QStringLiteral(": more than %1 zones").arg(kMaxZonesPerCamera);
                continue;
            }
            // The size is taken before the insertion, and emplace() leaves an existing name alone.
            // Door and Gate on camera 0 and Door on camera 1 thus get 1, 2 and again 1. Ids follow
            // the order of reading, so they can change when the file does.
            auto id = zoneIds.emplace(zone.name, int(zoneIds.size()) + 1).first;
            zone.id = id->second;
            read.zones.push_back(zone);
        }
        // A second pass over the same keys: a rule looks its zone up in what was read so far, so
        // this camera's zones must be complete. A zone refused above also makes the rules naming
        // it fail.
        for (const QString &key : keys) {
            if (!key.startsWith(QLatin1String("vca.rule.")))
                continue;
            QVcaRule rule;
            rule.camera = camera;
            rule.name = key.mid(9).trimmed();
            const QString where
                = QStringLiteral("VCA: [%1] rule \"%2\"").arg(groups[camera], rule.name);
            if (rule.name.isEmpty()) {
                problems
                    << QStringLiteral("VCA: [%1] %2: a rule needs a name").arg(groups[camera], key);
                continue;
            }
            const QString value = ini.value(key).toString().simplified();
            // The last blank parts the zone from the threshold, so zone names may hold blanks:
            // "Back door 5" gives "Back door" and 5. Without a blank the threshold stays empty and
            // is refused below.
            const int blank = value.lastIndexOf(QLatin1Char(' '));
            rule.zone = blank > 0 ? value.left(blank) : value;
            const QString threshold = blank > 0 ? value.mid(blank + 1) : QString();
            if (rule.zone.isEmpty() || !read.zone(camera, rule.zone)) {
                problems << where
                        + QStringLiteral(": no zone \"%1\" on this camera").arg(rule.zone);
                continue;
            }
            rule.threshold = threshold.toInt(&ok);
            if (!ok || rule.threshold < 1 || rule.threshold > 100) {
                problems << where
                        + QStringLiteral(": the share of the zone must be 1 to 100 per cent, not "
                                         "\"%1\"")
                              .arg(threshold);
                continue;
            }
            if (++rules > kMaxRulesPerCamera) {
                problems << where + QStringLiteral(": more than %1 rules").arg(kMaxRulesPerCamera);
                continue;
            }
            auto id = ruleIds.emplace(rule.name, int(ruleIds.size()) + 1).first;
            rule.id = id->second;
            read.rules.push_back(rule);
        }
        ini.endGroup();
    }
    if (errors)
        *errors = problems;
    // One problem anywhere leaves this object untouched, even where other cameras read well.
    if (!problems.isEmpty())
        return false;
    *this = std::move(read);
    return true;
}

// An exact, case-sensitive match within one camera. The pointer goes into the zones vector and is
// good only until that vector changes.
const QVcaZone *QVcaSettings::zone(int camera, const QString &name) const
{
    for (const QVcaZone &z : zones)
        if (z.camera == camera && z.name == name)
            return &z;
    return nullptr;
}

bool QVcaMotionGrid::take(
    const uint8_t *plane, int width, int height, int stride, int pixelThreshold)
{
    constexpr int cells = kColumns * kRows;
    // Leaves before anything is touched, so a refused picture keeps the earlier means and marks. A
    // width of at least kColumns gives every column at least one pixel.
    if (!plane || width < kColumns || height < kRows)
        return false;
    const bool fresh = width != m_width || height != m_height;
    m_width = width;
    m_height = height;
    // The last picture's means become the ones to compare with, and the older buffer is reused for
    // the new means. The marks are cleared too, so a picture with nothing to compare with reads as
    // 0 per cent.
    m_previous.swap(m_mean);
    m_mean.assign(cells, 0);
    m_changed.assign(cells, 0);
    // Every second pixel of every fourth line is enough for a mean (a cell
    // of a 640 x 360 picture has 10 x 10 pixels, of which 15 are read); a
    // cell's pixels of a line are one run, summed in a plain loop.
    if (fresh || m_columnStart.empty()) {
        m_columnStart.assign(kColumns + 1, 0);
        // The extra entry kColumns holds the width and ends the last run. With 100 pixels the
        // starts are 0, 1, 3, 4 and so on: columns of one or two pixels without gaps.
        for (int c = 0; c <= kColumns; ++c)
            m_columnStart[size_t(c)] = c * width / kColumns;
        m_counts.assign(cells, 0);
        // Must walk the same lines and pixels as the summing loop below, or the means are wrong.
        // The counts depend on the size alone and are kept until it changes.
        for (int y = 0; y < height; y += kLineStep)
            for (int c = 0; c < kColumns; ++c)
                for (int x = m_columnStart[size_t(c)]; x < m_columnStart[size_t(c) + 1]; x += 2)
                    ++m_counts[size_t(y * kRows / height) * kColumns + size_t(c)];
    }
    m_sums.assign(cells, 0);
    const int *runs = m_columnStart.data();
    for (int y = 0; y < height; y += kLineStep) {
        const uint8_t *line = plane + size_t(y) * size_t(stride);
        uint32_t *sums = m_sums.data() + size_t(y * kRows / height) * kColumns;
        for (int c = 0; c < kColumns; ++c) {
            uint32_t sum = 0;
            for (int x = runs[c]; x < runs[c + 1]; x += 2)
                sum += line[x];
            sums[c] += sum;
        }
    }
    for (int i = 0; i < cells; ++i)
        m_mean[size_t(i)]
            = uint16_t(m_counts[size_t(i)] ? m_sums[size_t(i)] / m_counts[size_t(i)] : 0);
    if (fresh || m_previous.size() != m_mean.size())
        return false;
    // Strictly more than the threshold: with 24, a mean going from 100 to 124 is no change, to 125
    // it is. The int casts keep a darkening cell's difference negative until abs().
    for (int i = 0; i < cells; ++i)
        m_changed[size_t(i)]
            = std::abs(int(m_mean[size_t(i)]) - int(m_previous[size_t(i)])) > pixelThreshold;
    return true;
}

// Rounds the zone outwards to whole cells. The zone 10 20 40 90 gives columns 6.4 to 25.6, so 6 up
// to 26, and rows 7.2 to 32.4, so 7 up to 33: 20 x 26 = 520 cells.
int QVcaMotionGrid::changedPercent(const QVcaZone &zone) const
{
    if (m_changed.empty())
        return 0;
    const int c1 = std::clamp(int(zone.x1 * kColumns / 100), 0, kColumns - 1);
    const int r1 = std::clamp(int(zone.y1 * kRows / 100), 0, kRows - 1);
    // The lower bound c1 + 1 keeps at least one column in the narrowest zone, and likewise for the
    // rows, so the division below can't be by zero.
    const int c2 = std::clamp(int(std::ceil(zone.x2 * kColumns / 100)), c1 + 1, kColumns);
    const int r2 = std::clamp(int(std::ceil(zone.y2 * kRows / 100)), r1 + 1, kRows);
    int changed = 0;
    for (int r = r1; r < r2; ++r)
        for (int c = c1; c < c2; ++c)
            changed += m_changed[size_t(r * kColumns + c)];
    // Rounds down: of 520 cells 25 changed give 4 and 26 give 5, so a threshold of 5 per cent
    // needs the full share.
    return changed * 100 / ((r2 - r1) * (c2 - c1));
}
