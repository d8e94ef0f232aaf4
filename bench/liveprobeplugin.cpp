// A GUI plug-in for live_grid_e2e_bench, loaded by TolmarcConfig from its
// plug-in folder. Once the console is logged in it shows a layout in the
// first operator window (as a double click on it in the layouts tree does),
// asking again each second until a display shows that many video views; it
// adds a video layer to every display that counts the pictures the display
// hands its layers (one each time a view's next picture goes up, which
// the same refresh then draws) and draws nothing. After a warm-up it counts
// for a while and writes, one "key value" a line, the pictures, the views,
// the views that showed pictures in that time, the refresh periods, the seconds and the process's
// processor time over them, then "done".
//
// TOLMARC_LIVE_PROBE_RECORD: the record file.
// TOLMARC_LIVE_PROBE_LAYOUT: the layout to show (its id, "layout....").
// TOLMARC_LIVE_PROBE_VIEWS: the video views it must show.
// TOLMARC_LIVE_PROBE_WARMUP_MS (5000), TOLMARC_LIVE_PROBE_MEASURE_MS (10000).

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/videodisplayinterface.h"
#include "core/ifframe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <QVariant>

#include <time.h>

#include <atomic>

namespace {

constexpr int kMaxViews = 64;
std::atomic<qint64> g_pictures {0};
// The pictures of each view (views beyond the last counted with it).
std::atomic<qint64> g_viewPictures[kMaxViews] {};
std::atomic<qint64> g_periods {0};
std::atomic<int> g_views {0};

qint64 processCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Counts; draws nothing, so what the display draws stays its own.
class CountingLayer : public VideoLayerInterface
{
public:
    explicit CountingLayer(VideoDisplayInterfaceEx *display)
        : m_display(display)
    { }
    void onFrame(int view, IfFrame *frame) override
    {
        if (!frame || !frame->meta() || frame->meta()->format() != QMediaFormat::Picture)
            return;
        ++g_pictures;
        ++g_viewPictures[qBound(0, view, kMaxViews - 1)];
    }
    void render() override
    {
        ++g_periods;
        const int views = m_display->videoViews().size();
        if (views > g_views.load())
            g_views = views;
    }
    void viewsChanged() override { g_views = m_display->videoViews().size(); }

private:
    VideoDisplayInterfaceEx *m_display;
};

class CountingLayerFactory : public VideoLayerFactoryInterface
{
public:
    VideoLayerInterface *create(
        KivInterface *, QWidget *source, VideoDisplayInterfaceEx *display) override
    {
        return source && display ? new CountingLayer(display) : nullptr;
    }
};

class LiveProbe : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")
    Q_INTERFACES(KivPluginInterface)

public:
    LiveProbe() { setObjectName(QStringLiteral("LiveProbe")); }

    bool initialize(const QString &, KivInterface *shell) override
    {
        m_shell = shell;
        m_layout = qEnvironmentVariable("TOLMARC_LIVE_PROBE_LAYOUT");
        m_views = qEnvironmentVariableIntValue("TOLMARC_LIVE_PROBE_VIEWS");
        const int warmup = qEnvironmentVariableIntValue("TOLMARC_LIVE_PROBE_WARMUP_MS");
        const int measure = qEnvironmentVariableIntValue("TOLMARC_LIVE_PROBE_MEASURE_MS");
        m_warmupMs = warmup > 0 ? warmup : 5000;
        m_measureMs = measure > 0 ? measure : 10000;
        m_record.setFileName(qEnvironmentVariable("TOLMARC_LIVE_PROBE_RECORD"));
        m_record.open(QIODevice::WriteOnly | QIODevice::Append);
        if (VideoDisplayFactoryInterface *displays = shell->videoDisplayFactory())
            displays->addLayerFactory(1000, new CountingLayerFactory);
        connect(&m_timer, &QTimer::timeout, this, &LiveProbe::tick);
        m_timer.start(100);
        return true;
    }
    void unregister() override
    {
        m_timer.stop();
        m_shell = nullptr;
    }

private:
    void record(const QByteArray &key, qint64 value)
    {
        m_record.write(key + ' ' + QByteArray::number(value) + '\n');
        m_record.flush();
    }

    // What the layouts tree does on a double click, reached through the
    // shell's scripting properties: the first operator window's view.
    void showLayout()
    {
        auto *shell = dynamic_cast<QObject *>(m_shell);
        auto *windows = shell ? shell->property("windows").value<QObject *>() : nullptr;
        QStringList names;
        if (!windows
            || !QMetaObject::invokeMethod(windows, "windows", Q_RETURN_ARG(QStringList, names))
            || names.isEmpty())
            return;
        QObject *state = nullptr;
        if (QMetaObject::invokeMethod(windows, "windowStateQObject", Q_RETURN_ARG(QObject *, state),
                Q_ARG(QString, names.first()))
            && state)
            state->setProperty("view", m_layout);
    }

    void tick()
    {
        if (!m_shell || m_done)
            return;
        ConnectionManagerInterface *connection = m_shell->connectionManager();
        if (!connection || connection->connectionState() != Connected)
            return;
        if (!m_shown.isValid() && g_views.load() < m_views) {
            if (!m_asked.isValid() || m_asked.elapsed() >= 1000) {
                showLayout();
                m_asked.start();
            }
            return;
        }
        if (!m_shown.isValid()) {
            m_shown.start();
            record("shown", 1);
        }
        if (!m_measuring.isValid()) {
            if (m_shown.elapsed() < m_warmupMs)
                return;
            m_measuring.start();
            m_pictures = g_pictures;
            for (int i = 0; i < kMaxViews; ++i)
                m_viewPictures[i] = g_viewPictures[i];
            m_periods = g_periods;
            m_cpuNs = processCpuNs();
            record("start", 1);
            return;
        }
        if (m_measuring.elapsed() < m_measureMs)
            return;
        const qint64 elapsed = m_measuring.nsecsElapsed();
        m_done = true;
        record("pictures", g_pictures - m_pictures);
        record("periods", g_periods - m_periods);
        record("views", g_views);
        int live = 0;
        for (int i = 0; i < kMaxViews; ++i)
            live += g_viewPictures[i] > m_viewPictures[i] ? 1 : 0;
        record("live", live);
        record("ns", elapsed);
        record("cpuNs", processCpuNs() - m_cpuNs);
        m_record.write("done\n");
        m_record.flush();
    }

    KivInterface *m_shell = nullptr;
    QString m_layout;
    int m_views = 0;
    int m_warmupMs = 0;
    int m_measureMs = 0;
    QFile m_record;
    QTimer m_timer;
    QElapsedTimer m_asked;
    QElapsedTimer m_shown;
    QElapsedTimer m_measuring;
    qint64 m_pictures = 0;
    qint64 m_viewPictures[kMaxViews] {};
    qint64 m_periods = 0;
    qint64 m_cpuNs = 0;
    bool m_done = false;
};

} // namespace

#include "liveprobeplugin.moc"
