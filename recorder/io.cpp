/*
 * Simulates the recorder's alarm inputs and switched outputs. Their state changes come from lines
 * in a control file or FIFO polled by a timer, from client commands and from scheduler tasks, and
 * they all end in setInput() or setOutput(). Those ignore a state that is already set; otherwise
 * they log the change and publish an event, and an input that goes on also fires scheduler events.
 * offerSchedulerItems() must have been called before inputs can fire tasks. Scheduler commands are
 * only checked here: good ones are passed on, bad ones refused.
 */
#include "recorder/io.h"

#include "recorder/recorderscheduler.h"
#include "recorder/recorderserver.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/generalmessages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr qint32 kIoDone = 1;
constexpr qint32 kIoBadRequest = 2;
constexpr qint32 kEventInput = 40;
constexpr qint32 kEventOutput = 50;
// What the scheduler's "send event" action reports as.
constexpr qint32 kEventSystem = 3;
constexpr int kPollMs = 200;
// The longest line, in bytes, handed to control(); the rest of a longer one is cut off.
constexpr int kMaxLine = 256;

qint64 ioNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Reads the channel names and the control file's place from the settings. Without a settings file
// there are no channels, and the timer never starts.
QRecorderIo::QRecorderIo(QRecorderServer *server, PostEvent post, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_post(std::move(post))
    , m_poll(new QTimer(this))
{
    const QString file = server->config().settingsFile;
    if (!file.isEmpty()) {
        QSettings ini(file, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("recorder"));
        const int inputs
            = std::clamp(ini.value(QStringLiteral("inputs"), 0).toInt(), 0, kMaxChannels);
        const int outputs
            = std::clamp(ini.value(QStringLiteral("outputs"), 0).toInt(), 0, kMaxChannels);
        // Keys count from 0 but default names from 1: without an "input.0.name" entry, input 0 is
        // called "Input 1".
        for (int i = 0; i < inputs; ++i)
            m_inputNames << ini.value(QStringLiteral("input.%1.name").arg(i),
                                   QStringLiteral("Input %1").arg(i + 1))
                                .toString();
        for (int i = 0; i < outputs; ++i)
            m_outputNames << ini.value(QStringLiteral("output.%1.name").arg(i),
                                    QStringLiteral("Output %1").arg(i + 1))
                                 .toString();
        // A relative name is taken from the ini file's directory, an absolute one as it stands. An
        // entry that is present but empty turns polling off.
        const QString control
            = ini.value(QStringLiteral("controlFile"), QStringLiteral("control")).toString();
        if (!control.isEmpty())
            m_controlFile
                = QDir::cleanPath(QFileInfo(file).absoluteDir().absoluteFilePath(control));
    }
    // One state per name, all off, so the same number indexes both lists.
    m_inputs.fill(false, m_inputNames.size());
    m_outputs.fill(false, m_outputNames.size());
    connect(m_poll, &QTimer::timeout, this, &QRecorderIo::poll);
    if (!m_controlFile.isEmpty())
        m_poll->start(kPollMs);
}

QRecorderIo::~QRecorderIo()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads what was added to the control file since the last call and runs each complete line. The
// descriptor, the offset and an unfinished line are kept between calls.
void QRecorderIo::poll()
{
    const QByteArray name = QFile::encodeName(m_controlFile);
    // Used up by the first call even if the file is missing then. A file of 300 bytes found on
    // that call is read from offset 300; one that appears later is read from 0.
    const bool first = m_firstPoll;
    m_firstPoll = false;
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        // The file is gone, so the descriptor is dropped too; a new file of the same name has to
        // be opened afresh.
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_offset = 0;
        return;
    }
    const bool fifo = S_ISFIFO(st.st_mode);
    if (!fifo && !S_ISREG(st.st_mode))
        return;
    // O_NONBLOCK keeps the timer's thread from waiting: reading an empty FIFO returns at once with
    // an error instead of blocking until a writer comes.
    if (m_fd < 0) {
        // A FIFO opened for reading and writing never reports its end when
        // a writer goes; a file is read on from where it was.
        m_fd = ::open(name.constData(), (fifo ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // What the file held before the recorder started is not news; a
        // file made later is read from its start.
        m_offset = !fifo && first ? st.st_size : 0;
    }
    if (!fifo) {
        // With 500 bytes read and only 120 now in the file, the old offset lies past the end, so
        // reading starts over at 0.
        if (st.st_size < m_offset)
            m_offset = 0; // cut: read it from the start
        if (::lseek(m_fd, m_offset, SEEK_SET) < 0)
            return;
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // Zero is the end of a file, and a negative value is usually a FIFO with nothing waiting.
        // Both end this round, and the next poll tries again.
        if (n <= 0)
            break;
        m_offset += n;
        m_partial.append(buffer, int(n));
        if (m_partial.size() > 65536)
            m_partial = m_partial.right(kMaxLine); // no line is this long
    }
    int newline = 0;
    // Only lines closed by a newline are run; the rest waits in m_partial for the next poll.
    // Trimming also removes the carriage return of a CRLF ending.
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(newline).trimmed();
        m_partial.remove(0, newline + 1);
        if (!line.isEmpty())
            control(QString::fromUtf8(line.left(kMaxLine)));
    }
}

// Runs one control line: "input 2" for a pulse, "input 2 on" or "input 2 off", and "output 1 on"
// or "output 1 off". True means the line was understood, even if the state was already as asked.
bool QRecorderIo::control(const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    bool numeric = false;
    // A missing word reads as an empty string, which does not convert, so a line of one word ends
    // up in the log below.
    const int n = words.value(1).toInt(&numeric);
    const QString what = words.value(0);
    const QString state = words.value(2);
    const bool knownState = words.size() == 2
        || (words.size() == 3 && (state == QLatin1String("on") || state == QLatin1String("off")));
    if (numeric && knownState && what == QLatin1String("input") && n >= 0 && n < inputCount()) {
        // Without a state the input goes on and off at once. That publishes two events, and tasks
        // that wait for a longer activation find the input off again.
        if (words.size() == 2) {
            setInput(n, true);
            setInput(n, false);
        } else {
            setInput(n, state == QLatin1String("on"));
        }
        return true;
    }
    if (numeric && words.size() == 3 && knownState && what == QLatin1String("output") && n >= 0
        && n < outputCount()) {
        setOutput(n, state == QLatin1String("on"));
        return true;
    }
    m_server->log(
        QStringLiteral("Control file: not a known input or output: \"%1\"").arg(line.left(80)));
    return false;
}

// Does nothing for a number out of range or an unchanged state, so repeating "on" raises no second
// alarm.
void QRecorderIo::setInput(int n, bool on)
{
    if (n < 0 || n >= inputCount() || m_inputs[n] == on)
        return;
    // Has to be set before fireInput(), which returns when the input is off.
    m_inputs[n] = on;
    // Name and state go into one arg() call, which replaces both in a single pass, so a "%3"
    // within a name is left as it is.
    m_server->log(QStringLiteral("Input %1 (%2) %3")
                      .arg(n)
                      .arg(m_inputNames[n], on ? QStringLiteral("on") : QStringLiteral("off")));
    QDvrEvent e;
    e.dvrId = m_server->config().dvrId;
    e.sourceType = QStringLiteral("input");
    e.source = n;
    e.sourceName = m_inputNames[n];
    e.type = kEventInput;
    e.severity = 2;
    e.message = QStringLiteral("Input alarm");
    // The on event carries only a start time and the off event only an end time.
    if (on)
        e.time1 = ioNowMs();
    else
        e.time2 = ioNowMs();
    publish(QStringLiteral("input"), n, e);
    if (on)
        fireInput(n, 0);
}

// Fires the tasks whose activation time equals activationSeconds. setInput() calls it with 0, and
// timers call it again for the longer times. The state is checked on each call, so an input that
// is off when a timer runs out fires nothing.
void QRecorderIo::fireInput(int n, int activationSeconds)
{
    if (!m_scheduler || n < 0 || n >= inputCount() || !m_inputs[n])
        return;
    const QString path = channelPath(QStringLiteral("input"), n);
    QList<int> later;
    // The kind's name has to match the one registered in offerSchedulerItems().
    m_scheduler->fire(QStringLiteral("InputEvent"), [&](const QByteArray &stored) {
        QSchedulerSetInputEventReq item;
        if (!decodeVideoLink(stored.constData(), stored.size(), item) || item.input != path)
            return false;
        // Each longer time is noted once: tasks of 0, 5, 5 and 10 seconds fire the first now and
        // start timers for 5 and 10. The calls from those timers start no more, or the 10 would be
        // timed again from the call at 5.
        if (item.activationTime > activationSeconds && !later.contains(item.activationTime))
            later << item.activationTime;
        return item.activationTime == activationSeconds;
    });
    // The events that want the input on for a while are asked again then.
    if (activationSeconds == 0)
        for (int seconds : qAsConst(later))
            QTimer::singleShot(seconds * 1000, this, [this, n, seconds] { fireInput(n, seconds); });
}

// Like setInput(), it ignores an unchanged state. Switching is a moment and not a span, so both
// times of the event are equal.
void QRecorderIo::setOutput(int n, bool on)
{
    if (n < 0 || n >= outputCount() || m_outputs[n] == on)
        return;
    m_outputs[n] = on;
    m_server->log(QStringLiteral("Output %1 (%2) %3")
                      .arg(n)
                      .arg(m_outputNames[n], on ? QStringLiteral("on") : QStringLiteral("off")));
    QDvrEvent e;
    e.time1 = ioNowMs();
    e.time2 = e.time1;
    e.dvrId = m_server->config().dvrId;
    e.sourceType = QStringLiteral("output");
    e.source = n;
    e.sourceName = m_outputNames[n];
    e.type = kEventOutput;
    e.severity = 1;
    e.value = on ? 1 : 0;
    e.message = on ? QStringLiteral("Output switched on") : QStringLiteral("Output switched off");
    publish(QStringLiteral("output"), n, e);
}

// Sends the event two ways: to the callback given at construction, if there is one, and as a
// notification on the channel's own path.
void QRecorderIo::publish(const QString &group, int n, const QDvrEvent &event)
{
    if (m_post)
        m_post(event);
    // The same event on the channel, to those linked to the recorder: the
    // video server keeps the channel's state from it.
    QDvrEventNotifyData data;
    data.event = event;
    m_server->notify(channelPath(group, n), IfDvrEventNotify::kId, encodeVideoLink(data));
}

// Switches a task's output on after its delay and, unless the action is persistent, off again
// kPulseSeconds later. With a delay of 3 the timers run at 3000 ms and at 3000 + kPulseSeconds *
// 1000 ms.
void QRecorderIo::runOutputAction(const QByteArray &stored)
{
    QSchedulerSetOutputActionReq action;
    if (!decodeVideoLink(stored.constData(), stored.size(), action))
        return;
    // An action saved without an output, or for a channel that no longer exists, gives -1 and does
    // nothing.
    const int n = channelOf(QStringLiteral("output"), action.output);
    if (n < 0)
        return;
    const int delayMs = std::clamp(action.delayTime, 0, 9999) * 1000;
    // With this object as the timer's context, a pending switch is dropped when the object is
    // destroyed.
    QTimer::singleShot(delayMs, this, [this, n] { setOutput(n, true); });
    if (!action.persistent)
        QTimer::singleShot(
            delayMs + kPulseSeconds * 1000, this, [this, n] { setOutput(n, false); });
}

// The event belongs to no input or output, so it goes only to the callback and not through
// publish().
void QRecorderIo::runSendEventAction(const QByteArray &stored)
{
    QPelkSetPelkServerManagerSendReportReq action;
    if (!decodeVideoLink(stored.constData(), stored.size(), action))
        return;
    QDvrEvent e;
    e.time1 = ioNowMs();
    e.time2 = e.time1;
    e.dvrId = m_server->config().dvrId;
    e.source = action.source_num;
    e.sourceName = action.source_name;
    e.type = kEventSystem;
    e.severity = action.severity;
    e.message = action.message;
    m_server->log(
        QStringLiteral("Event sent to the management server (severity %1)").arg(action.severity));
    if (m_post)
        m_post(e);
}

// Registers the kinds of task items served here, with the commands that read and set them. The
// scheduler is remembered because fireInput() needs it, and until then inputs fire nothing.
void QRecorderIo::offerSchedulerItems(QRecorderScheduler *scheduler)
{
    m_scheduler = scheduler;
    // The event that a task tells the management server, whatever fired it.
    scheduler->addKind(
        {QStringLiteral("PelkServerManagerSendReport"), QRecorderScheduler::Action,
            QStringLiteral("SchedulerTolmarcSendEventConfig"),
            QStringLiteral("Send event to the management server"), QStringLiteral("server"),
            QStringLiteral("server"), QStringLiteral("Management server")},
        [this](const QByteArray &stored) { runSendEventAction(stored); });
    scheduler->addItemCommands(IfPelkGetPelkServerManagerSendReport::kId,
        IfPelkSetPelkServerManagerSendReport::kId,
        [](const QString &, const QString &, const QByteArray &stored) {
            QPelkSetPelkServerManagerSendReportReq s;
            // A new action reports a normal event of no source.
            s.severity = 1;
            s.source_num = -1;
            // decodeVideoLink() leaves the record untouched on failure, so the defaults above also
            // stand for a stored item that does not read.
            if (!stored.isEmpty())
                decodeVideoLink(stored.constData(), stored.size(), s);
            QPelkGetPelkServerManagerSendReportRes res;
            res.severity = s.severity;
            res.source_num = s.source_num;
            res.source_name = s.source_name;
            res.message = s.message;
            QRecorderAnswer answer;
            answer.code = kIoDone;
            answer.body = encodeVideoLink(res);
            return answer;
        });
    // A recorder without inputs does not offer the kind at all; outputs are handled the same way
    // below.
    if (inputCount() > 0) {
        scheduler->addKind({QStringLiteral("InputEvent"), QRecorderScheduler::Event,
            QStringLiteral("SchedulerInputEventConfig"), QStringLiteral("Input event"),
            QStringLiteral("input"), QStringLiteral("io"), QStringLiteral("Inputs and outputs")});
        scheduler->addItemCommands(IfSchedulerGetInputEvent::kId, IfSchedulerSetInputEvent::kId,
            [this](const QString &, const QString &, const QByteArray &stored) {
                QSchedulerSetInputEventReq s;
                decodeVideoLink(stored.constData(), stored.size(), s);
                QSchedulerGetInputEventRes res;
                // The answer carries the channels to choose from next to the stored choice. For a
                // new item that choice is the record's default.
                res.inputs = channelItems(QStringLiteral("input"), m_inputNames);
                res.input = s.input;
                res.activationTime = s.activationTime;
                QRecorderAnswer answer;
                answer.code = kIoDone;
                answer.body = encodeVideoLink(res);
                return answer;
            });
    }
    if (outputCount() > 0) {
        // Unlike the input event, an action comes with a function for the scheduler to run.
        scheduler->addKind({QStringLiteral("OutputAction"), QRecorderScheduler::Action,
                               QStringLiteral("SchedulerOutputActionConfig"),
                               QStringLiteral("Activate output"), QStringLiteral("output"),
                               QStringLiteral("io"), QStringLiteral("Inputs and outputs")},
            [this](const QByteArray &stored) { runOutputAction(stored); });
        scheduler->addItemCommands(IfSchedulerGetOutputAction::kId, IfSchedulerSetOutputAction::kId,
            [this](const QString &, const QString &, const QByteArray &stored) {
                QSchedulerSetOutputActionReq s;
                decodeVideoLink(stored.constData(), stored.size(), s);
                QSchedulerGetOutputActionRes res;
                res.outputs = channelItems(QStringLiteral("output"), m_outputNames);
                res.output = s.output;
                res.delayTime = s.delayTime;
                res.persistent = s.persistent;
                QRecorderAnswer answer;
                answer.code = kIoDone;
                answer.body = encodeVideoLink(res);
                return answer;
            });
    }
}

// Channel 2 of group "input" on recorder "dvr1" is "input..live..0..dvr1..2". Notifications,
// stored items and commands are all matched by this exact text.
QString QRecorderIo::channelPath(const QString &group, int n) const
{
    return QStringLiteral("%1..live..0..%2..%3").arg(group, m_server->config().dvrId).arg(n);
}

// Compares against each path built by channelPath() instead of taking the text apart, so another
// recorder's path, a number out of range or one written "02" gives -1.
int QRecorderIo::channelOf(const QString &group, const QString &path) const
{
    const int count = group == QLatin1String("input") ? inputCount() : outputCount();
    for (int n = 0; n < count; ++n)
        if (path == channelPath(group, n))
            return n;
    return -1;
}

// The channels as a tree: an unnamed root, the recorder below it and one item per channel, whose
// object is the path that a task stores.
QString QRecorderIo::channelItems(const QString &group, const QStringList &names) const
{
    QString items = QStringLiteral("<item text=\"%1\" icon=\"dvr\">")
                        .arg(m_server->config().name.toHtmlEscaped());
    for (int n = 0; n < names.size(); ++n)
        items += QStringLiteral("<item object=\"%1\" text=\"%2\" icon=\"%3\"/>")
                     .arg(channelPath(group, n), names[n].toHtmlEscaped(), group);
    return QStringLiteral("<item>") + items + QStringLiteral("</item></item>");
}

// True means that the answer is filled in here. Commands to an output are always answered;
// scheduler commands only when refused, and false lets a valid one go on to be handled elsewhere.
bool QRecorderIo::request(const QRecorderRequest &command, QRecorderAnswer *answer)
{
    if (command.object == QLatin1String("output")) {
        const int n = channelOf(QStringLiteral("output"), command.path);
        if (n < 0) {
            *answer = QRecorderAnswer::refused(QRecorderResult::kWrongObject);
            return true;
        }
        QSetOutputRequest req;
        if (command.type != IfSetOutput::kId) {
            *answer = QRecorderAnswer::refused(QRecorderResult::kUnsupported);
        } else if (!decodeVideoLink(command.data, command.size, req)) {
            *answer = QRecorderAnswer::refused();
        } else {
            // An output already in the wanted state changes nothing, yet the command is still
            // answered as done.
            setOutput(n, req.on);
            *answer = QRecorderAnswer::done();
        }
        return true;
    }
    if (!QRecorderScheduler::isSchedulerObject(command.object))
        return false;
    bool refused = false;
    if (command.type == IfSchedulerSetOutputAction::kId) {
        QSchedulerSetOutputActionReq req;
        // The body is decoded first, so the other tests see fields that were really read. An empty
        // output is accepted as "none chosen yet", but a path that names no output here is
        // refused.
        refused = !decodeVideoLink(command.data, command.size, req) || req.taskId.isEmpty()
            || (!req.output.isEmpty() && channelOf(QStringLiteral("output"), req.output) < 0)
            || req.delayTime < 0 || req.delayTime > 9999;
    } else if (command.type == IfSchedulerSetInputEvent::kId) {
        QSchedulerSetInputEventReq req;
        refused = !decodeVideoLink(command.data, command.size, req) || req.taskId.isEmpty()
            || (!req.input.isEmpty() && channelOf(QStringLiteral("input"), req.input) < 0)
            || req.activationTime < 0 || req.activationTime > 9999;
    } else if (command.type == IfPelkSetPelkServerManagerSendReport::kId) {
        QPelkSetPelkServerManagerSendReportReq req;
        // A source number of -1 is allowed, since a new action starts with it to mean no source.
        refused = !decodeVideoLink(command.data, command.size, req) || req.taskId.isEmpty()
            || req.severity < 0 || req.severity > 3 || req.source_num < -1;
    }
    if (refused)
        answer->code = kIoBadRequest;
    return refused;
}

// Describes the inputs and outputs as XML type elements, leaving out a group that has no channels.
QString QRecorderIo::types() const
{
    QString text;
    auto group = [&](const QString &id, const QString &title, const QStringList &names) {
        if (names.isEmpty())
            return;
        // The live mask holds a "1" for each channel, so three inputs give "111".
        text += QStringLiteral("  <type id=\"%1\" name=\"%2\" shortcut=\"0\" configOnly=\"0\" "
                               "liveMask=\"%3\" archMask=\"\" archMask2=\"\">\n")
                    .arg(id, title, QString(names.size(), QLatin1Char('1')));
        for (int n = 0; n < names.size(); ++n)
            text += QStringLiteral("   <item number=\"%1\" name=\"%2\" properties=\"\" "
                                   "configView=\"\"/>\n")
                        .arg(n)
                        .arg(names[n].toHtmlEscaped());
        text += QStringLiteral("  </type>\n");
    };
    group(QStringLiteral("input"), QStringLiteral("Inputs"), m_inputNames);
    group(QStringLiteral("output"), QStringLiteral("Outputs"), m_outputNames);
    return text;
}
