// The recorder tree document: building, moving, removing and filtering
// items, and what a text that cannot be loaded leaves behind.

#include "server/recorders/dvrtreedocument.h"

#include "core/ifuserex.h"
#include "tests/support/deviceuser.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

// The tree as nested ids: "root(g1(a b) g2 c)".
QString shape(const QDomElement &item)
{
    QString text = item.attribute("object");
    QStringList children;
    for (QDomElement child = item.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children.append(shape(child));
    if (!children.isEmpty())
        text += "(" + children.join(' ') + ")";
    return text;
}

QString shape(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return "invalid";
    return shape(document.firstChildElement());
}

int elements(const QDomElement &item)
{
    int n = 1;
    for (QDomElement child = item.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        n += elements(child);
    return n;
}

// root(g1(a b g3) g2(c) d)
void build(QDvrTreeDocument &tree)
{
    ASSERT_TRUE(tree.addGroup("group.root", "g1", "Group 1"));
    ASSERT_TRUE(tree.addGroup("group.root", "g2", "Group 2"));
    ASSERT_TRUE(tree.addRecorder("g1", "a", "A"));
    ASSERT_TRUE(tree.addRecorder("g1", "b", "B"));
    ASSERT_TRUE(tree.addGroup("g1", "g3", "Group 3"));
    ASSERT_TRUE(tree.addRecorder("g2", "c", "C"));
    ASSERT_TRUE(tree.addRecorder("group.root", "d", "D"));
}

} // namespace

TEST(DvrTreeDocument, NewTreeHasTheRootGroupAndItemsCarryTheirAttributes)
{
    QDvrTreeDocument tree;
    EXPECT_EQ(shape(tree.toString()), "group.root");
    const QDomElement root = tree.root();
    EXPECT_EQ(root.attribute("text"), "DVRs");
    EXPECT_EQ(root.attribute("icon"), "folder");
    EXPECT_EQ(root.attribute("group"), "1");
    build(tree);
    const QDomElement a = QDvrTreeDocument::findItem(tree.root(), "a");
    EXPECT_EQ(a.attribute("text"), "A");
    EXPECT_EQ(a.attribute("icon"), "pelk");
    EXPECT_FALSE(a.hasAttribute("group"));
    EXPECT_EQ(QDvrTreeDocument::findItem(tree.root(), "g3").attribute("icon"), "folder");
    // Indentation of one blank.
    EXPECT_TRUE(tree.toString().contains("\n <item")) << tree.toString().toStdString();
}

TEST(DvrTreeDocument, OperationsChangeOnlyWhatTheyMay)
{
    struct Row
    {
        const char *what;
        std::function<bool(QDvrTreeDocument &)> op;
        bool result;
        const char *after;
    };
    const char *start = "group.root(g1(a b g3) g2(c) d)";
    const Row rows[] = {
        {"recorder under a recorder", [](auto &t) { return t.addRecorder("a", "x", "X"); }, false,
            start},
        {"group under a missing parent", [](auto &t) { return t.addGroup("nope", "x", "X"); },
            false, start},
        {"recorder under a nested group", [](auto &t) { return t.addRecorder("g3", "x", "X"); },
            true, "group.root(g1(a b g3(x)) g2(c) d)"},
        {"remove a group with children", [](auto &t) { return t.remove("g2"); }, false, start},
        {"remove an empty group", [](auto &t) { return t.remove("g3"); }, true,
            "group.root(g1(a b) g2(c) d)"},
        {"remove a recorder", [](auto &t) { return t.remove("c"); }, true,
            "group.root(g1(a b g3) g2 d)"},
        {"remove the root", [](auto &t) { return t.remove("group.root"); }, false, start},
        {"remove a missing id", [](auto &t) { return t.remove("zz"); }, false, start},
        {"rename the root", [](auto &t) { return t.rename("group.root", "All"); }, true, start},
        {"rename a missing id", [](auto &t) { return t.rename("zz", "Z"); }, false, start},
    };
    for (const Row &row : rows) {
        QDvrTreeDocument tree;
        build(tree);
        EXPECT_EQ(row.op(tree), row.result) << row.what;
        EXPECT_EQ(shape(tree.toString()), row.after) << row.what;
    }
    QDvrTreeDocument tree;
    build(tree);
    ASSERT_TRUE(tree.rename("a", "Renamed"));
    EXPECT_EQ(QDvrTreeDocument::findItem(tree.root(), "a").attribute("text"), "Renamed");
    EXPECT_EQ(QDvrTreeDocument::findItem(tree.root(), "a").attribute("icon"), "pelk");
}

TEST(DvrTreeDocument, MoveTable)
{
    using R = QDvrTreeDocument::MoveResult;
    struct Row
    {
        const char *item;
        const char *target;
        R result;
        const char *after;
    };
    const char *start = "group.root(g1(a b g3) g2(c) d)";
    const Row rows[] = {
        {"c", "group.root", R::Moved, "group.root(c g1(a b g3) g2 d)"},
        {"d", "a", R::Moved, "group.root(g1(a d b g3) g2(c))"},
        {"g2", "g3", R::Moved, "group.root(g1(a b g3(g2(c))) d)"},
        {"a", "b", R::Moved, "group.root(g1(b a g3) g2(c) d)"},
        {"b", "a", R::Unchanged, start}, // already right after it
        {"a", "g1", R::Unchanged, start}, // already first
        {"a", "a", R::Unchanged, start},
        {"g1", "g1", R::Unchanged, start},
        {"g1", "g3", R::IntoItself, start},
        {"g1", "b", R::IntoItself, start}, // after a recorder inside itself
        {"group.root", "g2", R::IntoItself, start},
        {"zz", "g1", R::NotFound, start},
        {"a", "zz", R::NotFound, start},
    };
    for (const Row &row : rows) {
        QDvrTreeDocument tree;
        build(tree);
        EXPECT_EQ(tree.move(row.item, row.target), row.result) << row.item << " " << row.target;
        EXPECT_EQ(shape(tree.toString()), row.after) << row.item << " " << row.target;
    }
}

TEST(DvrTreeDocument, FilterRemovesInaccessibleRecordersAndTheGroupsTheyEmptied)
{
    QDvrTreeDocument tree;
    build(tree);
    // Users who may access the listed devices only.
    tolmarc::test::UserRights none;
    none.devices.clear();
    tolmarc::test::UserRights cd;
    cd.devices = QStringList {"c", "d"};
    QIfHolder<tolmarc::test::DeviceUser> nobody(new tolmarc::test::DeviceUser(none));
    QIfHolder<tolmarc::test::DeviceUser> some(new tolmarc::test::DeviceUser(cd));
    // g1 keeps g3, which was empty before filtering.
    EXPECT_EQ(shape(tree.filteredFor(nobody.get())), "group.root(g1(g3))");
    EXPECT_EQ(shape(tree.filteredFor(some.get())), "group.root(g1(g3) g2(c) d)");
    EXPECT_EQ(shape(tree.filteredFor(nullptr)), "group.root(g1(a b g3) g2(c) d)");
    // The document itself is unchanged.
    EXPECT_EQ(shape(tree.toString()), "group.root(g1(a b g3) g2(c) d)");

    // Two siblings: the first becomes empty, the second loses its recorder
    // and keeps another one.
    QDvrTreeDocument siblings;
    ASSERT_TRUE(siblings.addGroup("group.root", "s1", "S1"));
    ASSERT_TRUE(siblings.addGroup("group.root", "s2", "S2"));
    ASSERT_TRUE(siblings.addRecorder("s1", "x", "X"));
    ASSERT_TRUE(siblings.addRecorder("s2", "y", "Y"));
    ASSERT_TRUE(siblings.addRecorder("s2", "c", "C"));
    EXPECT_EQ(shape(siblings.filteredFor(some.get())), "group.root(s2(c))");
}

TEST(DvrTreeDocument, TextThatCannotBeLoadedKeepsTheTree)
{
    QDvrTreeDocument tree;
    build(tree);
    const QString before = tree.toString();
    for (const QString &bad : {QString(), QString("<item"), QString("<other object=\"x\"/>"),
             QString("<item object=\"group.root\"/>")}) {
        EXPECT_FALSE(tree.load(bad)) << bad.toStdString();
        EXPECT_EQ(tree.toString(), before);
    }
    QDvrTreeDocument copy;
    EXPECT_TRUE(copy.load(before));
    EXPECT_EQ(copy.toString(), before);
    EXPECT_TRUE(copy.addRecorder("g2", "n", "N"));
}

TEST(DvrTreeDocument, TextIsTheDocumentWritersAndReadsBack)
{
    // Names with every character the writer treats apart.
    const QStringList names {QStringLiteral("Plain"), QStringLiteral("A & B <east> \"gate\""),
        QStringLiteral("]]> end, ]> and > alone"), QStringLiteral("tab\there\nline\r\nend"),
        QStringLiteral("Kamera Süd, Склад 3, 倉庫"), QStringLiteral("'single' quotes")};
    QDvrTreeDocument tree;
    build(tree);
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(tree.addRecorder(i % 2 ? "g3" : "group.root", QString("n%1").arg(i), names[i]));
    ASSERT_TRUE(tree.rename("g2", names[1]));
    QDomDocument reference;
    ASSERT_TRUE(reference.setContent(tree.toString()));
    EXPECT_EQ(tree.toString(), tree.root().ownerDocument().toString(1));

    QDvrTreeDocument copy;
    ASSERT_TRUE(copy.load(tree.toString()));
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(QDvrTreeDocument::findItem(copy.root(), QString("n%1").arg(i)).attribute("text"),
            names[i]);
    EXPECT_EQ(copy.toString(), tree.toString());

    // A stored text with a comment or free text is written by the document.
    QDvrTreeDocument odd;
    ASSERT_TRUE(odd.load("<item object=\"group.root\" group=\"1\"><!-- kept -->"
                         "<item object=\"r\" text=\"R\"/>free text</item>"));
    EXPECT_EQ(odd.toString(), odd.root().ownerDocument().toString(1));
    EXPECT_TRUE(odd.toString().contains("<!-- kept -->"));
}

TEST(DvrTreeDocument, FindingByIdAndReplayedChangesFollowTheFirstItemDepthFirst)
{
    // Operations drawn from a small pool of ids, so that ids repeat (a group
    // may be added twice, a recorder's id given to a group), on a stored text
    // that already repeats one: after each operation every id finds the
    // element that a walk finds first and the text is the document's, and
    // the changes applied again to the stored text give the same tree.
    const QString stored = "<item object=\"group.root\" group=\"1\" text=\"DVRs\">"
                           "<item object=\"g1\" group=\"1\"><item object=\"r1\"/></item>"
                           "<item object=\"r1\"/></item>";
    const QStringList ids {"group.root", "g1", "g2", "g3", "r1", "r2", "r3", "r4"};
    QDvrTreeDocument tree;
    ASSERT_TRUE(tree.load(stored));
    QList<QDvrTreeChange> changes;
    std::mt19937 random(90);
    const auto pick = [&] { return ids[int(random() % unsigned(ids.size()))]; };
    for (int step = 0; step < 600; ++step) {
        QDvrTreeChange change;
        change.kind = QDvrTreeChange::Kind(1 + random() % 5);
        change.id = pick();
        change.other = pick();
        change.text = QString("T%1").arg(step);
        if (tree.apply(change))
            changes.append(change);
        for (const QString &id : ids)
            ASSERT_TRUE(tree.find(id) == QDvrTreeDocument::findItem(tree.root(), id))
                << "step " << step << " id " << id.toStdString();
        EXPECT_EQ(tree.itemCount(), elements(tree.root())) << "step " << step;
        // The text kept, with items written into it, is the document's.
        ASSERT_EQ(tree.toString(), tree.root().ownerDocument().toString(1)) << "step " << step;
    }
    EXPECT_GT(changes.size(), 150);
    // Additions only, one after the other into groups all over the tree
    // (most of them new and unique), each written into the kept text.
    QStringList groups = ids.mid(0, 4);
    for (int step = 0; step < 300; ++step) {
        QDvrTreeChange change;
        change.kind
            = random() % 3 ? QDvrTreeChange::Kind::AddRecorder : QDvrTreeChange::Kind::AddGroup;
        change.id = QString("n%1").arg(step);
        change.other = groups[int(random() % unsigned(groups.size()))];
        change.text = QString("N%1").arg(step);
        if (!tree.apply(change))
            continue;
        changes.append(change);
        if (change.kind == QDvrTreeChange::Kind::AddGroup)
            groups.append(change.id);
        ASSERT_EQ(tree.toString(), tree.root().ownerDocument().toString(1)) << "addition " << step;
    }
    QDvrTreeDocument replayed;
    ASSERT_TRUE(replayed.load(stored));
    for (const QDvrTreeChange &change : qAsConst(changes))
        EXPECT_TRUE(replayed.apply(change));
    EXPECT_EQ(replayed.toString(), tree.toString());

    // Taken out and put back, an item is where it was: first, middle or
    // last of its group.
    QDvrTreeDocument small;
    build(small);
    for (const char *id : {"a", "b", "g3", "d"}) {
        const QString text = small.toString();
        QDvrTreeDocument::Place place = small.take(id);
        ASSERT_FALSE(place.item.isNull()) << id;
        EXPECT_TRUE(small.find(id).isNull()) << id;
        small.putBack(place);
        EXPECT_EQ(small.toString(), text) << id;
        EXPECT_TRUE(small.find(id) == place.item) << id;
    }
    EXPECT_TRUE(small.take("g1").item.isNull()); // a group with children stays
}
