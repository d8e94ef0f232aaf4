/*
 * Turns the text of POS terminals into typed events, using regular expressions read from an XML
 * document. compile builds the shared, constant protocol; parseLine then matches one decoded line
 * against its event types, reads the fields through number and captured, and has expand build the
 * on-screen text. Two callers cut bytes into lines for it: Stream::feed takes live data piece by
 * piece and keeps an unfinished line for the next call, while parseBuffer takes a finished block
 * and also reports byte positions. Amounts are whole thousandths throughout, so 12.50 is held as
 * 12500.
 */
#include "recorder/posprotocol.h"

#include <QDomDocument>
#include <QTextCodec>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Indexed by field number: compile stores the pattern of element kFieldNames[f] in fields[f], and
// parseLine switches on the same f. The order must therefore stay that of the field constants, or
// patterns would fill the wrong members.
const char *const kFieldNames[] = {"transaction", "name", "code", "quantity", "unitPrice",
    "totalPrice", "toPay", "discount", "paymentType", "payment", "change", "tax", "cardNo",
    "cashier", "value1", "value2", "value3", "value4", "data1", "data2", "data3", "data4"};

// Prints three decimals, then drops the last one when it is 0: 12500 gives "12.500" and so
// "12.50", while 1234 stays "1.234". The sign is printed separately because -500 / 1000 is 0 and
// would lose it.
QString amountText(qint64 thousandths)
{
    const bool negative = thousandths < 0;
    const qint64 v = negative ? -thousandths : thousandths;
    char text[40];
    int n = snprintf(text, sizeof text, "%s%lld.%03lld", negative ? "-" : "", (long long)(v / 1000),
        (long long)(v % 1000));
    if (n > 0 && text[n - 1] == '0')
        --n; // two decimals unless the third one counts
    return QString::fromLatin1(text, n);
}

// An expression with a group yields that group, so "Total (.+)" gives the amount alone; one
// without a group, or whose groups took no part in the match, yields the whole match.
QString captured(const QRegularExpressionMatch &m)
{
    return (m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0)).trimmed();
}

} // namespace

const char *QPosProtocol::fieldName(int field)
{
    return kFieldNames[field];
}

// Tests ranges of field numbers, so it relies on Quantity to Discount and Value1 to just before
// Data1 being contiguous. parseLine depends on it twice: the default branch of each of its
// switches takes what is left to be a value or a data field.
bool QPosProtocol::isNumeric(int field)
{
    return (field >= Quantity && field <= Discount) || field == Payment || field == Change
        || field == Tax || (field >= Value1 && field < Data1);
}

// Picks out control bytes, keeping tab and the line break bytes. The unsigned cast matters where
// char is signed: bytes from 0x80 up would be negative there, count as below 0x20, and non-ASCII
// text would be lost.
bool QPosProtocol::isSkipped(char c)
{
    const uchar u = uchar(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
}

// Returns null only when the document is too long, is not XML or lacks its frame. Smaller
// problems, such as a bad expression or an unknown code page, leave a usable protocol with a
// fallback, so a non-empty errors text does not by itself mean failure.
std::shared_ptr<const QPosProtocol> QPosProtocol::compile(const QString &document, QString *errors)
{
    QStringList problems;
    auto finish = [&](std::shared_ptr<QPosProtocol> p) {
        if (errors)
            *errors = problems.join(QLatin1Char('\n'));
        return std::shared_ptr<const QPosProtocol>(std::move(p));
    };
    if (document.size() > kMaxDocument) {
        problems << QStringLiteral("The protocol document is longer than %1 characters.")
                        .arg(kMaxDocument);
        return finish(nullptr);
    }
    QDomDocument dom;
    QString message;
    int line = 0, column = 0;
    if (!dom.setContent(document, &message, &line, &column)) {
        problems << QStringLiteral("The protocol is not an XML document: %1 (line %2, column %3).")
                        .arg(message)
                        .arg(line)
                        .arg(column);
        return finish(nullptr);
    }
    const QDomElement root = dom.documentElement();
    const QDomElement eventTypes = root.firstChildElement(QStringLiteral("eventTypes"));
    if (root.tagName() != QLatin1String("posConfig") || eventTypes.isNull()) {
        problems << QStringLiteral("The protocol has no \"posConfig\" with \"eventTypes\".");
        return finish(nullptr);
    }
    auto p = std::make_shared<QPosProtocol>();
    p->m_dontRecord = root.attribute(QStringLiteral("dontRecordInDatabase")).toInt() == 1;
    // As number reads it: 1 takes only the point as decimal mark, 2 only the comma, and any other
    // value, including the 0 of a missing attribute, takes either.
    p->m_decimalSeparator = eventTypes.attribute(QStringLiteral("decimalSeparator")).toInt();
    const QString codePage
        = eventTypes.attribute(QStringLiteral("codePage"), QStringLiteral("UTF-8"));
    p->m_codec = QTextCodec::codecForName(codePage.toLatin1());
    if (!p->m_codec) {
        problems << QStringLiteral("Unknown code page \"%1\"; UTF-8 is used.").arg(codePage);
        p->m_codec = QTextCodec::codecForName("UTF-8");
    }
    // Writes to out only when the pattern is valid, so the caller's fallback or unset state
    // survives a bad one. Optimizing here does the work once, ahead of the matching done for every
    // line.
    auto expression = [&](const QString &pattern, const QString &where, QRegularExpression *out) {
        QRegularExpression e(pattern);
        if (!e.isValid()) {
            problems << QStringLiteral("%1: \"%2\" is not a regular expression: %3")
                            .arg(where, pattern, e.errorString());
            return false;
        }
        e.optimize();
        *out = e;
        return true;
    };
    const QString lineBreak = eventTypes.firstChildElement(QStringLiteral("lineBreak")).text();
    // Marks the breaks that feed can find by a plain byte search. The compared strings are the
    // expression as written in the document, backslashes included, not real line break characters.
    p->m_plainBreak = lineBreak.isEmpty() || lineBreak == QLatin1String("\\r?\\n")
        || lineBreak == QLatin1String("\\n");
    // 106 is the registered MIB number of UTF-8; decode then bypasses the codec.
    p->m_utf8 = p->m_codec && p->m_codec->mibEnum() == 106;
    if (lineBreak.isEmpty()
        || !expression(lineBreak, QStringLiteral("Line break"), &p->m_lineBreak))
        p->m_lineBreak = QRegularExpression(QStringLiteral("\\r?\\n"));
    else if (p->m_lineBreak.match(QString()).hasMatch()) {
        // A break that matches nothing would end a line without moving forward. This test catches
        // expressions such as "x*"; one like "(?=A)" passes it and is caught by the length check
        // in nextBreak.
        problems << QStringLiteral("Line break: \"%1\" matches an empty text; \"\\n\" is used.")
                        .arg(lineBreak);
        p->m_lineBreak = QRegularExpression(QStringLiteral("\\r?\\n"));
    }
    // Event types anywhere below eventTypes, in document order; the first of
    // a number counts.
    const QDomNodeList elements = eventTypes.elementsByTagName(QStringLiteral("eventType"));
    // Holds the type numbers already taken, so a later duplicate is dropped whole and not merged
    // into the first.
    QList<int> seen;
    for (int i = 0; i < elements.size(); ++i) {
        const QDomElement e = elements.at(i).toElement();
        bool ok = false;
        const int type = e.attribute(QStringLiteral("type")).toInt(&ok);
        // The upper limit also bounds the table that config builds, which has an entry for every
        // number up to the highest type.
        if (!ok || type < 0 || type > 1000 || seen.contains(type))
            continue;
        seen << type;
        EventType t;
        t.type = type;
        const QString where = QStringLiteral("Event type %1").arg(type);
        // A type whose event pattern is missing or invalid is still kept, with an empty
        // expression: parseLine passes over it and config shows it as not supported.
        const QString eventPattern = e.firstChildElement(QStringLiteral("eventPattern")).text();
        if (eventPattern.isEmpty()
            || !expression(
                eventPattern, where + QStringLiteral(", event pattern"), &t.eventPattern))
            t.eventPattern = QRegularExpression();
        for (int f = 0; f < FieldCount; ++f) {
            const QDomElement fe = e.firstChildElement(QLatin1String(kFieldNames[f]));
            const QString pattern = fe.text();
            if (fe.isNull() || pattern.isEmpty())
                continue;
            Pattern &field = t.fields[f];
            // Stays false for an invalid expression, so one bad field is left out while the rest
            // of the event type works.
            field.set = expression(pattern,
                where + QStringLiteral(", ") + QLatin1String(kFieldNames[f]), &field.expression);
            // The divisor for amounts sent without a decimal mark: with 100, "1250" means 12.50.
            // Any value but 10, 100 or 1000 becomes 1, which means the text carries its own mark.
            const int format = fe.attribute(QStringLiteral("numberFormat")).toInt();
            field.numberFormat = format == 10 || format == 100 || format == 1000 ? format : 1;
        }
        t.textOSD = e.firstChildElement(QStringLiteral("textOSD")).text();
        // Splits the template once here, so that expand need not search it for tags on every line.
        t.osd = osdPieces(t.textOSD);
        p->m_types.push_back(std::move(t));
    }
    return finish(p);
}

// Builds a table indexed by type number, with at least typeCount entries and more if a type lies
// beyond: typeCount 5 with types 2 and 7 gives 8 entries. Numbers without an event type keep a
// default entry.
QPosEventTypeConfig QPosProtocol::config(int typeCount) const
{
    QPosEventTypeConfig c;
    int count = typeCount;
    for (const EventType &t : m_types)
        count = std::max(count, t.type + 1);
    for (int i = 0; i < count; ++i)
        c.eventTypes.append(QPosEventType());
    for (const EventType &t : m_types) {
        QPosEventType &e = c.eventTypes[t.type];
        auto has = [&t](int f) { return t.fields[f].set; };
        e.supported = t.eventPattern.isValid() && !t.eventPattern.pattern().isEmpty();
        e.isTransaction = has(Transaction);
        e.isName = has(Name);
        e.isCode = has(Code);
        e.isQuantity = has(Quantity);
        e.isUnitPrice = has(UnitPrice);
        e.isTotalPrice = has(TotalPrice);
        e.isDiscount = has(Discount);
        e.isToPay = has(ToPay);
        e.isPaymentType = has(PaymentType);
        e.isPayment = has(Payment);
        e.isChange = has(Change);
        e.isTax = has(Tax);
        e.isCardNo = has(CardNo);
        e.isCashier = has(Cashier);
        for (int i = 0; i < 4; ++i) {
            e.isValue[size_t(i)] = has(Value1 + i);
            e.isData[size_t(i)] = has(Data1 + i);
        }
    }
    return c;
}

// Returns thousandths, or 0 for text that does not read as a number. With format 1 the last
// permitted mark is the decimal one and the others are group marks: "1,234.56" gives 1234560. The
// setting decides a lone mark: "1,234" is 1234 thousandths when the comma may be decimal, but
// 1234000 when only the point is.
qint64 QPosProtocol::number(const QString &text, int format) const
{
    // The number's characters; a longer run than any amount holds is none.
    char digits[48];
    // Currency signs, letters and spaces are passed over. At most 47 characters are kept; a 48th
    // makes the result 0.
    int n = 0;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= '0' && u <= '9') || u == '-' || u == '.' || u == ',') {
            if (n == int(sizeof digits) - 1)
                return 0;
            digits[n++] = char(u);
        }
    }
    // Stays -1 for the formats 10, 100 and 1000, so their marks are all removed and the divisor
    // alone places the decimals: "12.50" with format 100 becomes 1250.
    int separator = -1; // the decimal mark's index
    if (format == 1) {
        for (int i = 0; i < n; ++i)
            if ((digits[i] == '.' && m_decimalSeparator != 2)
                || (digits[i] == ',' && m_decimalSeparator != 1))
                separator = i;
    }
    // The digits without group marks, the decimal point at the separator.
    char clean[sizeof digits + 2];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (i == separator)
            clean[k++] = '.';
        else if (digits[i] != '.' && digits[i] != ',')
            clean[k++] = digits[i];
    }
    clean[k] = 0;
    if (k == 0)
        return 0;
    // from_chars: the same in every locale.
    if (format != 1) {
        long long v = 0;
        const auto r = std::from_chars(clean, clean + k, v);
        // Beyond this a value in thousandths would not fit.
        if (r.ec != std::errc() || v > 9000000000000LL || v < -9000000000000LL)
            return 0;
        // Multiplies before dividing to keep the fraction: 1250 with format 100 gives 12500, where
        // dividing first would give 12000. The limit above holds the product to 9e15, within a
        // qint64.
        return qint64(v) * 1000 / format;
    }
    double v = 0;
    const auto r = std::from_chars(clean, clean + k, v);
    if (r.ec != std::errc() || !std::isfinite(v) || std::fabs(v) > 9e12)
        return 0;
    // Rounds to the nearest thousandth, so 12.3456 becomes 12346 and binary fractions just below a
    // whole thousandth are not cut down.
    return qint64(std::llround(v * 1000.0));
}

// The first event type in document order whose pattern matches wins, so specific types must stand
// before general ones. Returns false and leaves event untouched when none matches.
bool QPosProtocol::parseLine(const QString &line, QPosEvent *event) const
{
    for (const EventType &t : m_types) {
        if (t.eventPattern.pattern().isEmpty() || !t.eventPattern.match(line).hasMatch())
            continue;
        QPosEvent e;
        e.type = t.type;
        e.rawData = line;
        for (int f = 0; f < FieldCount; ++f) {
            const Pattern &p = t.fields[f];
            if (!p.set)
                continue;
            // Each field is searched in the whole line, not just in the part the event pattern
            // matched. A field that is not found keeps the default of QPosEvent.
            const QRegularExpressionMatch m = p.expression.match(line);
            if (!m.hasMatch())
                continue;
            const QString text = captured(m);
            if (isNumeric(f)) {
                const qint64 v = number(text, p.numberFormat);
                switch (f) {
                case Quantity:
                    e.quantity = v;
                    break;
                case UnitPrice:
                    e.unitPrice = v;
                    break;
                case TotalPrice:
                    e.totalPrice = v;
                    break;
                case ToPay:
                    e.toPay = v;
                    break;
                case Discount:
                    e.discount = v;
                    break;
                case Payment:
                    e.payment = v;
                    break;
                case Change:
                    e.change = v;
                    break;
                case Tax:
                    e.tax = v;
                    break;
                default:
                    e.value[size_t(f - Value1)] = v;
                }
                continue;
            }
            switch (f) {
            case Transaction: {
                bool ok = false;
                QString digits;
                for (QChar c : text)
                    if (c.isDigit())
                        digits += c;
                // Joins the digits of the text, so "00-123" gives 123. Eighteen digits always fit
                // a qint64; further ones are cut off at the end, and a text without digits gives
                // -1.
                const qint64 v = digits.left(18).toLongLong(&ok);
                e.transactionId = ok ? v : -1;
                break;
            }
            case Name:
                e.name = text;
                break;
            case Code:
                e.code = text;
                break;
            case PaymentType:
                e.paymentType = text;
                break;
            case CardNo:
                e.cardNo = text;
                break;
            // A non-negative number is the cashier's id, and a second group, if captured, the
            // name: "Cashier (\d+) (\w+)" can deliver both. Anything else is kept as a name.
            case Cashier: {
                bool ok = false;
                const qint64 id = text.toLongLong(&ok);
                if (ok && id >= 0) {
                    e.cashier = id;
                    if (m.lastCapturedIndex() >= 2)
                        e.cashierName = m.captured(2).trimmed();
                } else {
                    e.cashierName = text; // the terminal gives it a number
                }
                break;
            }
            default:
                e.data[size_t(f - Data1)] = text;
            }
        }
        // Must come after the field loop, since expand reads the values from e. Without a template
        // the trimmed line itself is shown.
        e.textOSD = t.textOSD.isEmpty() ? line.trimmed() : expand(t, e, line);
        *event = std::move(e);
        return true;
    }
    return false;
}

// The tags of textOSD, by number: the fields' names where a field has a
// tag, then "cashier", "rawData".
namespace {
// The index here is the case number in expand, with value1 to value4 at 13 to 16 and data1 to
// data4 at 17 to 20. A change of order or a new entry must be made in both places.
const char *const kTags[] = {"name", "code", "quantity", "totalPrice", "toPay", "discount",
    "paymentType", "payment", "change", "tax", "cardNo", "cashier", "rawData", "value1", "value2",
    "value3", "value4", "data1", "data2", "data3", "data4"};
} // namespace

// Each piece is literal text followed by one tag; text after the last tag gets a piece with tag
// -1. "Sum %toPay EUR" becomes {"Sum ", 4} and {" EUR", -1}.
std::vector<QPosProtocol::OsdPiece> QPosProtocol::osdPieces(const QString &textOSD)
{
    // Letters are taken greedily, so "%quantityEUR" is one unknown tag, while "%value12" is value1
    // followed by a "2".
    static const QRegularExpression tag(QStringLiteral("%([A-Za-z]+[0-9]?)"));
    std::vector<OsdPiece> pieces;
    QString literal;
    int last = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(textOSD);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        literal += textOSD.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        int known = -1;
        for (int i = 0; i < int(sizeof kTags / sizeof *kTags); ++i)
            if (m.captured(1) == QLatin1String(kTags[i]))
                known = i;
        if (known < 0) {
            // The literal is not closed here, so an unknown tag merges with the text on both sides
            // of it.
            literal += m.captured(0); // not a tag: shown as written
            continue;
        }
        pieces.push_back({literal, known});
        literal.clear();
    }
    literal += textOSD.mid(last);
    if (!literal.isEmpty())
        pieces.push_back({literal, -1});
    return pieces;
}

QString QPosProtocol::expand(const EventType &t, const QPosEvent &e, const QString &line) const
{
    QString out;
    for (const OsdPiece &piece : t.osd) {
        out += piece.text;
        switch (piece.tag) {
        case -1:
            break;
        case 0:
            out += e.name;
            break;
        case 1:
            out += e.code;
            break;
        case 2:
            out += amountText(e.quantity);
            break;
        case 3:
            out += amountText(e.totalPrice);
            break;
        case 4:
            out += amountText(e.toPay);
            break;
        case 5:
            out += amountText(e.discount);
            break;
        case 6:
            out += e.paymentType;
            break;
        case 7:
            out += amountText(e.payment);
            break;
        case 8:
            out += amountText(e.change);
            break;
        case 9:
            out += amountText(e.tax);
            break;
        case 10:
            out += e.cardNo;
            break;
        case 11:
            // The name is preferred; the number stands in only when there is no name and an id was
            // set.
            out += e.cashierName.isEmpty() && e.cashier >= 0 ? QString::number(e.cashier)
                                                             : e.cashierName;
            break;
        case 12:
            out += line.trimmed();
            break;
        default:
            out += piece.tag < 17 ? amountText(e.value[size_t(piece.tag - 13)])
                                  : e.data[size_t(piece.tag - 17)];
        }
    }
    return out;
}

QString QPosProtocol::decode(const QByteArray &bytes) const
{
    return m_codec && !m_utf8 ? m_codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

// Gives the end of the line and the start of the next one. An empty match counts as no break, so
// nextStart always lies beyond offset and the callers' loops move on.
bool QPosProtocol::nextBreak(const QString &text, int offset, int *lineEnd, int *nextStart) const
{
    const QRegularExpressionMatch m = m_lineBreak.match(text, offset);
    if (!m.hasMatch() || m.capturedLength() == 0)
        return false;
    *lineEnd = m.capturedStart();
    *nextStart = m.capturedEnd();
    return true;
}

// Treats the end of the block as the end of its last line, unlike feed, which would wait for more.
QList<QPosParsedEvent> QPosProtocol::parseBuffer(const QByteArray &bytes, int typeCount) const
{
    QList<QPosParsedEvent> out;
    // Latin-1 maps each byte to one character, so positions in text are also positions in bytes.
    // The line is decoded with the real code page only after it is cut out.
    const QString text = QString::fromLatin1(bytes);
    int offset = 0;
    while (offset < text.size()) {
        int end = 0, next = 0;
        if (!nextBreak(text, offset, &end, &next))
            end = next = text.size();
        // An overlong line is cut, not dropped: the rest is read as the next line.
        if (end - offset > kMaxLine)
            end = next = offset + kMaxLine;
        const QByteArray raw = bytes.mid(offset, end - offset);
        QByteArray clean;
        for (char c : raw)
            if (!isSkipped(c))
                clean += c;
        const QString line = decode(clean);
        if (!line.trimmed().isEmpty()) {
            QPosParsedEvent parsed;
            if (!parseLine(line, &parsed.event)) {
                parsed.event = QPosEvent();
                // Known types run from 0 to typeCount - 1, so this number marks a line that no
                // event type recognised; its text is still reported.
                parsed.event.type = typeCount;
                parsed.event.rawData = line;
            }
            parsed.line = line;
            parsed.pos = offset;
            // Position and size refer to the bytes as passed in, including control bytes removed
            // from the decoded line.
            parsed.size = end - offset;
            out.append(parsed);
        }
        offset = next;
    }
    return out;
}

QPosProtocol::Stream::Stream(std::shared_ptr<const QPosProtocol> protocol)
    : m_protocol(std::move(protocol))
{ }

// Appends to events without clearing it. Control bytes are dropped and counted before lines are
// sought, and lines that match no event type are only counted.
void QPosProtocol::Stream::feed(const QByteArray &bytes, std::vector<QPosEvent> *events)
{
    if (!m_protocol)
        return;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // Data without control bytes, or the run before the first one, is appended in one step; only
    // the remainder is tested byte by byte.
    const char *first = std::find_if(begin, end, isSkipped);
    m_pending.append(begin, int(first - begin));
    for (const char *c = first; c < end; ++c) {
        if (isSkipped(*c))
            ++m_skipped;
        else
            m_pending += *c;
    }
    if (m_protocol->m_plainBreak) {
        // The usual break, found in the bytes themselves.
        int offset = 0;
        while (offset < m_pending.size()) {
            int nl = m_pending.indexOf('\n', offset);
            if (nl < 0 || nl - offset > kMaxLine) {
                if (m_pending.size() - offset <= kMaxLine)
                    break; // the rest waits for its line break
                // Reached only with more than kMaxLine bytes left, so this index is inside the
                // buffer. The first line feed lies further on or is absent, so lineEnd is false
                // and the byte here opens the next piece.
                nl = offset + kMaxLine;
            }
            const bool lineEnd = m_pending[nl] == '\n';
            int end = nl;
            if (lineEnd && end > offset && m_pending[end - 1] == '\r')
                --end;
            // A view into m_pending without a copy, valid only while the buffer is unchanged; the
            // consumed bytes are therefore removed after the loop, which also moves the remainder
            // just once.
            const QString line = m_protocol->decode(
                QByteArray::fromRawData(m_pending.constData() + offset, end - offset));
            offset = lineEnd ? nl + 1 : nl;
            if (line.trimmed().isEmpty())
                continue;
            QPosEvent event;
            if (m_protocol->parseLine(line, &event))
                events->push_back(std::move(event));
            else
                ++m_unrecognised;
        }
        m_pending.remove(0, offset);
        return;
    }
    // The way for other break expressions. Latin-1 again keeps character and byte positions equal,
    // so offset can be used on m_pending below.
    const QString text = QString::fromLatin1(m_pending);
    int offset = 0;
    while (offset < text.size()) {
        int end = 0, next = 0;
        if (!m_protocol->nextBreak(text, offset, &end, &next)) {
            if (text.size() - offset <= kMaxLine)
                break; // the rest waits for its line break
            end = next = offset + kMaxLine;
        }
        // The break found lies too far off: the line is cut before it, and the same break is
        // searched for again from the new offset.
        if (end - offset > kMaxLine)
            end = next = offset + kMaxLine;
        const QString line = m_protocol->decode(m_pending.mid(offset, end - offset));
        offset = next;
        if (line.trimmed().isEmpty())
            continue;
        QPosEvent event;
        if (m_protocol->parseLine(line, &event))
            events->push_back(std::move(event));
        else
            ++m_unrecognised;
    }
    m_pending.remove(0, offset);
}
