// The quick-access list model: a numbered row per child, the action's text
// and icon kept up to date, and the hint of an empty list.

#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/inputcontext.h"
#include "client/widgets/quickaccessdialogmodel.h"
#include "tests/support/client/widgets/coreshell.h"

#include <QAction>
#include <QDomDocument>

#include <gtest/gtest.h>

using tolmarc::test::CoreShell;

namespace {

// Makes actions with one text, as the shell root's exit action.
class NamedActionFactory : public ActionFactoryInterface
{
public:
    explicit NamedActionFactory(const QString &text)
        : m_text(text)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &, const QHash<QString, QVariant> &) override
    {
        // Owned by the parent passed in, which is how the test later finds the action among the
        // model's children.
        return new QAction(m_text, parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    const QString m_text;
};

// Of the three children the heading takes number 1 but gets no row, so the two rows are numbered 2
// and 3.
TEST(QuickAccessModel, NumbersCountEveryChildAndActionsUpdateTheirRow)
{
    CoreShell core;
    ASSERT_TRUE(core.shell.actions()->registerAction(QStringLiteral("KivExitApp"), QString(),
        QString(), QString(), new NamedActionFactory(QStringLiteral("Exit application"))));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<item><item text=\"Heading\"/><item object=\"KivExitApp\" text=\"x\" icon=\"close\"/>"
        "<item object=\"noSuchAction\" text=\"Plain\" icon=\"locked\"/></item>")));
    QQuickAccessDialogModel model(core.services());
    fillXmlItemModel(&model, document.documentElement(), true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.item(0, 0)->text(), "2");
    EXPECT_EQ(model.item(0, 0)->textAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(model.item(0, 0)->font().bold());
    EXPECT_EQ(model.item(0, 0)->sizeHint(), QSize(30, 22));
    EXPECT_EQ(model.item(0, 0)->background().color(), QColor(Qt::lightGray));
    // The registered action's text replaces the "x" of the XML. The unknown action in the next row
    // keeps its XML text, "Plain".
    EXPECT_EQ(model.item(0, 1)->text(), "Exit application");
    EXPECT_EQ(model.item(1, 0)->text(), "3");
    EXPECT_EQ(model.item(1, 1)->text(), "Plain");

    const QList<QAction *> actions = model.findChildren<QAction *>();
    // One action for two rows: the unknown name created none.
    ASSERT_EQ(actions.size(), 1);
    // The action carries its row index, 0, not the number 2 displayed there; a changed text has to
    // find its row again.
    EXPECT_EQ(actions.at(0)->data().toInt(), 0);
    actions.at(0)->setText("Changed");
    EXPECT_EQ(model.item(0, 1)->text(), "Changed");
    EXPECT_EQ(model.item(1, 1)->text(), "Plain");
}

// The hint depends on the flag and on the current device: "No server selected !" needs the flag
// set and no device.
TEST(QuickAccessModel, AnEmptyListShowsOneDisabledHint)
{
    CoreShell core;
    QDomDocument document;
    const QDomElement empty = document.createElement("item");
    // Builds a new model on each call, so a hint cannot be left over from an earlier one.
    const auto hint = [&](bool noServerHint) {
        QQuickAccessDialogModel model(core.services());
        fillXmlItemModel(&model, empty, noServerHint);
        EXPECT_EQ(model.rowCount(), 1);
        // Without flags the hint can be neither selected nor activated.
        EXPECT_EQ(model.item(0, 1)->flags(), Qt::NoItemFlags);
        EXPECT_TRUE(model.item(0, 0)->text().isEmpty());
        return model.item(0, 1)->text();
    };
    EXPECT_EQ(hint(false), "No items available");
    EXPECT_EQ(hint(true), "No server selected !");
    // With a device set, the same flag now gives the ordinary hint.
    core.services().current().setDevice("dvr1");
    EXPECT_EQ(hint(true), "No items available");
}

} // namespace
