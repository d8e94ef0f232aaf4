/*
 * Wraps one protocol's QDomDocument, which is the only copy of the data: getters look elements up
 * afresh at each call, and setters change the tree in place. Apart from the root's database flag,
 * the settings and patterns hang below "eventTypes", so setContent() or create() has to supply
 * that element first. Without it the getters answer with empty text or a default number, and the
 * setters leave the tree alone. setField() creates event types and fields on first write, and
 * fillCdata() writes the pattern text that text() later joins again.
 */
#include "client/plugins/pos/posprotocoldocument.h"

namespace {

// Indexed by Field, so the order must follow the enum; a swapped pair would read and write the
// wrong elements without any compile error.
const char *const kFieldNames[QPosProtocolDocument::FieldCount]
    = {"eventPattern", "transaction", "name", "code", "quantity", "unitPrice", "totalPrice",
        "toPay", "discount", "paymentType", "payment", "change", "tax", "cardNo", "cashier",
        "value1", "value2", "value3", "value4", "data1", "data2", "data3", "data4", "textOSD"};

// Searches depth first and tests an element before its children, so the first match in document
// order wins. The comparison is textual: "07" is not found for type 7.
QDomElement findType(const QDomElement &element, const QString &type)
{
    if (element.hasAttribute(QStringLiteral("type"))
        && element.attribute(QStringLiteral("type")) == type)
        return element;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        QDomElement found = findType(child, type);
        if (!found.isNull())
            return found;
    }
    return QDomElement();
}

} // namespace

QString QPosProtocolDocument::elementName(Field field)
{
    return field >= 0 && field < FieldCount ? QLatin1String(kFieldNames[field]) : QString();
}

bool QPosProtocolDocument::isNumeric(Field field)
{
    switch (field) {
    case Quantity:
    case UnitPrice:
    case TotalPrice:
    case ToPay:
    case Discount:
    case Payment:
    case Change:
    case Tax:
    case Value1:
    case Value2:
    case Value3:
    case Value4:
        return true;
    default:
        return false;
    }
}

// Turns a stored factor into a row of the format combo: 100 gives 2, while 0 (a missing attribute)
// or 50 gives 0.
int QPosProtocolDocument::formatIndex(int numberFormat)
{
    switch (numberFormat) {
    case 10:
        return 1;
    case 100:
        return 2;
    case 1000:
        return 3;
    default:
        return 0;
    }
}

// The inverse of formatIndex(); index 2 gives 100, and an index out of range, such as -1 from a
// combo without selection, gives 1.
int QPosProtocolDocument::numberFormat(int formatIndex)
{
    static const int kFormats[] = {1, 10, 100, 1000};
    return formatIndex >= 0 && formatIndex < 4 ? kFormats[formatIndex] : 1;
}

bool QPosProtocolDocument::setContent(const QString &text)
{
    m_document = QDomDocument();
    if (m_document.setContent(text))
        return true;
    // A failed parse may leave part of a tree behind, so it is dropped again.
    m_document = QDomDocument();
    return false;
}

void QPosProtocolDocument::create(bool dontRecordInDatabase)
{
    m_document = QDomDocument();
    QDomElement root = m_document.createElement(QStringLiteral("posConfig"));
    if (dontRecordInDatabase)
        root.setAttribute(QStringLiteral("dontRecordInDatabase"), QStringLiteral("1"));
    m_document.appendChild(root);
    QDomElement types = m_document.createElement(QStringLiteral("eventTypes"));
    types.setAttribute(QStringLiteral("codePage"), QStringLiteral("UTF-8"));
    root.appendChild(types);
}

// QDom elements are handles on shared nodes, so changes made through the result reach m_document
// although this method is const.
QDomElement QPosProtocolDocument::eventTypes() const
{
    return m_document.documentElement().firstChildElement(QStringLiteral("eventTypes"));
}

bool QPosProtocolDocument::dontRecordInDatabase() const
{
    return m_document.documentElement().attribute(QStringLiteral("dontRecordInDatabase")).toInt()
        == 1;
}

void QPosProtocolDocument::setDontRecordInDatabase(bool set)
{
    QDomElement root = m_document.documentElement();
    if (root.isNull())
        return;
    // The cleared flag is stored as a missing attribute, which the getter reads as 0.
    if (set)
        root.setAttribute(QStringLiteral("dontRecordInDatabase"), QStringLiteral("1"));
    else
        root.removeAttribute(QStringLiteral("dontRecordInDatabase"));
}

QString QPosProtocolDocument::codePage() const
{
    return eventTypes().attribute(QStringLiteral("codePage"));
}

void QPosProtocolDocument::setCodePage(const QString &name)
{
    QDomElement types = eventTypes();
    if (!types.isNull())
        types.setAttribute(QStringLiteral("codePage"), name);
}

int QPosProtocolDocument::decimalSeparator() const
{
    // A missing attribute yields 0, the "not used" row of the editor's combo.
    return eventTypes().attribute(QStringLiteral("decimalSeparator")).toInt();
}

void QPosProtocolDocument::setDecimalSeparator(int index)
{
    QDomElement types = eventTypes();
    if (!types.isNull())
        types.setAttribute(QStringLiteral("decimalSeparator"), index);
}

QString QPosProtocolDocument::lineBreak() const
{
    return eventTypes().firstChildElement(QStringLiteral("lineBreak")).text();
}

void QPosProtocolDocument::setLineBreak(const QString &pattern)
{
    QDomElement types = eventTypes();
    if (types.isNull())
        return;
    // The new element goes to the end of "eventTypes"; its position is irrelevant to lineBreak(),
    // which finds it by name.
    QDomElement old = types.firstChildElement(QStringLiteral("lineBreak"));
    if (!old.isNull())
        types.removeChild(old);
    QDomElement element = m_document.createElement(QStringLiteral("lineBreak"));
    fillCdata(element, pattern);
    types.appendChild(element);
}

QDomElement QPosProtocolDocument::eventTypeElement(int type) const
{
    QDomElement types = eventTypes();
    return types.isNull() ? QDomElement() : findType(types, QString::number(type));
}

QString QPosProtocolDocument::pattern(int type, Field field) const
{
    // Null elements pass through this chain, so a missing type or field reads as an empty pattern.
    // text() joins adjacent CDATA sections.
    return eventTypeElement(type).firstChildElement(elementName(field)).text();
}

int QPosProtocolDocument::numberFormat(int type, Field field) const
{
    const int stored = eventTypeElement(type)
                           .firstChildElement(elementName(field))
                           .attribute(QStringLiteral("numberFormat"))
                           .toInt();
    // Going through the index leaves only the four known factors: a missing attribute becomes 1,
    // 100 stays 100.
    return numberFormat(formatIndex(stored));
}

bool QPosProtocolDocument::setField(int type, Field field, const QString &pattern, int format)
{
    QDomElement types = eventTypes();
    if (types.isNull() || field < 0 || field >= FieldCount)
        return false;
    QDomElement element = eventTypeElement(type);
    if (element.isNull()) {
        element = m_document.createElement(QStringLiteral("eventType"));
        types.appendChild(element);
    }
    element.setAttribute(QStringLiteral("type"), QString::number(type));
    QDomElement fieldElement = element.firstChildElement(elementName(field));
    if (fieldElement.isNull()) {
        fieldElement = m_document.createElement(elementName(field));
        element.appendChild(fieldElement);
    }
    if (isNumeric(field))
        fieldElement.setAttribute(
            QStringLiteral("numberFormat"), numberFormat(formatIndex(format)));
    // One pattern may span several sections, and fillCdata() only appends, so every old child has
    // to go first.
    while (!fieldElement.firstChild().isNull())
        fieldElement.removeChild(fieldElement.firstChild());
    fillCdata(fieldElement, pattern);
    return true;
}

void QPosProtocolDocument::fillCdata(QDomElement &element, const QString &text)
{
    // A section cannot hold "]]>": end it after "]]" and go on with ">".
    int start = 0;
    // For "a]]>b" the match is at 1: the first section gets "a]]", start becomes 3 and the last
    // section gets ">b".
    for (int at = text.indexOf(QLatin1String("]]>")); at >= 0;
         at = text.indexOf(QLatin1String("]]>"), at + 1)) {
        element.appendChild(m_document.createCDATASection(text.mid(start, at + 2 - start)));
        start = at + 2;
    }
    // Runs for empty text too, leaving one empty section.
    element.appendChild(m_document.createCDATASection(text.mid(start)));
}
