// The protocol document: the new document, field writes in element order,
// number formats, type lookup and patterns that need care as XML text.

#include "client/plugins/pos/posprotocoldocument.h"

#include <gtest/gtest.h>

namespace {

using Doc = QPosProtocolDocument;

// Checks the document class through its text form: documents are created or parsed, changed
// through the setters, and compared as serialised XML or through the getters. Whole-text
// comparisons also fix element order, indentation and the use of CDATA. The helper parses a
// document's text into a second document and serialises that again, which shows whether the output
// is stable.
QString reread(const Doc &document)
{
    Doc again;
    EXPECT_TRUE(again.setContent(document.toString()));
    return again.toString();
}

TEST(PosProtocolDocument, NewDocumentIsRootWithOneEventTypes)
{
    Doc plain;
    plain.create(false);
    EXPECT_EQ(plain.toString(),
        QStringLiteral("<posConfig>\n <eventTypes codePage=\"UTF-8\"/>\n"
                       "</posConfig>\n"));
    Doc unrecorded;
    unrecorded.create(true);
    EXPECT_EQ(unrecorded.toString(),
        QStringLiteral("<posConfig dontRecordInDatabase=\"1\">\n <eventTypes codePage=\"UTF-8\"/>\n"
                       "</posConfig>\n"));
    EXPECT_TRUE(unrecorded.dontRecordInDatabase());
    // Clearing the flag has to remove the attribute, not write it as 0, or the text would differ
    // from the plain document.
    unrecorded.setDontRecordInDatabase(false);
    EXPECT_EQ(unrecorded.toString(), plain.toString());
}

// Event types stay in the order of their first write, so type 3 precedes type 1, and a later write
// to type 3 goes into its existing element.
TEST(PosProtocolDocument, FieldWritesCreateElementsInOrder)
{
    Doc doc;
    doc.create(false);
    ASSERT_TRUE(doc.setField(3, Doc::Name, QStringLiteral("N(\\w+)")));
    ASSERT_TRUE(doc.setField(1, Doc::Quantity, QString(), 100)); // format only
    // An emptied pattern keeps its element with an empty CDATA section; the element is not
    // removed.
    ASSERT_TRUE(doc.setField(3, Doc::Name, QString())); // cleared
    ASSERT_TRUE(doc.setField(3, Doc::TotalPrice, QStringLiteral("T(\\d+)"), 10));
    doc.setLineBreak(QStringLiteral("\\n"));
    EXPECT_EQ(doc.toString(),
        QStringLiteral("<posConfig>\n"
                       " <eventTypes codePage=\"UTF-8\">\n"
                       "  <eventType type=\"3\">\n"
                       "   <name><![CDATA[]]></name>\n"
                       "   <totalPrice numberFormat=\"10\"><![CDATA[T(\\d+)]]></totalPrice>\n"
                       "  </eventType>\n"
                       "  <eventType type=\"1\">\n"
                       "   <quantity numberFormat=\"100\"><![CDATA[]]></quantity>\n"
                       "  </eventType>\n"
                       "  <lineBreak><![CDATA[\\n]]></lineBreak>\n"
                       " </eventTypes>\n"
                       "</posConfig>\n"));
    EXPECT_EQ(doc.numberFormat(1, Doc::Quantity), 100);
    EXPECT_EQ(doc.lineBreak(), QStringLiteral("\\n"));
}

// Lookup of type 5 skips the element typed "05" and takes the first of the two typed "5". Its name
// joins plain text and CDATA into "first five". A flag value of 2 reads as false, and a missing
// decimal separator as 0.
TEST(PosProtocolDocument, ReadsFormatsTypesAndPlainText)
{
    Doc doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<posConfig dontRecordInDatabase=\"2\"><eventTypes codePage=\"Nope\">"
        "<eventType type=\"05\"><name>zero five</name></eventType>"
        "<eventType type=\"5\"><name>first<![CDATA[ five]]></name>"
        "<quantity numberFormat=\"1\"/><unitPrice numberFormat=\"0\"/>"
        "<totalPrice numberFormat=\"7\"/><tax/><toPay numberFormat=\"10\"/>"
        "<discount numberFormat=\"100\"/><payment numberFormat=\"1000\"/></eventType>"
        "<eventType type=\"5\"><name>second</name></eventType>"
        "</eventTypes></posConfig>")));
    EXPECT_FALSE(doc.dontRecordInDatabase());
    EXPECT_EQ(doc.codePage(), QStringLiteral("Nope"));
    EXPECT_EQ(doc.decimalSeparator(), 0);
    EXPECT_EQ(doc.pattern(5, Doc::Name), QStringLiteral("first five"));
    EXPECT_EQ(doc.pattern(5, Doc::Code), QString());
    const struct
    {
        Doc::Field field;
        int format;
    } formats[] = {{Doc::Quantity, 1}, {Doc::UnitPrice, 1}, {Doc::TotalPrice, 1}, {Doc::Tax, 1},
        {Doc::ToPay, 10}, {Doc::Discount, 100}, {Doc::Payment, 1000}};
    // Compared by format index, so the test does not fix what numberFormat returns for an absent,
    // 0 or 7 attribute, just that each lands on the same index as 1.
    for (const auto &row : formats)
        EXPECT_EQ(Doc::formatIndex(doc.numberFormat(5, row.field)), Doc::formatIndex(row.format))
            << Doc::elementName(row.field).toStdString();

    // The first element of the type is the one written.
    ASSERT_TRUE(doc.setField(5, Doc::Name, QStringLiteral("new")));
    EXPECT_TRUE(doc.toString().contains(QStringLiteral("<name><![CDATA[new]]></name>")));
    EXPECT_TRUE(doc.toString().contains(QStringLiteral("<name>second</name>")));
    EXPECT_EQ(doc.pattern(5, Doc::Name), QStringLiteral("new"));
}

TEST(PosProtocolDocument, PatternsRoundTripThroughText)
{
    // A CDATA section ends at the first "]]>". Written as one section, "a]]>b" would stop after
    // "a" and leave "b" outside, so such patterns need splitting. "]]]" puts brackets right before
    // the real terminator.
    const QString patterns[] = {QStringLiteral("<b>&amp;(\\d+)</b> & <"), QStringLiteral("a]]>b"),
        QStringLiteral("]]>"), QStringLiteral("x]]]]>>]]>"), QStringLiteral("]]]")};
    for (const QString &pattern : patterns) {
        Doc doc;
        doc.create(false);
        ASSERT_TRUE(doc.setField(2, Doc::Code, pattern));
        doc.setLineBreak(pattern);
        // A second document makes the values come from the parsed text and not from what the first
        // one still holds.
        Doc again;
        ASSERT_TRUE(again.setContent(doc.toString())) << pattern.toStdString();
        EXPECT_EQ(again.pattern(2, Doc::Code), pattern);
        EXPECT_EQ(again.lineBreak(), pattern);
        EXPECT_EQ(reread(again), again.toString());
    }
}

// After a failed parse there is no element to write to: setField reports this by returning false,
// while the two void setters leave the document empty without a signal.
TEST(PosProtocolDocument, NotXmlIsEmptyAndStoresNothing)
{
    Doc doc;
    EXPECT_FALSE(doc.setContent(QStringLiteral("<posConfig><eventTypes>")));
    EXPECT_FALSE(doc.setField(0, Doc::Name, QStringLiteral("x")));
    doc.setLineBreak(QStringLiteral("x"));
    doc.setCodePage(QStringLiteral("UTF-8"));
    EXPECT_EQ(doc.toString(), QString());
    EXPECT_EQ(doc.pattern(0, Doc::Name), QString());
}

} // namespace
