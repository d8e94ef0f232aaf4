#pragma once

// The video analytics of the recorder stand-in: its settings and the motion
// measure on a small picture.
//
// Settings, per camera group of recorder.ini (the groups counted as the
// cameras are):
//
//   [camera.0]
//   vca.zone.Door=10 20 40 90      a zone: left top right bottom, in per cent
//                                  of the picture (0 to 100, left < right,
//                                  top < bottom)
//   vca.rule.Door motion=Door 5    a rule: its zone and the share of the
//                                  zone's cells (1 to 100 per cent) that must
//                                  change to count as motion
//   [recorder]
//   vca.pixelThreshold=24          the change of a cell's mean brightness
//                                  (1 to 255) that counts as a change
//   vca.quietSeconds=2             an event ends after this long without motion
//
// A setting that does not read refuses the whole set with one line per fault;
// the caller keeps the settings it had.
//
// The measure: every picture's brightness plane is averaged into a grid of
// kColumns x kRows cells; a cell changed when its mean differs from the
// previous picture's by more than the pixel threshold. A rule sees motion
// when at least its share of the cells of its zone changed.
//
// Thread: plain values; a QVcaMotionGrid belongs to one thread at a time.

#include <QString>
#include <QStringList>

class QSettings;

// The groups of recorder.ini that are cameras, in the cameras' order:
// [camera.N] by N, those with a url.
QStringList qRecorderCameraGroups(QSettings &ini);

#include <cstdint>
#include <vector>

struct QVcaZone
{
    int id = 0; // the same name on several cameras is one zone
    int camera = 0;
    QString name;
    double x1 = 0, y1 = 0, x2 = 100, y2 = 100; // per cent of the picture
};

struct QVcaRule
{
    int id = 0;
    int camera = 0;
    QString name;
    QString zone;
    int threshold = 5; // per cent of the zone's cells
};

struct QVcaSettings
{
    std::vector<QVcaZone> zones;
    std::vector<QVcaRule> rules;
    int pixelThreshold = 24;
    int quietMs = 2000;

    static constexpr int kMaxZonesPerCamera = 32;
    static constexpr int kMaxRulesPerCamera = 32;

    // Reads the file; false with the reasons (one line each), and this
    // object is then left as it was.
    bool load(const QString &file, QStringList *errors);
    const QVcaZone *zone(int camera, const QString &name) const;
};

class QVcaMotionGrid
{
public:
    static constexpr int kColumns = 64;
    static constexpr int kRows = 36;

    // Takes the next picture's brightness plane; false for the first one
    // (or one of another size), which has nothing to compare with.
    bool take(const uint8_t *plane, int width, int height, int stride, int pixelThreshold);
    // The share (0 to 100) of the cells in the zone that changed in the
    // last picture taken.
    int changedPercent(const QVcaZone &zone) const;
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint16_t> m_mean, m_previous; // kColumns x kRows
    std::vector<uint8_t> m_changed;
    std::vector<uint32_t> m_sums, m_counts; // per cell while averaging
    std::vector<int> m_columnStart; // the first pixel of every cell column, and the width
};
