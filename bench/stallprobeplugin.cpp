// A GUI plug-in for site_login_bench, loaded by TolmarcConfig from its
// plug-in folder: a timer on the GUI thread every 10 ms notes the longest gap
// between two of its ticks from the end of the login until the console's
// device lists hold every recorder (and two seconds beyond) or for a given
// time, whichever ends first, and the time
// from the login until the configuration window first runs a tick while
// shown. What it saw goes to the record file, one "key value" a line; the
// last line is "done".
//
// TOLMARC_STALL_PROBE_RECORD: the record file.
// TOLMARC_STALL_PROBE_RECORDERS: the number of recorders the lists must hold.
// TOLMARC_STALL_PROBE_OBSERVE_MS: the longest time observed after the login.

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <map>

namespace {

constexpr int kTickMs = 10;
constexpr int kCountEveryTicks = 25;
constexpr qint64 kSettleMs = 2000;
// Gaps at least this long are listed with the time they ended.
constexpr qint64 kListedGapMs = 250;

class StallProbe : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.varnholt.Kiv.KivPluginInterface/1.0")
    Q_INTERFACES(KivPluginInterface)

public:
    StallProbe() { setObjectName(QStringLiteral("StallProbe")); }

    bool initialize(const QString &, KivInterface *shell) override
    {
        m_shell = shell;
        m_recorders = qEnvironmentVariableIntValue("TOLMARC_STALL_PROBE_RECORDERS");
        m_observeMs = qEnvironmentVariableIntValue("TOLMARC_STALL_PROBE_OBSERVE_MS");
        m_record.setFileName(qEnvironmentVariable("TOLMARC_STALL_PROBE_RECORD"));
        m_record.open(QIODevice::WriteOnly | QIODevice::Append);
        m_clock.start();
        // The login's end as it happens, not at the next tick: the state
        // signal of the connection manager.
        if (auto *connection = dynamic_cast<QObject *>(shell->connectionManager()))
            connect(connection, SIGNAL(connectionStateChanged(bool)), this, SLOT(onConnected(bool)),
                Qt::DirectConnection);
        connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(kTickMs);
        m_last = m_clock.elapsed();
        return true;
    }
    void unregister() override
    {
        m_timer.stop();
        m_shell = nullptr;
    }

private slots:
    void onConnected(bool connected)
    {
        if (connected && m_loginAt < 0) {
            m_loginAt = m_clock.elapsed();
            m_last = m_loginAt;
        }
    }

private:
    void record(const QString &key, qint64 value)
    {
        m_record.write(key.toUtf8() + ' ' + QByteArray::number(value) + '\n');
        m_record.flush();
    }
    void record(const QString &line)
    {
        m_record.write(line.toUtf8() + '\n');
        m_record.flush();
    }

    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 gap = now - m_last;
        m_last = now;
        if (!m_shell || m_done)
            return;
        if (m_loginAt < 0) {
            ConnectionManagerInterface *connection = m_shell->connectionManager();
            if (!connection || connection->connectionState() != Connected)
                return;
            m_loginAt = now; // no state signal came
        }
        if (gap > m_longest) {
            m_longest = gap;
            m_longestAt = now - m_loginAt;
        }
        if (gap >= kListedGapMs)
            m_gaps += QStringLiteral(" %1@%2").arg(gap).arg(now - m_loginAt);
        if (m_answerAt < 0 && configurationWindowShown()) {
            m_answerAt = now - m_loginAt;
            record(QStringLiteral("answer"), m_answerAt); // at once: a later stall may last
        }
        if (m_fullAt < 0 && ++m_ticks % kCountEveryTicks == 0) {
            QElapsedTimer counting;
            counting.start();
            if (listsFull())
                m_fullAt = m_clock.elapsed() - m_loginAt;
            if (m_ticks % (kCountEveryTicks * 20) == 0)
                record(QStringLiteral("progress %1 ms:%2").arg(now - m_loginAt).arg(boxes()));
            m_countingMs = std::max(m_countingMs, counting.elapsed());
            m_last = m_clock.elapsed(); // the probe's own counting is no stall
        }
        const bool settled = m_fullAt >= 0 && now - m_loginAt >= m_fullAt + kSettleMs;
        if (!settled && now - m_loginAt < m_observeMs)
            return;
        m_done = true;
        record(QStringLiteral("login"), m_loginAt);
        record(QStringLiteral("full"), m_fullAt);
        record(QStringLiteral("observed"), now - m_loginAt);
        record(QStringLiteral("stall"), m_longest);
        record(QStringLiteral("stallAt"), m_longestAt);
        record(QStringLiteral("counting"), m_countingMs);
        record(QStringLiteral("boxes") + boxes());
        record(QStringLiteral("gaps") + m_gaps);
        record(QStringLiteral("done"));
    }

    QString boxes() const
    {
        QString text;
        for (const auto &[name, items] : m_boxes)
            text += QStringLiteral(" %1=%2").arg(name).arg(items);
        return text;
    }

    static bool configurationWindowShown()
    {
        const QWidgetList tops = QApplication::topLevelWidgets();
        return std::any_of(tops.cbegin(), tops.cend(), [](QWidget *top) {
            return top->isVisible()
                && qstrcmp(top->metaObject()->className(), "QMainConfigurationWindow") == 0;
        });
    }

    // Every device box of the console (the configuration view's, the
    // toolbox's, the servers view's) holds at least the recorders.
    bool listsFull()
    {
        m_boxes.clear();
        bool full = true;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            for (QComboBox *box : top->findChildren<QComboBox *>()) {
                if (qstrcmp(box->metaObject()->className(), "QXmlComboBox") != 0)
                    continue;
                const QString name = box->objectName();
                if (name != QLatin1String("devicesComboBox") && name != QLatin1String("devicesBox"))
                    continue;
                int items = 0;
                if (auto *tree = box->findChild<QTreeWidget *>())
                    for (QTreeWidgetItemIterator it(tree); *it; ++it)
                        ++items;
                m_boxes[top->metaObject()->className() + QStringLiteral("/") + name
                    + QStringLiteral("/") + QString::number(m_boxes.size())]
                    = items;
                full = full && items >= m_recorders;
            }
        }
        return full && !m_boxes.empty();
    }

    KivInterface *m_shell = nullptr;
    int m_recorders = 0;
    qint64 m_observeMs = 0;
    QFile m_record;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_loginAt = -1;
    qint64 m_answerAt = -1;
    qint64 m_fullAt = -1;
    qint64 m_longest = 0;
    qint64 m_longestAt = -1;
    qint64 m_countingMs = 0;
    int m_ticks = 0;
    bool m_done = false;
    QString m_gaps;
    std::map<QString, int> m_boxes;
};

} // namespace

#include "stallprobeplugin.moc"
