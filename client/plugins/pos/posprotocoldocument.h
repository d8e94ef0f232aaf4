#pragma once

// One POS protocol as the recorder keeps it: an XML document with the root
// "posConfig" and one "eventTypes" element holding the general settings, the
// line-break pattern and one "eventType" element per event type with its
// field patterns. The protocol editor and its test view change it element by
// element through this class and send its text to the recorder.
//
// Patterns are written as CDATA; a pattern holding "]]>" is split into
// adjacent sections inside that sequence, so that it reads back unchanged.

#include <QDomDocument>
#include <QString>

class QPosProtocolDocument
{
public:
    // The fields of an event type, in the editor's order.
    enum Field {
        EventPattern,
        Transaction,
        Name,
        Code,
        Quantity,
        UnitPrice,
        TotalPrice,
        ToPay,
        Discount,
        PaymentType,
        Payment,
        Change,
        Tax,
        CardNo,
        Cashier,
        Value1,
        Value2,
        Value3,
        Value4,
        Data1,
        Data2,
        Data3,
        Data4,
        TextOsd,
        FieldCount
    };

    static QString elementName(Field field);
    // Quantity, the amounts, tax and the four values carry a number format.
    static bool isNumeric(Field field);
    // numberFormat 10, 100, 1000 give the indexes 1..3; all else is FP (0).
    static int formatIndex(int numberFormat);
    static int numberFormat(int formatIndex);

    // A document that is not XML leaves an empty document behind (false).
    bool setContent(const QString &text);
    // The root with one "eventTypes" carrying the code page "UTF-8".
    void create(bool dontRecordInDatabase);
    void clear() { m_document = QDomDocument(); }
    // The text sent to the recorder and exported: indented by one blank.
    QString toString() const { return m_document.toString(1); }
    const QDomDocument &dom() const { return m_document; }

    bool dontRecordInDatabase() const;
    void setDontRecordInDatabase(bool set);
    QString codePage() const;
    void setCodePage(const QString &name);
    int decimalSeparator() const;
    void setDecimalSeparator(int index);
    QString lineBreak() const;
    void setLineBreak(const QString &pattern);

    // The element of the type: the first below "eventTypes" (itself
    // included) whose "type" is the decimal text of the number.
    QDomElement eventTypeElement(int type) const;
    QString pattern(int type, Field field) const;
    // The stored numberFormat as 1, 10, 100 or 1000.
    int numberFormat(int type, Field field) const;
    // Writes the pattern (and for a numeric field the format); false when the
    // document has no "eventTypes" to hold it.
    bool setField(int type, Field field, const QString &pattern, int numberFormat = 1);

private:
    QDomElement eventTypes() const;
    void fillCdata(QDomElement &element, const QString &text);

    QDomDocument m_document;
};
