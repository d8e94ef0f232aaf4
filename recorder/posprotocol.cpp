#include "recorder/posprotocol.h"

#include <QDomDocument>
#include <QTextCodec>

#include <cmath>

namespace {

const char *const kFieldNames[] = {"transaction", "name", "code", "quantity", "unitPrice",
    "totalPrice", "toPay", "discount", "paymentType", "payment", "change", "tax", "cardNo",
    "cashier", "value1", "value2", "value3", "value4", "data1", "data2", "data3", "data4"};

QString amountText(qint64 thousandths)
{
    const bool negative = thousandths < 0;
    const qint64 v = negative ? -thousandths : thousandths;
    QString text = QString::number(v / 1000) + QLatin1Char('.')
        + QString::number(v % 1000).rightJustified(3, QLatin1Char('0'));
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1); // two decimals unless the third one counts
    return negative ? QLatin1Char('-') + text : text;
}

QString captured(const QRegularExpressionMatch &m)
{
    return (m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0)).trimmed();
}

} // namespace

const char *QPosProtocol::fieldName(int field)
{
    return kFieldNames[field];
}

bool QPosProtocol::isNumeric(int field)
{
    return (field >= Quantity && field <= Discount) || field == Payment || field == Change
        || field == Tax || (field >= Value1 && field < Data1);
}

bool QPosProtocol::isSkipped(char c)
{
    const uchar u = uchar(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
}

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
    p->m_decimalSeparator = eventTypes.attribute(QStringLiteral("decimalSeparator")).toInt();
    const QString codePage
        = eventTypes.attribute(QStringLiteral("codePage"), QStringLiteral("UTF-8"));
    p->m_codec = QTextCodec::codecForName(codePage.toLatin1());
    if (!p->m_codec) {
        problems << QStringLiteral("Unknown code page \"%1\"; UTF-8 is used.").arg(codePage);
        p->m_codec = QTextCodec::codecForName("UTF-8");
    }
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
    if (lineBreak.isEmpty()
        || !expression(lineBreak, QStringLiteral("Line break"), &p->m_lineBreak))
        p->m_lineBreak = QRegularExpression(QStringLiteral("\\r?\\n"));
    else if (p->m_lineBreak.match(QString()).hasMatch()) {
        problems << QStringLiteral("Line break: \"%1\" matches an empty text; \"\\n\" is used.")
                        .arg(lineBreak);
        p->m_lineBreak = QRegularExpression(QStringLiteral("\\r?\\n"));
    }
    // Event types anywhere below eventTypes, in document order; the first of
    // a number counts.
    const QDomNodeList elements = eventTypes.elementsByTagName(QStringLiteral("eventType"));
    QList<int> seen;
    for (int i = 0; i < elements.size(); ++i) {
        const QDomElement e = elements.at(i).toElement();
        bool ok = false;
        const int type = e.attribute(QStringLiteral("type")).toInt(&ok);
        if (!ok || type < 0 || type > 1000 || seen.contains(type))
            continue;
        seen << type;
        EventType t;
        t.type = type;
        const QString where = QStringLiteral("Event type %1").arg(type);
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
            field.set = expression(pattern,
                where + QStringLiteral(", ") + QLatin1String(kFieldNames[f]), &field.expression);
            const int format = fe.attribute(QStringLiteral("numberFormat")).toInt();
            field.numberFormat = format == 10 || format == 100 || format == 1000 ? format : 1;
        }
        t.textOSD = e.firstChildElement(QStringLiteral("textOSD")).text();
        p->m_types.push_back(std::move(t));
    }
    return finish(p);
}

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

qint64 QPosProtocol::number(const QString &text, int format) const
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(','))
            digits += c;
    if (format != 1) {
        digits.remove(QLatin1Char('.'));
        digits.remove(QLatin1Char(','));
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        // Beyond this a value in thousandths would not fit.
        if (!ok || v > 9000000000000LL || v < -9000000000000LL)
            return 0;
        return v * 1000 / format;
    }
    int separator = -1;
    if (m_decimalSeparator == 1)
        separator = digits.lastIndexOf(QLatin1Char('.'));
    else if (m_decimalSeparator == 2)
        separator = digits.lastIndexOf(QLatin1Char(','));
    else
        separator
            = std::max(digits.lastIndexOf(QLatin1Char('.')), digits.lastIndexOf(QLatin1Char(',')));
    QString whole = separator < 0 ? digits : digits.left(separator);
    QString fraction = separator < 0 ? QString() : digits.mid(separator + 1);
    whole.remove(QLatin1Char('.'));
    whole.remove(QLatin1Char(','));
    fraction.remove(QLatin1Char('.'));
    fraction.remove(QLatin1Char(','));
    bool ok = false;
    const double v = (whole.isEmpty() ? QStringLiteral("0") : whole)
                         .append(QLatin1Char('.'))
                         .append(fraction.isEmpty() ? QStringLiteral("0") : fraction)
                         .toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > 9e12)
        return 0;
    return qint64(std::llround(v * 1000.0));
}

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
        e.textOSD = t.textOSD.isEmpty() ? line.trimmed() : expand(t, e, line);
        *event = std::move(e);
        return true;
    }
    return false;
}

QString QPosProtocol::expand(const EventType &t, const QPosEvent &e, const QString &line) const
{
    static const QRegularExpression tag(QStringLiteral("%([A-Za-z]+[0-9]?)"));
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(t.textOSD);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        QString value;
        bool known = true;
        if (name == QLatin1String("name"))
            value = e.name;
        else if (name == QLatin1String("code"))
            value = e.code;
        else if (name == QLatin1String("quantity"))
            value = amountText(e.quantity);
        else if (name == QLatin1String("totalPrice"))
            value = amountText(e.totalPrice);
        else if (name == QLatin1String("toPay"))
            value = amountText(e.toPay);
        else if (name == QLatin1String("discount"))
            value = amountText(e.discount);
        else if (name == QLatin1String("paymentType"))
            value = e.paymentType;
        else if (name == QLatin1String("payment"))
            value = amountText(e.payment);
        else if (name == QLatin1String("change"))
            value = amountText(e.change);
        else if (name == QLatin1String("tax"))
            value = amountText(e.tax);
        else if (name == QLatin1String("cardNo"))
            value = e.cardNo;
        else if (name == QLatin1String("cashier"))
            value = e.cashierName.isEmpty() && e.cashier >= 0 ? QString::number(e.cashier)
                                                              : e.cashierName;
        else if (name == QLatin1String("rawData"))
            value = line.trimmed();
        else if (name.size() == 6 && name.startsWith(QLatin1String("value"))
            && name[5] >= QLatin1Char('1') && name[5] <= QLatin1Char('4'))
            value = amountText(e.value[size_t(name[5].unicode() - '1')]);
        else if (name.size() == 5 && name.startsWith(QLatin1String("data"))
            && name[4] >= QLatin1Char('1') && name[4] <= QLatin1Char('4'))
            value = e.data[size_t(name[4].unicode() - '1')];
        else
            known = false;
        out += t.textOSD.mid(last, m.capturedStart() - last);
        out += known ? value : m.captured(0);
        last = m.capturedEnd();
    }
    out += t.textOSD.mid(last);
    return out;
}

QString QPosProtocol::decode(const QByteArray &bytes) const
{
    return m_codec ? m_codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

bool QPosProtocol::nextBreak(const QString &text, int offset, int *lineEnd, int *nextStart) const
{
    const QRegularExpressionMatch m = m_lineBreak.match(text, offset);
    if (!m.hasMatch() || m.capturedLength() == 0)
        return false;
    *lineEnd = m.capturedStart();
    *nextStart = m.capturedEnd();
    return true;
}

QList<QPosParsedEvent> QPosProtocol::parseBuffer(const QByteArray &bytes, int typeCount) const
{
    QList<QPosParsedEvent> out;
    const QString text = QString::fromLatin1(bytes);
    int offset = 0;
    while (offset < text.size()) {
        int end = 0, next = 0;
        if (!nextBreak(text, offset, &end, &next))
            end = next = text.size();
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
                parsed.event.type = typeCount;
                parsed.event.rawData = line;
            }
            parsed.line = line;
            parsed.pos = offset;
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

void QPosProtocol::Stream::feed(const QByteArray &bytes, std::vector<QPosEvent> *events)
{
    if (!m_protocol)
        return;
    m_pending.reserve(m_pending.size() + bytes.size());
    for (char c : bytes) {
        if (isSkipped(c))
            ++m_skipped;
        else
            m_pending += c;
    }
    const QString text = QString::fromLatin1(m_pending);
    int offset = 0;
    while (offset < text.size()) {
        int end = 0, next = 0;
        if (!m_protocol->nextBreak(text, offset, &end, &next)) {
            if (text.size() - offset <= kMaxLine)
                break; // the rest waits for its line break
            end = next = offset + kMaxLine;
        }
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
