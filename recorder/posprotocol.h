#pragma once

// A POS protocol of the recorder stand-in: the protocol document that the
// console's protocol editor writes (root "posConfig", "eventTypes" with the
// line-break pattern and one "eventType" per event type holding a pattern
// per field), compiled once and applied to a terminal's bytes.
//
// Applying: the bytes are cut into lines at each match of the line-break
// pattern ("\r?\n" when there is none); control characters other than tab
// are skipped and counted. A line is an event of the first event type, in
// document order, whose eventPattern matches it; each field takes the first
// group of its pattern's match (the whole match without a group). Numbers:
// numberFormat 10, 100 and 1000 read an integer that many times the value,
// anything else a decimal number whose separator decimalSeparator names
// (0: the last "." or "," of the number); amounts, quantities, the tax and
// the four values are kept in thousandths. A cashier is a number, or a
// name; a second group of the cashier pattern gives the name beside the
// number. textOSD expands "%name", "%code", "%quantity", "%totalPrice",
// "%toPay", "%discount", "%paymentType", "%payment", "%change", "%tax",
// "%cardNo", "%cashier", "%value1".."%value4", "%data1".."%data4" and
// "%rawData"; without a textOSD the line itself is the event's text.
//
// Thread: a compiled protocol is immutable and may be shared; a Stream
// belongs to one thread.

#include "messages/pos_messages/posmessages.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTextCodec;

class QPosProtocol
{
public:
    static constexpr int kMaxLine = 4096; // a longer stretch without a line break is cut
    static constexpr int kMaxDocument = 262144;

    // The compiled document; null when it cannot be used (not XML, no
    // "posConfig" with "eventTypes"). errors lists every problem, also the
    // patterns that are no regular expression (those patterns are left out).
    static std::shared_ptr<const QPosProtocol> compile(const QString &document, QString *errors);

    // Which fields each type fills, typeCount entries at least.
    QPosEventTypeConfig config(int typeCount) const;
    bool dontRecord() const { return m_dontRecord; }
    // The event of one line (type, fields, textOSD, rawData); false when no
    // event type recognises it.
    bool parseLine(const QString &line, QPosEvent *event) const;
    // A test run over captured bytes, as PosParseBuffer answers it: every
    // line, recognised ones with their type, others with type typeCount.
    QList<QPosParsedEvent> parseBuffer(const QByteArray &bytes, int typeCount) const;
    QString decode(const QByteArray &bytes) const;

    // The bytes of one terminal as they come.
    class Stream
    {
    public:
        explicit Stream(std::shared_ptr<const QPosProtocol> protocol);
        // Appends the events of the lines completed by bytes.
        void feed(const QByteArray &bytes, std::vector<QPosEvent> *events);
        qint64 skippedBytes() const { return m_skipped; }
        qint64 unrecognisedLines() const { return m_unrecognised; }
        const std::shared_ptr<const QPosProtocol> &protocol() const { return m_protocol; }

    private:
        std::shared_ptr<const QPosProtocol> m_protocol;
        QByteArray m_pending; // control characters already removed
        qint64 m_skipped = 0;
        qint64 m_unrecognised = 0;
    };

private:
    enum Field {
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
        Data1 = Value1 + 4,
        FieldCount = Data1 + 4
    };
    struct Pattern
    {
        QRegularExpression expression;
        int numberFormat = 1;
        bool set = false;
    };
    // A piece of textOSD: its literal text, then the value of a tag (-1:
    // none).
    struct OsdPiece
    {
        QString text;
        int tag = -1;
    };
    struct EventType
    {
        int type = 0;
        QRegularExpression eventPattern;
        Pattern fields[FieldCount];
        QString textOSD;
        std::vector<OsdPiece> osd; // textOSD cut at its tags once
    };

    static const char *fieldName(int field);
    static bool isNumeric(int field);
    qint64 number(const QString &text, int format) const;
    static std::vector<OsdPiece> osdPieces(const QString &textOSD);
    QString expand(const EventType &type, const QPosEvent &event, const QString &line) const;
    // The line breaks of text from offset: the end of the line, the start of
    // the next; false when there is no further break.
    bool nextBreak(const QString &text, int offset, int *lineEnd, int *nextStart) const;
    static bool isSkipped(char c);

    bool m_dontRecord = false;
    bool m_plainBreak = false; // the break is "\n" with an optional "\r" before it
    bool m_utf8 = false;
    int m_decimalSeparator = 0;
    QTextCodec *m_codec = nullptr;
    QRegularExpression m_lineBreak;
    std::vector<EventType> m_types;
};
