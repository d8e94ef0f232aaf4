/*
 * Turns the bytes of serial ports into receipt events, one parser stream per terminal, and answers
 * the clients' requests about terminals, protocols, names and stored events. Bytes go from
 * received through the terminal's stream to events, which stamps and groups them, stores them,
 * publishes them and then offers them to the scheduler. load comes after construction and before
 * use, since it brings back the protocols first and then the terminals that name them. A stream is
 * built from a compiled protocol, so a change of either goes through restartStream. Accepted
 * changes are written to the settings file at once.
 */
#include "recorder/posterminals.h"

#include "recorder/recorderarchive.h"
#include "recorder/recordercamera.h"
#include "recorder/recorderscheduler.h"
#include "recorder/recorderserver.h"
#include "recorder/serialports.h"

#include "messages/serial_messages/serialmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QDateTime>
#include <QSettings>
#include <QUrl>

namespace {

// The position in this list is the event type the protocols use: type 0 is the start of a
// transaction, 7 the cashier, 8 the end. A reordered list would mislabel events already stored, as
// they keep only the number.
const QStringList kDefaultEventNames {QStringLiteral("Transaction start"), QStringLiteral("Item"),
    QStringLiteral("Discount"), QStringLiteral("Subtotal"), QStringLiteral("Total"),
    QStringLiteral("Payment"), QStringLiteral("Void"), QStringLiteral("Cashier"),
    QStringLiteral("Transaction end")};

// The size counts QString characters (UTF-16 units), not bytes, and the limit itself still fits:
// 1024 characters pass, 1025 do not.
bool fits(const QString &text, int size = 1024)
{
    return text.size() <= size;
}

} // namespace

// The map key and settings key of the protocol that load creates when there is none. A changed
// text would leave terminals that use the old name looking for a protocol under that name.
QString QPosTerminals::defaultProtocolName()
{
    return QStringLiteral("Receipt printer");
}

// The protocol of a plain receipt printer, such as the demo's cash register
// prints:
//   RECEIPT #1001 2026-12-28 10:15
//   CASHIER 12 Anna Berg
//   ITEM 2 x Coffee @ 3.20 = 6.40
//   DISCOUNT 0.50
//   TOTAL 8.00
//   PAID CARD 8.00 CHANGE 0.00
//   END
QString QPosTerminals::defaultProtocol()
{
    // The backslashes are doubled for C++ only; the document itself holds single ones. From "ITEM
    // 2 x Coffee @ 3.20 = 6.40" the patterns capture 2, Coffee, 3.20 and 6.40: the name is matched
    // lazily between the x and the @. The TOTAL line fills both totalPrice and toPay from the same
    // number. Each eventPattern is anchored at the start of the line, so a word such as TOTAL
    // inside an item's name does not pick the type.
    return QStringLiteral(
        "<posConfig>\n"
        " <eventTypes codePage=\"UTF-8\" decimalSeparator=\"1\">\n"
        "  <eventType type=\"0\">\n"
        "   <eventPattern><![CDATA[^RECEIPT\\b]]></eventPattern>\n"
        "   <transaction><![CDATA[RECEIPT\\s+#?(\\d+)]]></transaction>\n"
        "   <textOSD><![CDATA[%rawData]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"7\">\n"
        "   <eventPattern><![CDATA[^CASHIER\\b]]></eventPattern>\n"
        "   <cashier><![CDATA[^CASHIER\\s+(\\d+)\\s*(.*)$]]></cashier>\n"
        "   <textOSD><![CDATA[Cashier: %cashier]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"1\">\n"
        "   <eventPattern><![CDATA[^ITEM\\b]]></eventPattern>\n"
        "   <quantity numberFormat=\"1\"><![CDATA[^ITEM\\s+([\\d.]+)\\s*x]]></quantity>\n"
        "   <name><![CDATA[x\\s+(.+?)\\s+@]]></name>\n"
        "   <unitPrice numberFormat=\"1\"><![CDATA[@\\s*([\\d.]+)]]></unitPrice>\n"
        "   <totalPrice numberFormat=\"1\"><![CDATA[=\\s*([\\d.]+)]]></totalPrice>\n"
        "   <textOSD><![CDATA[%name  %totalPrice]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"2\">\n"
        "   <eventPattern><![CDATA[^DISCOUNT\\b]]></eventPattern>\n"
        "   <discount numberFormat=\"1\"><![CDATA[DISCOUNT\\s+([\\d.]+)]]></discount>\n"
        "   <textOSD><![CDATA[Discount  -%discount]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"4\">\n"
        "   <eventPattern><![CDATA[^TOTAL\\b]]></eventPattern>\n"
        "   <totalPrice numberFormat=\"1\"><![CDATA[TOTAL\\s+([\\d.]+)]]></totalPrice>\n"
        "   <toPay numberFormat=\"1\"><![CDATA[TOTAL\\s+([\\d.]+)]]></toPay>\n"
        "   <textOSD><![CDATA[TOTAL  %toPay]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"5\">\n"
        "   <eventPattern><![CDATA[^PAID\\b]]></eventPattern>\n"
        "   <paymentType><![CDATA[^PAID\\s+(\\w+)]]></paymentType>\n"
        "   <payment numberFormat=\"1\"><![CDATA[^PAID\\s+\\w+\\s+([\\d.]+)]]></payment>\n"
        "   <change numberFormat=\"1\"><![CDATA[CHANGE\\s+([\\d.]+)]]></change>\n"
        "   <textOSD><![CDATA[Paid %paymentType %payment, change %change]]></textOSD>\n"
        "  </eventType>\n"
        "  <eventType type=\"8\">\n"
        "   <eventPattern><![CDATA[^END\\b]]></eventPattern>\n"
        "   <textOSD><![CDATA[Thank you]]></textOSD>\n"
        "  </eventType>\n"
        "  <lineBreak><![CDATA[\\r?\\n]]></lineBreak>\n"
        " </eventTypes>\n"
        "</posConfig>\n");
}

// A missing log callback becomes an empty function, so m_log can be called without a test. The
// store gets m_log because log may have been moved from by then, which needs m_log to be declared
// before m_store. Without a server the store's cap is its own maximum.
QPosTerminals::QPosTerminals(QRecorderServer *server, QRecorderSerialPorts *ports,
    const QString &settingsFile, const QString &storeFile, LogCallback log)
    : m_server(server)
    , m_ports(ports)
    , m_settingsFile(settingsFile)
    , m_log(log ? std::move(log) : LogCallback([](const QString &) {}))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_store(std::make_unique<QPosStore>(storeFile, m_log,
          server ? server->config().retentionMaxPosEvents : QPosStore::kMaxEvents))
    , m_eventNames(kDefaultEventNames)
{
    // The listener captures this, so the terminals have to outlive the last call the ports make to
    // it. It is told of each port's bytes; received picks the terminals they belong to.
    if (m_ports)
        m_ports->addListener([this](int port, const QByteArray &bytes) { received(port, bytes); });
    // The timer needs the event loop of this thread and first fires after a whole kPruneMs, which
    // is why load also prunes once itself.
    connect(&m_pruneTimer, &QTimer::timeout, this, &QPosTerminals::prune);
    m_pruneTimer.start(kPruneMs);
}

QPosTerminals::~QPosTerminals() = default;

// Meant for one call on a fresh object, as it adds to the maps without clearing them. The order
// matters: protocols before terminals, and the streams last, since restartStream looks a protocol
// up by its name. Without a settings file only the default protocol is made.
void QPosTerminals::load()
{
    if (!m_settingsFile.isEmpty()) {
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        // QSettings splits groups at slashes, not at dots, so "pos.protocols", "pos" and
        // "pos.terminal.3" are separate top-level sections. That is also why childGroups finds the
        // terminals further down.
        ini.beginGroup(QStringLiteral("pos.protocols"));
        for (const QString &key : ini.childKeys()) {
            // Undoes the encoding of saveProtocol, which keeps a slash in a name from being taken
            // for a nested group. Names beyond kMaxProtocols are left out here but stay in the
            // file.
            const QString name = QUrl::fromPercentEncoding(key.toLatin1());
            if (name.isEmpty() || m_protocols.size() >= kMaxProtocols)
                continue;
            Protocol p;
            p.document
                = QString::fromUtf8(QByteArray::fromBase64(ini.value(key).toString().toLatin1()));
            QString errors;
            // A document that does not compile is still kept, so a client can fetch its text and
            // correct it. Its compiled pointer may be null then, and a terminal that uses it gets
            // no stream.
            p.compiled = QPosProtocol::compile(p.document, &errors);
            if (!errors.isEmpty())
                m_log(QStringLiteral("POS protocol \"%1\": %2").arg(name, errors));
            m_protocols.insert(name, p);
        }
        ini.endGroup();
        ini.beginGroup(QStringLiteral("pos"));
        // Only a stored list replaces the default names; a missing key leaves them in place. A
        // list that is too long is cut to kMaxEventNames.
        if (ini.contains(QStringLiteral("eventNames")))
            m_eventNames
                = ini.value(QStringLiteral("eventNames")).toStringList().mid(0, kMaxEventNames);
        const QStringList values = ini.value(QStringLiteral("valueNames")).toStringList();
        const QStringList datas = ini.value(QStringLiteral("dataNames")).toStringList();
        // value(i) gives an empty string past the end of a list, so a short or missing list leaves
        // the remaining columns unnamed instead of failing.
        for (int i = 0; i < 4; ++i) {
            m_columns.valueNames[size_t(i)] = values.value(i);
            m_columns.dataNames[size_t(i)] = datas.value(i);
        }
        ini.endGroup();
        for (const QString &group : ini.childGroups()) {
            if (!group.startsWith(QLatin1String("pos.terminal.")))
                continue;
            bool ok = false;
            // 13 is the length of "pos.terminal.", so "pos.terminal.12" gives id 12. A group with
            // no number there, or one out of range, is passed over before m_terminals[id] could
            // create an entry for it.
            const int id = group.mid(13).toInt(&ok);
            if (!ok || id < 0 || id > kMaxTerminalId || int(m_terminals.size()) >= kMaxTerminals)
                continue;
            ini.beginGroup(group);
            Terminal &t = m_terminals[id];
            t.device.id = id;
            t.device.serialPort = ini.value(QStringLiteral("serialPort")).toString();
            t.device.protocol = ini.value(QStringLiteral("protocol")).toString();
            t.device.description = ini.value(QStringLiteral("description")).toString();
            // -1 stands for no extra camera; the default is given here because a missing key would
            // otherwise read as 0, which is a valid number.
            t.device.auxCamera1 = ini.value(QStringLiteral("auxCamera1"), -1).toInt();
            t.device.auxCamera2 = ini.value(QStringLiteral("auxCamera2"), -1).toInt();
            t.device.additionalPosId = ini.value(QStringLiteral("additionalPosId")).toString();
            t.device.reserved1 = ini.value(QStringLiteral("reserved1")).toString();
            t.device.reserved2 = ini.value(QStringLiteral("reserved2")).toString();
            ini.endGroup();
        }
    }
    // Also true after a restart when the last protocol had been deleted, so the default one comes
    // back then.
    if (m_protocols.isEmpty()) {
        // A first start: one protocol to begin with.
        Protocol p;
        p.document = defaultProtocol();
        p.compiled = QPosProtocol::compile(p.document, nullptr);
        m_protocols.insert(defaultProtocolName(), p);
        saveProtocol(defaultProtocolName());
    }
    for (auto &t : m_terminals) {
        // The terminal stays configured and merely gets no stream; it starts to parse once a
        // protocol of that name is added. Texts count terminals from 1, so id 0 is logged as "POS
        // 1".
        if (!t.second.device.protocol.isEmpty() && !m_protocols.contains(t.second.device.protocol))
            m_log(QStringLiteral("POS %1: no protocol \"%2\"")
                      .arg(t.first + 1)
                      .arg(t.second.device.protocol));
        restartStream(t.second);
    }
    prune();
}

// Replaces the stream by a fresh one for the terminal's present protocol, or by none when that is
// unset, unknown or not compiled. The receipt state in t (group, transaction, cashier, lines) is
// left alone, so a receipt in progress keeps its group across the change.
void QPosTerminals::restartStream(Terminal &t)
{
    // The count lives in the stream and would be lost with it, so it is added to the running sum
    // first.
    if (t.stream)
        m_skippedBefore += t.stream->skippedBytes();
    auto it = m_protocols.constFind(t.device.protocol);
    t.stream = it != m_protocols.constEnd() && it->compiled
        ? std::make_unique<QPosProtocol::Stream>(it->compiled)
        : nullptr;
}

// The sum of the streams already gone and those still alive. If a stream that skipped 40 bytes is
// replaced, m_skippedBefore grows by 40 and the new stream starts its own count, so the total does
// not drop.
qint64 QPosTerminals::skippedBytes() const
{
    qint64 n = m_skippedBefore;
    for (const auto &t : m_terminals)
        if (t.second.stream)
            n += t.second.stream->skippedBytes();
    return n;
}

// Two terminals may name the same port: each has its own stream and parses the same bytes by its
// own protocol. The port is looked up anew on each call, so a changed serialPort setting takes
// effect with the next bytes.
void QPosTerminals::received(int port, const QByteArray &bytes)
{
    for (auto &entry : m_terminals) {
        Terminal &t = entry.second;
        if (!t.stream || !m_ports || m_ports->portOfObject(t.device.serialPort) != port)
            continue;
        std::vector<QPosEvent> found;
        t.stream->feed(bytes, &found);
        if (!found.empty())
            events(t, &found);
    }
}

// Completes the parsed events with what only the terminal knows and passes them on. t.stream must
// not be null, as its protocol is asked whether to record.
void QPosTerminals::events(Terminal &t, std::vector<QPosEvent> *found)
{
    const qint64 now = m_clock();
    // localTime is the UTC time moved by the zone's offset, so it reads as local clock time when
    // formatted as UTC: at UTC+1 it is 3600000 ms ahead. The events of one read share one time.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
    for (QPosEvent &e : *found) {
        e.posId = t.device.id;
        e.time = now;
        e.localTime = now + offset;
        // Type 0 begins a receipt, and so does another transaction number.
        if (e.type == 0 || (e.transactionId >= 0 && e.transactionId != t.transaction)) {
            // A new receipt starts with no cashier and no lines, so nothing of the previous one
            // shows up in it. After "RECEIPT #1001" the transaction is 1001; the item lines that
            // follow carry no number, fail the test above and stay in this group.
            t.group = m_store->newGroupId();
            t.transaction = e.transactionId >= 0 ? e.transactionId : -1;
            t.cashier = -1;
            t.cashierName.clear();
            t.lines.clear();
        } else if (t.group < 0) {
            // The first event seen is in the middle of a receipt, for example when the program
            // starts while one is printing. It still gets a group, because events are stored and
            // looked up by it.
            t.group = m_store->newGroupId();
        }
        e.groupId = t.group;
        // Overwrites what the parser found, so lines without a number of their own carry the
        // receipt's number too, or -1 when the receipt has none.
        e.transactionId = t.transaction;
        if (e.cashier >= 0 || !e.cashierName.isEmpty()) {
            // The store settles the id: it finds the cashier by name or makes a new one, and
            // records the login. A cashier given by number alone shows that id as the name if the
            // receipt has no name so far.
            t.cashier = m_store->cashierOf(e.cashierName, e.cashier, t.device.id, now);
            if (!e.cashierName.isEmpty())
                t.cashierName = e.cashierName;
            else if (t.cashierName.isEmpty())
                t.cashierName = QString::number(t.cashier);
        }
        // Set on each event, not just the cashier line, so that later items can be searched by
        // cashier. Events before the cashier line of a receipt keep -1 and no name.
        e.cashier = t.cashier;
        e.cashierName = t.cashierName;
        // The live picture text comes from these lines rather than from the store, so it also
        // works for a protocol that does not record. Only the newest kOsdLines are kept.
        t.lines.push_back(e.textOSD);
        while (int(t.lines.size()) > kOsdLines)
            t.lines.pop_front();
        t.lastEventMs = now;
    }
    // Storing comes before publishing because add gives the events their ids, which the notices
    // then carry. With dontRecord the events are still published and offered to the scheduler, but
    // without a store id.
    const bool record = !t.stream->protocol()->dontRecord();
    if (record)
        m_store->add(found);
    const QString path = QStringLiteral("pos..live..0..%1..%2")
                             .arg(m_server ? m_server->config().dvrId : QString())
                             .arg(t.device.id);
    for (const QPosEvent &e : *found) {
        if (m_server) {
            QPosEventNotifyData data;
            data.event = e;
            data.auxCamera1 = t.device.auxCamera1;
            data.auxCamera2 = t.device.auxCamera2;
            m_server->publish(IfPosEventNotify::kId, path, encodeVideoLink(data));
        }
        // The lambda holds e by reference, so fire has to run it before it returns and must not
        // keep it for later.
        if (m_scheduler)
            m_scheduler->fire(QStringLiteral("PosEvent"),
                [this, &e](const QByteArray &stored) { return firesOn(stored, e); });
    }
}

// Tells whether a stored scheduler item matches an event. Each condition that is set must hold; an
// empty deviceId or name, a negative posId or eventType and a price bound of 0 or less count as
// unset. Bytes that cannot be decoded match nothing.
bool QPosTerminals::firesOn(const QByteArray &stored, const QPosEvent &e) const
{
    QSetPosSchedulerEventRequest s;
    if (!decodeVideoLink(stored.constData(), stored.size(), s))
        return false;
    if (!s.deviceId.isEmpty() && m_server && s.deviceId != m_server->config().dvrId)
        return false;
    if (s.posId >= 0 && s.posId != e.posId)
        return false;
    if (s.eventType >= 0 && s.eventType != e.type)
        return false;
    // The scheduler's bounds are hundredths, the events' thousandths.
    if (s.minPrice > 0 && e.totalPrice < qint64(s.minPrice) * 10)
        return false;
    // A maxPrice of 500 is 5.00 and becomes 5000 thousandths, so an event of 5.00 still matches
    // and one of 5.01 (5010) does not. The cast comes before the multiplication so that a large
    // bound cannot overflow an int.
    if (s.maxPrice > 0 && e.totalPrice > qint64(s.maxPrice) * 10)
        return false;
    return s.name.isEmpty() || e.name.contains(s.name, Qt::CaseInsensitive);
}

// The text to draw on a camera's frame; the camera's number is also the terminal's id. For the
// archive the store is asked for the receipt at timeMs, while live frames ignore timeMs and go by
// the clock. An unknown terminal gives an empty text.
QByteArray QPosTerminals::frameText(int camera, qint64 timeMs, bool archive)
{
    auto it = m_terminals.find(camera);
    if (it == m_terminals.end())
        return QByteArray();
    QStringList lines;
    if (archive) {
        lines = m_store->linesAt(camera, timeMs, kOsdHoldMs, kOsdLines);
    } else {
        const Terminal &t = it->second;
        // Live lines vanish kOsdHoldMs after the last event, the same limit linesAt gets for the
        // archive, so both views drop a finished receipt alike.
        if (t.lines.empty() || m_clock() - t.lastEventMs > kOsdHoldMs)
            return QByteArray();
        for (const QString &line : t.lines)
            lines << line;
    }
    // The line break separates the lines in the result, so one inside an event's text would split
    // it into two and exceed kOsdLines.
    for (QString &line : lines)
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The limit of 4096 counts bytes after the conversion to UTF-8, not characters.
    return lines.join(QLatin1Char('\n')).toUtf8().left(4096);
}

void QPosTerminals::prune()
{
    const qint64 now = m_clock();
    if (m_server) {
        const int days = m_server->config().retentionMaxDays;
        // The cast keeps the product in 64 bits: 25 days are already 2160000000 ms, more than a
        // 32-bit int holds. With 0 days or fewer there is no limit by age.
        if (days > 0)
            m_store->prune(now - qint64(days) * 86400000);
        // A terminal's receipts go with its camera's oldest recording.
        if (QRecorderArchive *archive = m_server->archive()) {
            for (const auto &t : m_terminals) {
                QRecorderCamera *camera = m_server->camera(t.first);
                if (!camera || !camera->config().record)
                    continue;
                // The first span is taken as the oldest, which relies on spans returning them in
                // order of time. A terminal whose camera does not record, or has no recording yet,
                // is skipped here, since there is no oldest picture to go by.
                const std::vector<QRecorderSpan> spans = archive->spans(t.first, 0, now);
                if (!spans.empty())
                    m_store->prune(spans.front().startMs, t.first);
            }
        }
    } else {
        // No event lies before time 0, so without a server this enforces only the store's cap.
        m_store->prune(0);
    }
}

void QPosTerminals::offerSchedulerItems(QRecorderScheduler *scheduler)
{
    m_scheduler = scheduler;
    scheduler->addKind({QStringLiteral("PosEvent"), QRecorderScheduler::Event,
        QStringLiteral("PosSchedulerEventConfig"), QStringLiteral("POS event"),
        QStringLiteral("pos"), QStringLiteral("pos"), QStringLiteral("POS")});
    // The answer fills the client's edit form for a scheduler item. A stored value that cannot be
    // decoded, as for a new item, gives this recorder's own id and -1 for any terminal and any
    // event type.
    scheduler->addItemCommands(IfPosGetSchedulerEvent::kId, IfPosSetSchedulerEvent::kId,
        [this](const QString &, const QString &, const QByteArray &stored) {
            QSetPosSchedulerEventRequest s;
            const bool set = decodeVideoLink(stored.constData(), stored.size(), s);
            QGetPosSchedulerEventResponse res;
            const QString dvrId = m_server ? m_server->config().dvrId : QString();
            res.deviceNames << (m_server ? m_server->config().name : dvrId);
            res.deviceIds << dvrId;
            res.deviceId = set ? s.deviceId : dvrId;
            res.posId = set ? s.posId : -1;
            res.eventType = set ? s.eventType : -1;
            res.minPrice = s.minPrice;
            res.maxPrice = s.maxPrice;
            res.name = s.name;
            for (const auto &t : m_terminals) {
                // The client finds a terminal's name by its id as the index, so gaps are filled
                // with empty names. Terminals 0 and 3 without descriptions give "POS 1", "", "",
                // "POS 4".
                while (res.infoPosList.size() < t.first)
                    res.infoPosList << QString();
                res.infoPosList << (t.second.device.description.isEmpty()
                        ? QStringLiteral("POS %1").arg(t.first + 1)
                        : t.second.device.description);
            }
            res.infoPosEvents = m_eventNames;
            return QRecorderAnswer::done(encodeVideoLink(res));
        });
}

// The two object names here are the ones request accepts, so they have to change together.
QString QPosTerminals::configItems() const
{
    return QStringLiteral("  <item object=\"object.pos\" view=\"\" name=\"POS\" icon=\"pos\"/>\n"
                          "  <item object=\"object.pos.manager\" view=\"PosManagerView\" "
                          "name=\"POS manager\" icon=\"pos\"/>\n");
}

QString QPosTerminals::types() const
{
    if (m_terminals.empty())
        return QString();
    // The mask has one digit per id up to the highest, and the map is sorted, so its last key
    // gives the length. Terminals 0 and 3 make "1001".
    const int count = m_terminals.rbegin()->first + 1;
    QString mask(count, QLatin1Char('0'));
    for (const auto &t : m_terminals)
        mask[t.first] = QLatin1Char('1');
    QString text = QStringLiteral("  <type id=\"pos\" name=\"POS\" shortcut=\"0\" configOnly=\"0\" "
                                  "liveMask=\"%1\" archMask=\"%1\" archMask2=\"\">\n")
                       .arg(mask);
    // A description is free text from a client and has to be escaped for the attribute. It is also
    // filled in last, so a "%2" inside it is not taken for a placeholder.
    for (const auto &t : m_terminals)
        text += QStringLiteral("   <item number=\"%1\" name=\"%2\" properties=\"\" "
                               "configView=\"\"/>\n")
                    .arg(t.first)
                    .arg(recorderXmlAttribute(t.second.device.description.isEmpty()
                            ? QStringLiteral("POS %1").arg(t.first + 1)
                            : t.second.device.description));
    return text + QStringLiteral("  </type>\n");
}

QPosEventTypeConfig QPosTerminals::deviceConfig() const
{
    // The union of what the protocols in use fill; every protocol when no
    // terminal uses one.
    QList<std::shared_ptr<const QPosProtocol>> used;
    for (const auto &t : m_terminals) {
        auto it = m_protocols.constFind(t.second.device.protocol);
        if (it != m_protocols.constEnd() && it->compiled)
            used << it->compiled;
    }
    if (used.isEmpty())
        for (const Protocol &p : m_protocols)
            if (p.compiled)
                used << p.compiled;
    QPosEventTypeConfig out;
    // The result has at least one entry per event name, and the loop below adds more if a protocol
    // uses types beyond the names.
    for (int i = 0; i < m_eventNames.size(); ++i)
        out.eventTypes.append(QPosEventType());
    for (const auto &p : used) {
        const QPosEventTypeConfig c = p->config(m_eventNames.size());
        while (out.eventTypes.size() < c.eventTypes.size())
            out.eventTypes.append(QPosEventType());
        for (int i = 0; i < c.eventTypes.size(); ++i) {
            QPosEventType &o = out.eventTypes[i];
            const QPosEventType &e = c.eventTypes[i];
            // The arrays a and b pair up by position, so a new flag must go to the same place in
            // both. sizeof b serves as the number of flags because a bool takes one byte. A
            // protocol used by two terminals is merged twice, which changes nothing in an OR.
            bool *a[] = {&o.supported, &o.isTransaction, &o.isName, &o.isCode, &o.isQuantity,
                &o.isUnitPrice, &o.isTotalPrice, &o.isDiscount, &o.isToPay, &o.isPaymentType,
                &o.isPayment, &o.isChange, &o.isTax, &o.isCardNo, &o.isCashier};
            const bool b[] = {e.supported, e.isTransaction, e.isName, e.isCode, e.isQuantity,
                e.isUnitPrice, e.isTotalPrice, e.isDiscount, e.isToPay, e.isPaymentType,
                e.isPayment, e.isChange, e.isTax, e.isCardNo, e.isCashier};
            for (size_t k = 0; k < sizeof b; ++k)
                *a[k] = *a[k] || b[k];
            for (size_t k = 0; k < 4; ++k) {
                o.isValue[k] = o.isValue[k] || e.isValue[k];
                o.isData[k] = o.isData[k] || e.isData[k];
            }
        }
    }
    return out;
}

// False means the request is for another object or is not handled here; answer is untouched then,
// so the caller can offer the request elsewhere.
bool QPosTerminals::request(const QRecorderRequest &request, QRecorderAnswer *answer)
{
    if (request.object != QLatin1String("object.pos")
        && request.object != QLatin1String("object.pos.manager"))
        return false;
    bool taken = false;
    const QRecorderAnswer a = command(request, &taken);
    if (taken)
        *answer = a;
    return taken;
}

QRecorderAnswer QPosTerminals::command(const QRecorderRequest &r, bool *taken)
{
    *taken = true;
    const QIfId &type = r.type;
    if (type == IfPosGetConfig::kId) {
        QPosConfigResponse res;
        res.eventNames = m_eventNames;
        res.columns = m_columns;
        res.events = deviceConfig();
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosGetList::kId) {
        QPosGetListResponse res;
        for (const auto &t : m_terminals)
            res.pos << t.second.device;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosSet::kId) {
        QPosSetRequest req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        const QPosDevice &d = req.posDevice;
        // The limit on the number of terminals applies to new ids only, so an existing terminal
        // can still be changed when the table is full. An empty protocol or port is accepted and
        // leaves the terminal idle.
        const bool known = m_terminals.count(d.id) != 0;
        if (d.id < 0 || d.id > kMaxTerminalId
            || (!known && int(m_terminals.size()) >= kMaxTerminals) || !fits(d.serialPort)
            || !fits(d.protocol) || !fits(d.description) || !fits(d.additionalPosId)
            || !fits(d.reserved1) || !fits(d.reserved2)
            || (!d.protocol.isEmpty() && !m_protocols.contains(d.protocol))
            || (!d.serialPort.isEmpty() && m_ports && m_ports->portOfObject(d.serialPort) < 0))
            return QRecorderAnswer::refused();
        // Creates the entry if it is new, so this must come after the checks: a refused request
        // would otherwise leave an empty terminal behind.
        Terminal &t = m_terminals[d.id];
        t.device = d;
        restartStream(t);
        saveTerminal(d.id);
        return QRecorderAnswer::done();
    }
    if (type == IfPosDel::kId) {
        QPosDelRequest req;
        if (!decodeVideoLink(r.data, r.size, req) || !m_terminals.count(req.id))
            return QRecorderAnswer::refused();
        if (m_terminals[req.id].stream)
            m_skippedBefore += m_terminals[req.id].stream->skippedBytes();
        m_terminals.erase(req.id);
        // Called after the erase on purpose: saveTerminal no longer finds the id and so just
        // removes its group from the file.
        saveTerminal(req.id);
        return QRecorderAnswer::done();
    }
    if (type == IfPosGetSerialPorts::kId) {
        QPosGetSerialPortsResponse res;
        res.xml = m_ports ? m_ports->portDocument() : QStringLiteral("<item/>");
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfSerialGetCaptureBuffer::kId && m_ports) {
        // The protocol test view imports the captured bytes from here.
        QRecorderRequest owner = r;
        // The ports answer under their own object name, so the request is passed on as a copy with
        // that name.
        owner.object = QStringLiteral("object.serial");
        QRecorderAnswer a;
        if (m_ports->request(owner, &a))
            return a;
        return QRecorderAnswer::refused();
    }
    if (type == IfPosGetProtocolList::kId) {
        QPosGetProtocolListResponse res;
        for (auto it = m_protocols.constBegin(); it != m_protocols.constEnd(); ++it)
            res.protocols << QPosProtocolInfo {it.key(), false};
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosGetProtocol::kId) {
        QPosGetProtocolRequest req;
        if (!decodeVideoLink(r.data, r.size, req) || !m_protocols.contains(req.id))
            return QRecorderAnswer::refused();
        QPosGetProtocolResponse res;
        res.name = req.id;
        res.document = m_protocols[req.id].document;
        res.readOnly = m_protocols[req.id].readOnly;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosAddProtocol::kId) {
        QPosAddProtocolRequest req;
        if (!decodeVideoLink(r.data, r.size, req) || req.name.trimmed().isEmpty()
            || !fits(req.name, 128))
            return QRecorderAnswer::refused();
        // This iterator is used up to the error text below; the insertion into m_protocols after
        // that may invalidate it.
        auto old = m_protocols.constFind(req.name);
        if (old != m_protocols.constEnd() && old->readOnly)
            return QRecorderAnswer::refused();
        if (old == m_protocols.constEnd() && m_protocols.size() >= kMaxProtocols)
            return QRecorderAnswer::refused(QRecorderResult::kFailed);
        QString errors;
        std::shared_ptr<const QPosProtocol> compiled = QPosProtocol::compile(req.document, &errors);
        QPosAddProtocolResponse res;
        if (!compiled || !errors.isEmpty()) {
            // Nothing half-working replaces what the terminals use.
            res.errors = errors
                + (old == m_protocols.constEnd()
                        ? QStringLiteral("\nThe protocol was not stored.")
                        : QStringLiteral("\nThe protocol was not stored; the stored one is kept."));
            if (compiled)
                res.config = compiled->config(m_eventNames.size());
            m_log(QStringLiteral("(%1) POS protocol \"%2\" refused: %3")
                      .arg(r.peer, req.name, errors.section(QLatin1Char('\n'), 0, 0)));
            // Compile errors go back inside a successful answer, since a refusal would have no
            // room for their text. When the document compiled in part, the answer also has the
            // resulting config.
            return QRecorderAnswer::done(encodeVideoLink(res));
        }
        Protocol &p = m_protocols[req.name];
        p.document = req.document;
        p.compiled = compiled;
        saveProtocol(req.name);
        // Running streams were built from the old compiled protocol, so those that use this name
        // are restarted to take up the new one.
        for (auto &t : m_terminals)
            if (t.second.device.protocol == req.name)
                restartStream(t.second);
        res.config = compiled->config(m_eventNames.size());
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosDelProtocol::kId) {
        QPosDelProtocolRequest req;
        if (!decodeVideoLink(r.data, r.size, req) || !m_protocols.contains(req.id)
            || m_protocols[req.id].readOnly)
            return QRecorderAnswer::refused();
        m_protocols.remove(req.id);
        saveProtocol(req.id);
        // The terminals keep the removed name in their settings but lose their stream. Adding a
        // protocol of the same name later starts them again.
        for (auto &t : m_terminals)
            if (t.second.device.protocol == req.id) {
                m_log(QStringLiteral("POS %1: its protocol \"%2\" was removed")
                          .arg(t.first + 1)
                          .arg(req.id));
                restartStream(t.second);
            }
        return QRecorderAnswer::done();
    }
    // A dry run for the test view: it compiles the document and parses the bytes sent along, and
    // touches neither the stored protocols nor the terminals' streams.
    if (type == IfPosParseBuffer::kId) {
        QPosParseBufferRequest req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        QPosParseBufferResponse res;
        const QByteArray buffer = req.buffer.left(kMaxParseBuffer);
        // Latin-1 turns each byte into exactly one character, so a position in the text equals the
        // position in the buffer whatever code page the protocol names.
        res.text = QString::fromLatin1(buffer);
        std::shared_ptr<const QPosProtocol> compiled
            = QPosProtocol::compile(req.document, &res.errors);
        // Appended after compile, which is given the same string for its own errors.
        if (req.buffer.size() > kMaxParseBuffer)
            res.errors
                += QStringLiteral("\nOnly the first %1 bytes were parsed.").arg(kMaxParseBuffer);
        if (compiled) {
            res.events = compiled->parseBuffer(buffer, m_eventNames.size());
            res.config = compiled->config(m_eventNames.size());
        }
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosGetEventTypes::kId) {
        QPosGetEventTypesResponse res;
        res.eventNames = m_eventNames;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosSetEventTypes::kId) {
        QPosSetEventTypesRequest req;
        if (!decodeVideoLink(r.data, r.size, req) || req.eventNames.size() > kMaxEventNames)
            return QRecorderAnswer::refused();
        // The names are checked before the first change, so a refusal leaves the old list whole.
        for (const QString &n : req.eventNames)
            if (!fits(n, 256))
                return QRecorderAnswer::refused();
        m_eventNames = req.eventNames;
        saveNames();
        return QRecorderAnswer::done();
    }
    if (type == IfPosGetColumnNames::kId) {
        QPosGetColumnNamesResponse res;
        res.columns = m_columns;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosSetColumnNames::kId) {
        QPosSetColumnNamesRequest req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        for (size_t i = 0; i < 4; ++i)
            if (!fits(req.columns.valueNames[i], 256) || !fits(req.columns.dataNames[i], 256))
                return QRecorderAnswer::refused();
        m_columns = req.columns;
        saveNames();
        return QRecorderAnswer::done();
    }
    if (type == IfPosCashiersQuery::kId) {
        QPosCashiersQueryResponse res;
        res.cashiers = m_store->cashiers();
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosEventQuery::kId) {
        QPosEventQueryRequest req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        const QPosEventQueryResponse res = m_store->query(req);
        // Only a store that is not open turns into a refusal; with an open one, an error reaches
        // the client in the response's own field.
        if (!res.error.isEmpty() && res.events.isEmpty() && res.totalCount == 0
            && !m_store->isOpen())
            return QRecorderAnswer::refused(QRecorderResult::kFailed);
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfPosGetNextEvents::kId) {
        QPosGetNextEventsReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        QPosGetNextEventsRes res;
        res.events = m_store->nextEvents(req);
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    // Served elsewhere (the images by the server, the scheduler's item by
    // the scheduler object): not on these objects.
    *taken = false;
    return QRecorderAnswer::refused(QRecorderResult::kUnsupported);
}

// Writes the terminal as it is in the map, or deletes its group if it is no longer there, so
// adding, changing and removing share this method. The group is removed first so that no old key
// survives.
void QPosTerminals::saveTerminal(int id) const
{
    if (m_settingsFile.isEmpty())
        return;
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    const QString group = QStringLiteral("pos.terminal.%1").arg(id);
    ini.remove(group);
    auto it = m_terminals.find(id);
    if (it != m_terminals.end()) {
        const QPosDevice &d = it->second.device;
        ini.beginGroup(group);
        ini.setValue(QStringLiteral("serialPort"), d.serialPort);
        ini.setValue(QStringLiteral("protocol"), d.protocol);
        ini.setValue(QStringLiteral("description"), d.description);
        ini.setValue(QStringLiteral("auxCamera1"), d.auxCamera1);
        ini.setValue(QStringLiteral("auxCamera2"), d.auxCamera2);
        ini.setValue(QStringLiteral("additionalPosId"), d.additionalPosId);
        ini.setValue(QStringLiteral("reserved1"), d.reserved1);
        ini.setValue(QStringLiteral("reserved2"), d.reserved2);
        ini.endGroup();
    }
    ini.sync();
}

// Mirrors the map like saveTerminal: a name that is gone has its key removed. The document is
// stored as Base64 of its UTF-8 text, which keeps line breaks, quotes and non-ASCII letters out of
// the INI syntax.
void QPosTerminals::saveProtocol(const QString &name) const
{
    if (m_settingsFile.isEmpty())
        return;
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("pos.protocols"));
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(name));
    auto it = m_protocols.constFind(name);
    if (it == m_protocols.constEnd())
        ini.remove(key);
    else
        ini.setValue(key, QString::fromLatin1(it->document.toUtf8().toBase64()));
    ini.endGroup();
    ini.sync();
}

void QPosTerminals::saveNames() const
{
    if (m_settingsFile.isEmpty())
        return;
    QSettings ini(m_settingsFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("pos"));
    ini.setValue(QStringLiteral("eventNames"), m_eventNames);
    QStringList values, datas;
    // All four names of each kind are written, empty ones included, because load assigns them by
    // position.
    for (size_t i = 0; i < 4; ++i) {
        values << m_columns.valueNames[i];
        datas << m_columns.dataNames[i];
    }
    ini.setValue(QStringLiteral("valueNames"), values);
    ini.setValue(QStringLiteral("dataNames"), datas);
    ini.endGroup();
    ini.sync();
}
