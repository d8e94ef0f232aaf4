// A terminal's parsing and its receipt store: number formats and decimal
// separators, garbage and over-long lines, documents that do not compile,
// and the store's bounds (retention, the row cap, the OSD lines of a time).

#include "recorder/posprotocol.h"
#include "recorder/posstore.h"
#include "recorder/posterminals.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace posprotocoltest {

QString document(const QString &fields, const QString &attributes = QString())
{
    return QStringLiteral("<posConfig><eventTypes codePage=\"UTF-8\" %1><eventType type=\"1\">"
                          "<eventPattern><![CDATA[^X]]></eventPattern>%2</eventType>"
                          "</eventTypes></posConfig>")
        .arg(attributes, fields);
}

TEST(PosProtocol, NumbersByFormatAndSeparator)
{
    struct Case
    {
        const char *format; // numberFormat attribute, "" for none
        const char *separator; // decimalSeparator attribute
        const char *text;
        qint64 thousandths;
    };
    const Case cases[] = {
        {"", "", "X 12.30", 12300},
        {"1", "0", "X 12,30", 12300},
        {"7", "0", "X 1.234,56", 1234560}, // another format reads as FP; the last mark decides
        {"1", "1", "X 1,234.56", 1234560},
        {"1", "2", "X 1.234,5", 1234500},
        {"10", "", "X 123", 12300},
        {"100", "", "X 1230", 12300},
        {"1000", "", "X 12300", 12300},
        {"1", "", "X -2.5", -2500},
        {"1", "", "X 99999999999999999999", 0}, // out of range: nothing, not an overflow
        {"1000", "", "X 99999999999999999999", 0},
    };
    for (const Case &c : cases) {
        const QString format
            = *c.format ? QStringLiteral(" numberFormat=\"%1\"").arg(c.format) : QString();
        const QString separator
            = *c.separator ? QStringLiteral("decimalSeparator=\"%1\"").arg(c.separator) : QString();
        QString errors;
        const auto p = QPosProtocol::compile(
            document(
                QStringLiteral("<totalPrice%1><![CDATA[X\\s+(\\S+)]]></totalPrice>").arg(format),
                separator),
            &errors);
        ASSERT_TRUE(p) << errors.toStdString();
        QPosEvent e;
        ASSERT_TRUE(p->parseLine(QString::fromLatin1(c.text), &e)) << c.text;
        EXPECT_EQ(e.totalPrice, c.thousandths) << c.text << " format " << c.format;
    }
}

TEST(PosProtocol, GarbageAndLongLinesAreSkippedAndCounted)
{
    const auto p = QPosProtocol::compile(QPosTerminals::defaultProtocol(), nullptr);
    ASSERT_TRUE(p);
    QPosProtocol::Stream stream(p);
    std::vector<QPosEvent> events;
    // Control bytes inside a line, a line split over two reads, a "\r\n"
    // split between them, and a stretch without any line break.
    stream.feed(QByteArray("IT\x01\x02"
                           "EM 1 x Tea @ 2.00 = 2.00\r"),
        &events);
    EXPECT_TRUE(events.empty());
    stream.feed(QByteArray("\nnoise\n"), &events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("Tea"));
    EXPECT_EQ(events[0].rawData, QStringLiteral("ITEM 1 x Tea @ 2.00 = 2.00"));
    EXPECT_EQ(stream.skippedBytes(), 2);
    EXPECT_EQ(stream.unrecognisedLines(), 1);
    stream.feed(QByteArray(3 * QPosProtocol::kMaxLine, 'z'), &events);
    // Cut into lines of kMaxLine; the last piece waits for its line break.
    EXPECT_EQ(stream.unrecognisedLines(), 3);
    stream.feed(QByteArray("\nTOTAL 2.00\n"), &events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].toPay, 2000);
    EXPECT_EQ(events[1].textOSD, QStringLiteral("TOTAL  2.00"));
}

TEST(PosProtocol, DocumentsThatDoNotCompileSayWhy)
{
    struct Case
    {
        const char *document;
        bool compiled; // usable at all
        const char *error;
    };
    const Case cases[] = {
        {"<posConfig><eventTypes>", false, "not an XML document"},
        {"<other><eventTypes/></other>", false, "no \"posConfig\""},
        {"<posConfig/>", false, "no \"posConfig\""},
        {"<posConfig><eventTypes><eventType type=\"2\"><eventPattern>(</eventPattern>"
         "</eventType></eventTypes></posConfig>",
            true, "Event type 2, event pattern"},
        {"<posConfig><eventTypes><lineBreak>x*</lineBreak></eventTypes></posConfig>", true,
            "matches an empty text"},
        {"<posConfig><eventTypes codePage=\"Klingon\"/></posConfig>", true, "Unknown code page"},
    };
    for (const Case &c : cases) {
        QString errors;
        const auto p = QPosProtocol::compile(QString::fromLatin1(c.document), &errors);
        EXPECT_EQ(bool(p), c.compiled) << c.document;
        EXPECT_TRUE(errors.contains(QLatin1String(c.error)))
            << c.document << ": " << errors.toStdString();
    }
    QString errors;
    EXPECT_FALSE(QPosProtocol::compile(QString(QPosProtocol::kMaxDocument + 1, 'x'), &errors));
    EXPECT_FALSE(errors.isEmpty());
}

TEST(PosStore, RetentionAndTheRowCapBoundIt)
{
    QTemporaryDir dir;
    QPosStore store(dir.filePath(QStringLiteral("pos.sqlite")), nullptr);
    ASSERT_TRUE(store.isOpen());
    std::vector<QPosEvent> events;
    for (int i = 0; i < 100; ++i) {
        QPosEvent e;
        e.posId = i % 2;
        e.groupId = 1 + i / 10;
        e.time = 1000 * i;
        e.textOSD = QStringLiteral("line %1").arg(i);
        events.push_back(e);
    }
    ASSERT_TRUE(store.add(&events));
    EXPECT_GT(events.back().id, events.front().id);
    EXPECT_EQ(store.count(), 100);
    // One terminal's old events, then everything before a time.
    store.prune(50000, 0);
    EXPECT_EQ(store.count(), 75);
    store.prune(20000);
    EXPECT_EQ(store.count(), 65);
    // A store capped by the settings removes the oldest.
    {
        QPosStore capped(dir.filePath(QStringLiteral("pos.sqlite")), nullptr, 10);
        capped.prune(0);
        EXPECT_EQ(capped.count(), 10);
    }
    EXPECT_EQ(store.count(), 10);
    QPosEventQueryRequest all;
    const QPosEventQueryResponse left = store.query(all);
    ASSERT_EQ(left.events.size(), 10);
    EXPECT_EQ(left.events.front().time, 90000);
    // The lines of the transaction running at a time, for the archive.
    EXPECT_EQ(store.linesAt(1, 95500, 5000, 12), (QStringList {"line 91", "line 93", "line 95"}));
    EXPECT_TRUE(store.linesAt(1, 200000, 5000, 12).isEmpty()); // too long after its last line
    EXPECT_EQ(store.linesAt(1, 99500, 5000, 2), (QStringList {"line 97", "line 99"}));
}

} // namespace posprotocoltest
