/*
 * Checks the XML form of records from both sides: the exact text that QIoXmlWriter produces and
 * what QIoXmlReader accepts. The writer tests compare whole strings, and also hold the UTF-8
 * output of QIoXmlText against that of the stream writer. The reader tests run tables of documents
 * that separate tolerated values, which read as zero or false, from structural errors, which make
 * the read fail. Tests that need a certain namespace base set it through NamespaceBase, because
 * the base is state shared by all writers.
 */
#include "tests/support/framework/testrecords.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Covers the container forms: a string list, a list of records, a fixed array and a byte array.
// ListsAndArrays builds its documents by hand for this layout.
struct QXmlLists
{
    QStringList names;
    QList<QTestEntry> entries;
    bool week[4] = {};
    QByteArray blob;
};
// The order of the fields here is the order of the elements in the XML, both when writing and when
// reading, so changing it breaks the literal documents below.
Q_IO_RECORD(QXmlLists, "test_messages", Q_IO_FIELD(names), Q_IO_FIELD(entries), Q_IO_FIELD(week),
    Q_IO_FIELD(blob))

class NamespaceBase
{
public:
    // Sets the shared namespace base for the life of the object. The old base is saved in the
    // initializer, before the body replaces it.
    explicit NamespaceBase(const QString &base)
        : m_saved(QIoXmlWriter::namespaceBase())
    {
        QIoXmlWriter::setNamespaceBase(base);
    }
    // Restoring in the destructor also covers an ASSERT that leaves the test early. Otherwise the
    // base would leak into later tests, and DefaultNamespaceBaseIsSet would fail.
    ~NamespaceBase() { QIoXmlWriter::setNamespaceBase(m_saved); }

private:
    QString m_saved;
};

TEST(IoXmlWriter, NamespaceModePrefixesEveryElementAndDeclaresOnTheRootOnly)
{
    NamespaceBase base(QStringLiteral("http://maker.test"));
    QTestPtzMove move;
    move.panSpeed = 1;
    move.tiltSpeed = -2;
    // The prefix is the record's category, and each URI is the base followed by /wsdl/ and the
    // prefix. All three declarations appear although the elements use only general_messages.
    EXPECT_EQ(qIoToXml(move, QIoXmlMode::Namespaced),
        QStringLiteral("<general_messages:PtzMove"
                       " xmlns:base=\"http://maker.test/wsdl/base\""
                       " xmlns:common=\"http://maker.test/wsdl/common\""
                       " xmlns:general_messages=\"http://maker.test/wsdl/general_messages\">"
                       "<general_messages:panSpeed>1</general_messages:panSpeed>"
                       "<general_messages:tiltSpeed>-2</general_messages:tiltSpeed>"
                       "</general_messages:PtzMove>"));
    // Plain is the default mode and ignores the base that is still set.
    EXPECT_EQ(qIoToXml(move),
        QStringLiteral("<PtzMove><panSpeed>1</panSpeed><tiltSpeed>-2</tiltSpeed></PtzMove>"));

    QTestBlockUserReq req;
    const QString nested = qIoToXml(req, QIoXmlMode::Namespaced);
    // Three declarations in the whole text means that the nested user record adds none of its own.
    EXPECT_EQ(nested.count(QStringLiteral("xmlns:")), 3);
    EXPECT_TRUE(nested.contains(QStringLiteral("<test_messages:user><test_messages:login/>")));
}

TEST(IoXmlWriter, DefaultNamespaceBaseIsSet)
{
    EXPECT_FALSE(QIoXmlWriter::defaultNamespaceBase().isEmpty());
    // Holds only while no other test has left a changed base behind.
    EXPECT_EQ(QIoXmlWriter::namespaceBase(), QIoXmlWriter::defaultNamespaceBase());
}

TEST(IoXmlWriter, EmptyValuesAreElementsWithoutContent)
{
    QXmlLists r;
    // An empty list shrinks to one empty element, but the fixed array writes its four items even
    // when all are false, because its length is part of the format.
    EXPECT_EQ(qIoToXml(r),
        QStringLiteral("<XmlLists><names/><entries/><week><item>false</item><item>false</item>"
                       "<item>false</item><item>false</item></week><blob/></XmlLists>"));
    QTestInner inner;
    inner.blob = QByteArray::fromHex("00ab");
    // Byte arrays are written as lower-case hex digits without separators.
    EXPECT_EQ(qIoToXml(inner),
        QStringLiteral("<TestInner><stamp>0</stamp><blob>00ab</blob></TestInner>"));
}

TEST(IoXmlWriter, CarriageReturnsSurviveTheXmlForm)
{
    // A reader turns literal CR LF into LF; the writer keeps CR as a reference.
    QXmlLists r;
    r.names = QStringList {QStringLiteral("line\r\n"), QStringLiteral("\r"),
        QStringLiteral("a\rb\r\r"), QStringLiteral("plain\n")};
    const QString plain = qIoToXml(r);
    // Only the CR becomes a reference; the LF after it stays literal, and a name that is a lone CR
    // is not lost.
    EXPECT_TRUE(plain.contains(QStringLiteral("<item>line&#13;\n</item><item>&#13;</item>")));
    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
        QXmlLists back;
        ASSERT_TRUE(qIoFromXml(qIoToXml(r, mode), back));
        EXPECT_EQ(back.names, r.names);
    }
}

// The text writer gives byte for byte what the stream writer gives, encoded
// in UTF-8: every field form, texts that need escaping or fall back to the
// stream writer's own escaping, elements left open, one writer after the
// other.
TEST(IoXmlText, WritesWhatTheStreamWriterWrites)
{
    // The characters 0x7f, 0x80, 0x7ff and 0x800 lie on both sides of the points where UTF-8 needs
    // one more byte, and 0xd7ff and 0xe000 enclose the surrogates. Control characters, lone
    // surrogates and the non-characters 0xfffe and 0xffff follow as separate texts, so that a
    // mismatch names its kind through the trace index.
    const QList<QString> texts {QString(), QStringLiteral("plain"),
        QStringLiteral("a<b & c>\"d' ]]>"), QStringLiteral("line\r\nnext\rlast\r"),
        QStringLiteral("\t tab\n"), QString::fromUtf8("\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"),
        QString(QChar(0x7f)) + QChar(0x80) + QChar(0x7ff) + QChar(0x800) + QChar(0xd7ff)
            + QChar(0xe000) + QChar(0xfffd),
        QStringLiteral("bell\a form\f vtab\v nul") + QChar(0) + QChar(0x1f),
        QStringLiteral("lone ") + QChar(0xd800) + QStringLiteral(" and ") + QChar(0xdc00),
        QStringLiteral("not ") + QChar(0xfffe) + QChar(0xffff) + QStringLiteral(" chars"),
        QString(3000, QLatin1Char('x'))};
    // One text object serves all rounds, so take() must also leave it ready for a new document;
    // leftovers would show up at the start of the next round's bytes.
    QIoXmlText text;
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        QTestAllForms r;
        r.text = texts.at(i);
        // The index wraps around, so each text appears in several fields and next to different
        // neighbours. With 11 texts, round 10 puts texts 0 and 10 into names.
        r.names = QStringList {texts.at((i + 1) % texts.size()), texts.at(i)};
        r.labels[1] = texts.at((i + 2) % texts.size());
        // Round 0 gives an empty byte array, and later rounds give i bytes, so both the empty and
        // the filled form are written.
        r.data = QByteArray(i, char(0xab));
        r.ints = QList<qint32> {i, -i};
        r.entries.append(QTestEntry {texts.at((i + 3) % texts.size()), i, i % 2 == 0});
        r.inner.blob = r.data;
        QString expected;
        QXmlStreamWriter stream(&expected);
        QIoXmlWriter streamWriter(stream);
        qIoWriteXml(streamWriter, r);
        // Elements left open: the start tag is written without its end.
        streamWriter.writeStartElement(QLatin1String("open"));
        streamWriter.writeTextElement(QLatin1String("inner"), texts.at(i));
        streamWriter.writeStartElement(QLatin1String("last"));
        // A new writer on the same text: no open element of the previous round may carry over into
        // this one.
        QIoXmlWriter textWriter(text);
        qIoWriteXml(textWriter, r);
        textWriter.writeStartElement(QLatin1String("open"));
        textWriter.writeTextElement(QLatin1String("inner"), texts.at(i));
        textWriter.writeStartElement(QLatin1String("last"));
        EXPECT_EQ(text.take(), expected.toUtf8());
    }
}

// One document and the entry expected from it. The name, value and on columns count only when ok
// is true; in failing rows they are fillers.
struct EntryCase
{
    const char *what;
    const char *xml;
    bool ok;
    const char *name;
    qint32 value;
    bool on;
};

TEST(IoXmlReader, ToleranceTable)
{
    // Bad values are tolerated, a bad structure is not. "12abc" reads as 0 rather than 12, and
    // 2147483648, one above the qint32 maximum, reads as 0 instead of wrapping around. A bool is
    // true only for exactly "true", without blanks or capitals. A missing, extra or misplaced
    // element fails the whole read, and so does a document type declaration, even one that defines
    // no entities.
    const EntryCase cases[] = {
        {"plain", "<TestEntry><name>x</name><value>-5</value><on>true</on></TestEntry>", true, "x",
            -5, true},
        {"number with letters", "<TestEntry><name/><value>12abc</value><on>true</on></TestEntry>",
            true, "", 0, true},
        {"number beyond int32", "<TestEntry><name/><value>2147483648</value><on/></TestEntry>",
            true, "", 0, false},
        {"bool True", "<TestEntry><name/><value>1</value><on>True</on></TestEntry>", true, "", 1,
            false},
        {"bool TRUE", "<TestEntry><name/><value>1</value><on>TRUE</on></TestEntry>", true, "", 1,
            false},
        {"bool 1", "<TestEntry><name/><value>1</value><on>1</on></TestEntry>", true, "", 1, false},
        {"bool yes", "<TestEntry><name/><value>1</value><on>yes</on></TestEntry>", true, "", 1,
            false},
        {"bool with blanks", "<TestEntry><name/><value>1</value><on> true</on></TestEntry>", true,
            "", 1, false},
        {"string kept unchanged",
            "<TestEntry><name> a &amp; b </name><value>0</value><on/></TestEntry>", true, " a & b ",
            0, false},
        {"white space, comments, instructions, attributes",
            "<?xml version=\"1.0\"?>\n<!-- c --><TestEntry a=\"1\">\n <name x=\"y\">n</name><?pi "
            "x?>\n"
            " <value>3</value><!-- c --><on>true</on>\n</TestEntry>",
            true, "n", 3, true},
        {"prefixed elements",
            "<g:TestEntry xmlns:g=\"urn:g\"><g:name>p</g:name><g:value>2</g:value>"
            "<g:on>false</g:on></g:TestEntry>",
            true, "p", 2, false},
        {"fields out of order", "<TestEntry><value>1</value><name/><on/></TestEntry>", false, "", 0,
            false},
        {"field missing", "<TestEntry><name/><on/></TestEntry>", false, "", 0, false},
        {"extra element after the last field",
            "<TestEntry><name/><value>1</value><on/><x/></TestEntry>", false, "", 0, false},
        {"extra element between fields", "<TestEntry><name/><x/><value>1</value><on/></TestEntry>",
            false, "", 0, false},
        {"element inside a scalar", "<TestEntry><name><b/></name><value>1</value><on/></TestEntry>",
            false, "", 0, false},
        {"wrong root", "<Entry><name/><value>1</value><on/></Entry>", false, "", 0, false},
        {"not closed", "<TestEntry><name/><value>1</value><on/>", false, "", 0, false},
        {"document type declaration",
            "<!DOCTYPE TestEntry [<!ENTITY e "
            "\"boom\">]><TestEntry><name>&e;</name><value>1</value><on/></TestEntry>",
            false, "", 0, false},
        {"document type declaration without entities",
            "<!DOCTYPE TestEntry><TestEntry><name/><value>1</value><on/></TestEntry>", false, "", 0,
            false},
        {"empty input", "", false, "", 0, false},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new entry for each row, so that a value from an earlier row cannot pass for one that
        // was read.
        QTestEntry e;
        EXPECT_EQ(qIoFromXml(QString::fromUtf8(c.xml), e), c.ok);
        // A failed read may leave the record partly filled, so its fields are not compared.
        if (c.ok) {
            EXPECT_EQ(e.name, QString::fromUtf8(c.name));
            EXPECT_EQ(e.value, c.value);
            EXPECT_EQ(e.on, c.on);
        }
    }
}

TEST(IoXmlReader, RecordWithoutFieldsPassesOverTextButNotElements)
{
    QTestEmpty e;
    EXPECT_TRUE(qIoFromXml(QStringLiteral("<TestEmpty>some text</TestEmpty>"), e));
    // The prefix and the attributes are ignored, and a start tag with an end tag counts the same
    // as a self-closed element.
    EXPECT_TRUE(
        qIoFromXml(QStringLiteral("<x:TestEmpty xmlns:x=\"urn:x\" a=\"b\"></x:TestEmpty>"), e));
    EXPECT_FALSE(qIoFromXml(QStringLiteral("<TestEmpty><child/></TestEmpty>"), e));
}

TEST(IoXmlReader, EmptyByteArrayReadsAsEmpty)
{
    QTestInner r;
    // The old content shows that an empty element replaces the value instead of leaving it alone.
    r.blob = "old";
    ASSERT_TRUE(qIoFromXml(QStringLiteral("<TestInner><stamp>1</stamp><blob/></TestInner>"), r));
    EXPECT_TRUE(r.blob.isEmpty());
    r.blob = "old";
    // White space alone is an empty array, not an error.
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<TestInner><stamp>1</stamp><blob>  \n </blob></TestInner>"), r));
    EXPECT_TRUE(r.blob.isEmpty());
    // The leading blank is skipped and upper-case digits are accepted, but what follows the inner
    // blank is dropped: the result is 00ab without ff, and the read still succeeds.
    ASSERT_TRUE(qIoFromXml(
        QStringLiteral("<TestInner><stamp>1</stamp><blob> 00AB ff</blob></TestInner>"), r));
    EXPECT_EQ(r.blob, QByteArray::fromHex("00ab"));
}

// One document for QXmlLists in two parts. The entries count is compared in every row, also after
// a failed read; the names count only where ok is true.
struct ListCase
{
    const char *what;
    const char *body; // inside XmlLists, before week and blob
    const char *week;
    bool ok;
    int names;
    int entries;
};

TEST(IoXmlReader, ListsAndArrays)
{
    // The third item is "TRUE", which reads as false, so the array becomes true, false, false,
    // true.
    const char *week4
        = "<week><item>true</item><item>false</item><item>TRUE</item><item>true</item></week>";
    // An entry joins the list only once it has been read completely. In "entry cut short" the
    // first entry is kept and the second, which lacks its last field, is not, hence 1; an entry
    // with an extra child is not kept either, hence 0. A fixed array needs exactly four items, all
    // named item.
    const ListCase cases[] = {
        {"empty lists", "<names/><entries></entries>", week4, true, 0, 0},
        {"two names, one entry",
            "<names><item>a</item><item/></names>"
            "<entries><item><name>n</name><value>1</value><on>true</on></item></entries>",
            week4, true, 2, 1},
        {"entry of another name", "<names><item>a</item><other>b</other></names><entries/>", week4,
            false, 1, 0},
        {"entry cut short",
            "<names/><entries><item><name>n</name><value>1</value><on/></item>"
            "<item><name>m</name><value>2</value></item></entries>",
            week4, false, 0, 1},
        {"entry with an extra child",
            "<names/><entries><item><name>n</name><value>1</value><on/><x/></item>"
            "</entries>",
            week4, false, 0, 0},
        {"array of three", "<names/><entries/>",
            "<week><item>true</item><item>true</item><item>true</item></week>", false, 0, 0},
        {"array of five", "<names/><entries/>", "<week><item/><item/><item/><item/><item/></week>",
            false, 0, 0},
        {"array entry misnamed", "<names/><entries/>", "<week><item/><item/><flag/><item/></week>",
            false, 0, 0},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.what);
        QXmlLists r;
        // Reading must replace the list, not append to it: "empty lists" expects 0 names although
        // one is there before.
        r.names = QStringList {QStringLiteral("old")};
        const QString xml = QStringLiteral("<XmlLists>%1%2<blob/></XmlLists>")
                                .arg(QString::fromUtf8(c.body), QString::fromUtf8(c.week));
        EXPECT_EQ(qIoFromXml(xml, r), c.ok);
        EXPECT_EQ(r.entries.size(), c.entries);
        if (c.ok) {
            EXPECT_EQ(r.names.size(), c.names);
            EXPECT_TRUE(r.week[0]);
            EXPECT_FALSE(r.week[1]);
            EXPECT_FALSE(r.week[2]); // only exactly "true"
            EXPECT_TRUE(r.week[3]);
        }
    }
}

TEST(IoXmlReader, ScalarReadersOnAStream)
{
    QXmlStreamReader stream(
        QStringLiteral("<r><a>7</a><b>x</b><ints><i>1</i><i>-2</i></ints></r>"));
    QIoXmlReader reader(stream);
    qint32 a = 0;
    QString b;
    QList<qint32> ints;
    // The calls must follow the order of the stream. Each reader consumes its element including
    // the end tag, which leaves the next call at the following sibling. Without the root none of
    // them could match, hence the ASSERT.
    ASSERT_TRUE(reader.readStartElement(QLatin1String("r")));
    EXPECT_TRUE(reader.readInt(QLatin1String("a"), a));
    EXPECT_TRUE(reader.readString(QLatin1String("b"), b));
    // The list and its items are named by the caller, so items need not be called item as they are
    // in records.
    EXPECT_TRUE(reader.readIntList(QLatin1String("ints"), QLatin1String("i"), ints));
    EXPECT_TRUE(reader.readEndElement(QLatin1String("r")));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, QStringLiteral("x"));
    EXPECT_EQ(ints, (QList<qint32> {1, -2}));
}

TEST(IoXmlReader, NamespaceOutputReadsBackWithThePlainReader)
{
    NamespaceBase base(QStringLiteral("https://other.example/x"));
    QXmlLists r;
    r.names = QStringList {QStringLiteral("a"), QStringLiteral("b")};
    r.entries = {QTestEntry {QStringLiteral("e"), 3, true}};
    r.week[2] = true;
    r.blob = QByteArray::fromHex("0102");
    QXmlLists back;
    // The reader compares names without their prefix, so it needs to know neither the mode nor the
    // base that was used for writing.
    ASSERT_TRUE(qIoFromXml(qIoToXml(r, QIoXmlMode::Namespaced), back));
    EXPECT_TRUE(qIoEqual(r, back));
}

} // namespace
