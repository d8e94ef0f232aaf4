// The POS protocol editor and its test view, each beside bare Qt doing the
// same, with the recorder served in the process:
//
// Load and save: a protocol of 100 event types with 30 field elements each
// loaded into the editor (the command, the document and the form of the
// current type) and saved (its text and the command), against a bare
// QDomDocument::setContent and toString of the same text. Printed: time per
// load and save of each and the speed ratio (bare / ours, aim >= 0.8).
//
// Test view: 1 MiB of sample data and 10,000 parsed events shown (the text
// and the event table, columns fitted), against a bare
// QPlainTextEdit::setPlainText and a QTableWidget filled directly with the
// same items. Printed: time of each and the ratio (aim >= 0.6).
//
// Find: "Find pattern" stepped through the megabyte until no match is left
// (a pattern of every line, then one of 20 lines), against the bare loop of
// the same find: QRegExp::indexIn from match to match, each match selected
// in a QPlainTextEdit with the same text (QPlainTextEdit::setTextCursor).
// Printed: time of each, the number of matches and the ratio (aim >= 0.9);
// beside it the QRegExp::indexIn loop alone, which selects nothing, and the
// selecting loop that also writes each match's value and bytes into a
// QLineEdit, as the view's info line shows them (most of a step's cost is
// that line's text layout).

#include "client/plugins/pos/posprotocoldocument.h"
#include "client/plugins/pos/posprotocolview.h"
#include "client/plugins/pos/posserialbufferview.h"
#include "client/widgets/tabledoubleitem.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QDomDocument>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegExp>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace tolmarc::test;

namespace {

using Clock = std::chrono::steady_clock;
using Doc = QPosProtocolDocument;
constexpr int kTypes = 100;
constexpr int kFieldsPerType = 30;
constexpr int kEvents = 10000;
constexpr int kSampleBytes = 1 << 20;
constexpr int kColumns = 25;
constexpr int kRounds = 50;
const char *const kPath = "object.pos.manager..rec";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F> double bestOf(int rounds, F &&work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, msSince(start));
    }
    return best;
}

// 100 event types, each with the 24 fields of the editor and six elements
// of its own (kept as they are), every pattern in CDATA.
QString bigProtocol()
{
    QPosProtocolDocument document;
    document.create(false);
    document.setLineBreak(QStringLiteral("\\n"));
    for (int type = 0; type < kTypes; ++type)
        for (int field = 0; field < Doc::FieldCount; ++field) {
            const auto f = Doc::Field(field);
            document.setField(type, f,
                QStringLiteral("^T%1 %2 ([0-9]+)\\.([0-9]{2})").arg(type).arg(Doc::elementName(f)),
                Doc::isNumeric(f) ? 100 : 1);
        }
    QDomDocument dom;
    dom.setContent(document.toString());
    QDomElement type = dom.documentElement().firstChildElement().firstChildElement();
    for (; !type.isNull(); type = type.nextSiblingElement()) {
        for (int extra = Doc::FieldCount; extra < kFieldsPerType; ++extra) {
            QDomElement element = dom.createElement(QStringLiteral("note%1").arg(extra));
            element.appendChild(dom.createCDATASection(QStringLiteral("extra %1").arg(extra)));
            type.appendChild(element);
        }
    }
    return dom.toString(1);
}

// One sale a line; 10,000 lines make exactly 1 MiB.
QByteArray sample(QList<QPosParsedEvent> &events, QString &text)
{
    QByteArray bytes;
    bytes.reserve(kSampleBytes);
    const int base = kSampleBytes / kEvents - 1;
    const int longer = kSampleBytes - kEvents * (base + 1);
    for (int i = 0; i < kEvents; ++i) {
        const int length = base + (i < longer ? 1 : 0);
        QByteArray line = QStringLiteral("S Product %1 Q%2 T%3 ")
                              .arg(i % 500)
                              .arg(1 + i % 7)
                              .arg(150 + i % 900)
                              .toLatin1();
        line = line.leftJustified(length, '.', true);
        QPosParsedEvent parsed;
        parsed.pos = bytes.size();
        parsed.size = line.size();
        parsed.line = QString::fromLatin1(line);
        parsed.event.type = 1;
        parsed.event.posId = 0;
        parsed.event.transactionId = i / 10;
        parsed.event.name = QStringLiteral("Product %1").arg(i % 500);
        parsed.event.quantity = (1 + i % 7) * 1000;
        parsed.event.totalPrice = (150 + i % 900) * 10;
        events.append(parsed);
        bytes += line;
        bytes += '\n';
    }
    text = QPosSerialBufferView::displayText(bytes);
    return bytes;
}

QPosEventType saleType()
{
    QPosEventType type;
    type.supported = true;
    type.isTransaction = true;
    type.isName = true;
    type.isQuantity = true;
    type.isTotalPrice = true;
    return type;
}

// The recorder's POS manager: one protocol, the names, and a parse that
// answers the prepared events.
class Recorder
{
public:
    Recorder(IfApp *app, const QString &protocol, const QList<QPosParsedEvent> &events,
        const QString &text)
        : m_protocol(protocol)
        , m_events(events)
        , m_text(text)
        , m_served(app, QLatin1String(kPath), [this](IfMsgBase *command) { handle(command); })
    {
        for (int i = 0; i < kTypes; ++i)
            m_names.append(QStringLiteral("Type %1").arg(i));
        m_types = {QPosEventType(), saleType()};
    }
    IfObjectProxy *proxy() const { return m_served.proxy(); }

private:
    // The response of the command when it is one of type Cmd, else null.
    template <class Cmd> typename Cmd::Response *answer(IfMsgBase *message)
    {
        const auto command = QIfHolder<typename Cmd::InterfaceType>::adopt(
            qIfCast<typename Cmd::InterfaceType>(message));
        return command ? qCmdResponse<Cmd>(command.get()) : nullptr;
    }
    void handle(IfMsgBase *message)
    {
        if (auto *list = answer<QPosGetProtocolList>(message)) {
            list->protocols = {QPosProtocolInfo {QStringLiteral("Big"), false}};
        } else if (auto *protocol = answer<QPosGetProtocol>(message)) {
            protocol->name = QStringLiteral("Big");
            protocol->document = m_protocol;
        } else if (answer<QPosAddProtocol>(message)) {
        } else if (auto *names = answer<QPosGetEventTypes>(message)) {
            names->eventNames = m_names;
        } else if (answer<QPosGetColumnNames>(message)) {
        } else if (auto *config = answer<QPosGetConfig>(message)) {
            config->eventNames = m_names;
            config->events.eventTypes = m_types;
        } else if (auto *parsed = answer<QPosParseBuffer>(message)) {
            parsed->text = m_text;
            parsed->events = m_events;
            parsed->config.eventTypes = m_types;
        } else {
            message->finish(QCmdResult::Failed);
            return;
        }
        message->finish(QCmdResult::Succeeded);
    }

    QString m_protocol;
    QList<QPosParsedEvent> m_events;
    QString m_text;
    QStringList m_names;
    QList<QPosEventType> m_types;
    ServedObject m_served;
};

void bareTable(QTableWidget &table, const QList<QPosParsedEvent> &events)
{
    table.clearContents();
    table.setRowCount(0);
    table.setUpdatesEnabled(false);
    table.setRowCount(events.size());
    for (int row = 0; row < events.size(); ++row) {
        const QPosEvent &e = events.at(row).event;
        auto *type = new QTableWidgetItem(QStringLiteral("Type 1"));
        type->setData(Qt::UserRole, e.type);
        type->setData(Qt::UserRole + 1, events.at(row).pos);
        type->setData(Qt::UserRole + 2, events.at(row).size);
        type->setData(Qt::UserRole + 3, events.at(row).line);
        table.setItem(row, 0, type);
        auto number = [](qint64 n) {
            auto *item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, n);
            return item;
        };
        table.setItem(row, 1, number(e.posId + 1));
        table.setItem(row, 3, number(e.transactionId));
        table.setItem(row, 4, new QTableWidgetItem(e.name));
        table.setItem(row, 5, new QTableWidgetItem(e.code));
        table.setItem(row, 6, new QTableDoubleItem(QString::number(e.quantity / 1000.0, 'g', 6)));
        table.setItem(row, 8, new QTableDoubleItem(QString::number(e.totalPrice / 1000.0, 'f', 2)));
    }
    table.setUpdatesEnabled(true);
    table.resizeColumnsToContents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto fixture = std::make_unique<KivFixture>();
    registerPosMessages(fixture->shell().app()->ioManager());

    const QString protocol = bigProtocol();
    QList<QPosParsedEvent> events;
    QString text;
    const QByteArray bytes = sample(events, text);
    Recorder recorder(fixture->shell().app(), protocol, events, text);

    // Load and save.
    {
        QPosProtocolView editor(fixture->services(), recorder.proxy());
        int saved = 0;
        const double ours = bestOf(kRounds, [&] {
            editor.protocolChanged(QStringLiteral("Big"));
            saved += editor.saveProtocol() ? 1 : 0;
        });
        if (saved != kRounds || editor.document().dom().documentElement().isNull())
            std::fprintf(stderr, "the editor did not load or save the protocol\n");
        int length = 0;
        const double reference = bestOf(kRounds, [&] {
            QDomDocument dom;
            dom.setContent(protocol);
            length += dom.toString(1).size();
        });
        std::printf("protocol load and save (%d types x %d fields, %d KiB): editor %.3f ms, bare "
                    "QDomDocument %.3f ms, ratio %.2f (aim >= 0.8)\n",
            kTypes, kFieldsPerType, int(protocol.size() / 1024), ours, reference, reference / ours);
    }

    // The test view: text and table.
    {
        QPosSerialBufferView view;
        view.setContext(fixture->services(), recorder.proxy());
        view.setProtocol(protocol);
        auto *table = view.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        const double ours = bestOf(5, [&] { view.parseBuffer(bytes); });
        if (!table || table->rowCount() != kEvents)
            std::fprintf(stderr, "the test view did not list the events\n");
        // Set up as the view's text.
        QPlainTextEdit bareText;
        bareText.setReadOnly(true);
        bareText.setFont(QFont(QStringLiteral("Lucida Console")));
        bareText.setLineWrapMode(QPlainTextEdit::NoWrap);
        QTableWidget bare(0, kColumns);
        const double reference = bestOf(5, [&] {
            bareText.setPlainText(QPosSerialBufferView::displayText(bytes));
            bareTable(bare, events);
        });
        std::printf("test view (1 MiB, %d events): view %.3f ms, bare QPlainTextEdit + "
                    "QTableWidget %.3f ms, ratio %.2f (aim >= 0.6)\n",
            kEvents, ours, reference, reference / ours);

        // Find: a pattern that every line matches (the cost of a step) and
        // one that 20 lines match (the scan through the megabyte).
        auto *edit = view.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
        auto *patternEdit = view.findChild<QLineEdit *>(QStringLiteral("pattern"));
        const struct
        {
            QString pattern;
            int matches;
        } finds[] = {{QStringLiteral("T(\\d+) "), kEvents},
            {QStringLiteral("Product 499 Q(\\d+)"), kEvents / 500}};
        for (const auto &find : finds) {
            patternEdit->setText(find.pattern);
            // A find of few matches is short: more rounds even out the noise.
            const int rounds = find.matches > 100 ? 3 : 25;
            int found = 0;
            const double stepping = bestOf(rounds, [&] {
                QTextCursor cursor = edit->textCursor();
                cursor.clearSelection();
                edit->setTextCursor(cursor);
                found = 0;
                for (;;) {
                    view.findPattern();
                    if (!edit->textCursor().hasSelection())
                        break;
                    ++found;
                }
            });
            // The bare loop of the same find: the expression compiled once,
            // each match selected in a QPlainTextEdit holding the same text.
            int bareFound = 0;
            const double loop = bestOf(rounds, [&] {
                QRegExp expression(find.pattern, Qt::CaseSensitive, QRegExp::RegExp);
                bareFound = 0;
                for (int at = expression.indexIn(text, 0); at >= 0;
                     at = expression.indexIn(text, at + expression.matchedLength())) {
                    ++bareFound;
                    if (expression.cap(1).isEmpty())
                        break;
                }
            });
            int selectedFound = 0;
            const double selecting = bestOf(rounds, [&] {
                QRegExp expression(find.pattern, Qt::CaseSensitive, QRegExp::RegExp);
                QTextCursor cursor = bareText.textCursor();
                cursor.clearSelection();
                bareText.setTextCursor(cursor);
                selectedFound = 0;
                for (int at = expression.indexIn(text, 0); at >= 0;
                     at = expression.indexIn(text, at + expression.matchedLength())) {
                    cursor.setPosition(at);
                    cursor.setPosition(at + expression.matchedLength(), QTextCursor::KeepAnchor);
                    bareText.setTextCursor(cursor);
                    ++selectedFound;
                }
            });
            // The same loop also writing what the view's info line shows at
            // each step (the value and the matched bytes) into a line edit:
            // the whole visible work of a step, done bare.
            QLineEdit bareInfo;
            bareInfo.setReadOnly(true);
            int describedFound = 0;
            const double describing = bestOf(rounds, [&] {
                QRegExp expression(find.pattern, Qt::CaseSensitive, QRegExp::RegExp);
                QTextCursor cursor = bareText.textCursor();
                cursor.clearSelection();
                bareText.setTextCursor(cursor);
                describedFound = 0;
                for (int at = expression.indexIn(text, 0); at >= 0;
                     at = expression.indexIn(text, at + expression.matchedLength())) {
                    const int end = at + expression.matchedLength();
                    cursor.setPosition(at);
                    cursor.setPosition(end, QTextCursor::KeepAnchor);
                    bareText.setTextCursor(cursor);
                    const QString value = expression.cap(1);
                    bareInfo.setText(
                        (value.isEmpty() ? QString()
                                         : QStringLiteral("Value found: %1 | ").arg(value))
                        + QPosSerialBufferView::describe(bytes, at, end));
                    bareInfo.setCursorPosition(0);
                    ++describedFound;
                }
                bareInfo.clear();
            });
            if (found != find.matches || bareFound != find.matches || selectedFound != find.matches
                || describedFound != find.matches)
                std::fprintf(stderr,
                    "matches: view %d, bare %d, bare selecting %d, describing %d\n", found,
                    bareFound, selectedFound, describedFound);
            std::printf("find \"%s\" (%d matches in 1 MiB): view %.3f ms (%.1f us a step), bare "
                        "QRegExp::indexIn + QPlainTextEdit::setTextCursor loop %.3f ms, ratio "
                        "%.2f (aim >= 0.9); bare QRegExp::indexIn alone %.3f ms, ratio %.2f\n",
                qPrintable(find.pattern), found, stepping, 1000.0 * stepping / (found + 1),
                selecting, selecting / stepping, loop, loop / stepping);
            std::printf("find \"%s\": the bare loop also describing each match in a QLineEdit as "
                        "the view's info line does %.3f ms, ratio %.2f\n",
                qPrintable(find.pattern), describing, describing / stepping);
        }
    }
    return 0;
}
