/*
 * Pins down how the schema helpers search, collect and rewrite the object attributes of an XML
 * tree. A test parses a small text, runs a helper on its root element and compares the attributes
 * or the XML that remain. The rewriting helpers change the tree in place, so the text is parsed
 * anew before each further case. The last test looks at the list of recorder event types instead.
 */
#include "media/eventtexts.h"
#include "media/schemahelpers.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

namespace {

QDomDocument parse(const char *xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QString::fromLatin1(xml)));
    return document;
}

// Lists the paths below the root at any depth. The root's own object is left out, and so are
// elements without the attribute.
QStringList objectsOf(const QDomDocument &document)
{
    QStringList objects;
    collectChildObjectPaths(document.documentElement(), objects, true);
    return objects;
}

// "video.deep" sits one level further down to tell deep searches from shallow ones, and the item
// with only a name covers the missing attribute.
const char *const kTree = "<root object=\"root\">"
                          "<item object=\"video.a\"><item object=\"video.deep\"/></item>"
                          "<item object=\"audio.b\"/>"
                          "<item name=\"x\"/>"
                          "</root>";

} // namespace

TEST(SchemaHelpers, FindByObject)
{
    const QDomDocument document = parse(kTree);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(findDomElementByObject(root, "audio.b", false, false).attribute("object"), "audio.b");
    // The first flag asks for a search below the direct children, the second for a match by
    // prefix.
    EXPECT_TRUE(findDomElementByObject(root, "video.deep", false, false).isNull());
    EXPECT_EQ(
        findDomElementByObject(root, "video.deep", true, false).attribute("object"), "video.deep");
    // The element itself is compared exactly, its children by prefix.
    EXPECT_EQ(findDomElementByObject(root, "root", false, true), root);
    EXPECT_EQ(findDomElementByObject(root, "video", false, true).attribute("object"), "video.a");
    // "ro" begins "root", but the element itself needs the whole text and no child starts with it.
    EXPECT_TRUE(findDomElementByObject(root, "ro", false, true).isNull());
    // A missing attribute compares as an empty text.
    EXPECT_EQ(findDomElementByObject(root, "", false, false).attribute("name"), "x");
    EXPECT_EQ(findDomElementByAttribute(root, "name", "x", false, false).attribute("name"), "x");
}

TEST(SchemaHelpers, CollectObjects)
{
    const QDomDocument document = parse(kTree);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(collectObjectPaths(root, false), (QStringList {"root", "video.a", "audio.b"}));
    EXPECT_EQ(
        collectObjectPaths(root, true), (QStringList {"root", "video.a", "video.deep", "audio.b"}));

    const QDomDocument schema
        = parse("<root><item object=\"A\"/><g group=\"1\"><item object=\"B\"/></g>"
                "<empty group=\"1\"/><item object=\"C\"/><item/></root>");
    // Items outside a group come first, with an empty text for the one without an object, and the
    // contents of groups follow. So "B" comes last although it stands before "C", and the empty
    // group adds nothing.
    EXPECT_EQ(
        collectSchemaObjectPaths(schema.documentElement()), (QStringList {"A", "C", "", "B"}));
}

TEST(SchemaHelpers, PrefixAndReroot)
{
    QDomDocument document = parse(kTree);
    prefixObjectAttributes(document.documentElement(), "p", "");
    EXPECT_EQ(objectsOf(document), (QStringList {"p.video.a", "p.video.deep", "p.audio.b"}));
    EXPECT_EQ(document.documentElement().attribute("object"), "root") << "the node itself stays";

    document = parse(kTree);
    // With a last argument given, only the path containing "deep" gets the prefix; the empty one
    // above let every path through.
    prefixObjectAttributes(document.documentElement(), "View", "deep");
    EXPECT_EQ(objectsOf(document), (QStringList {"video.a", "View.video.deep", "audio.b"}));

    document = parse("<root><item object=\"video.x.y\"><item object=\"plain\"/></item>"
                     "<item object=\"audio.z\"/></root>");
    replaceObjectRoot(document.documentElement(), "", "emap");
    // The part before the first dot is replaced: "video.x.y" becomes "emap.x.y". "plain" has no
    // dot and is all root, which leaves "emap." with nothing behind it.
    EXPECT_EQ(objectsOf(document), (QStringList {"emap.x.y", "emap.", "emap.z"}));

    document = parse("<root><item object=\"video.x.y\"/><item object=\"audio.z\"/></root>");
    replaceObjectRoot(document.documentElement(), "audio", "sound");
    EXPECT_EQ(objectsOf(document), (QStringList {"video.x.y", "sound.z"}));
}

TEST(SchemaHelpers, PruneKeepsTextAndElementsWithTheAttribute)
{
    QDomDocument document = parse("<root>text<item object=\"a\"><x/>inner<item object=\"b\">"
                                  "<y/></item></item><z><item object=\"lost\"/></z></root>");
    // An element without the attribute goes with all it contains, so "lost" disappears along with
    // its parent though it has an object itself.
    pruneDomElementsWithoutAttribute(document.documentElement(), "object");
    // An indent of -1 makes Qt add no whitespace, so the text can be compared exactly.
    EXPECT_EQ(document.toString(-1).toStdString(),
        "<root>text<item object=\"a\">inner<item object=\"b\"/></item></root>");
}

TEST(SchemaHelpers, RecorderEventTypesInDisplayOrder)
{
    const QList<int> types = dvrEventTypes();
    // The size is asserted first because at() must not be called beyond the end. The codes that
    // follow, 50 before 40, show that display order is not numeric order.
    ASSERT_EQ(types.size(), 24);
    EXPECT_EQ(types.at(13), 50);
    EXPECT_EQ(types.at(15), 40);
    for (int code : types)
        EXPECT_FALSE(dvrEventTypeText(code).isEmpty()) << code;
}
