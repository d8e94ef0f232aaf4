// The bookmark manager on its own: filling, adding, removing, and edits in
// the table that change, rename or are refused.

#include "client/window/browserfavoritesdialog.h"
#include "tests/support/client/shell/promptrecorder.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using tolmarc::test::PromptRecorder;

namespace {

using Favorites = QMap<QString, QVariant>;

QStringList rows(QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, 0)->text() + QLatin1Char('=') + table->item(row, 1)->text();
    return texts;
}

// Sets accepted as well as the text, so text("") stands for a confirmed but empty input rather
// than a cancelled prompt.
QPromptAnswer text(const QString &value)
{
    QPromptAnswer answer;
    answer.accepted = true;
    answer.text = value;
    return answer;
}

} // namespace

TEST(BrowserFavoritesDialog, TableEditsChangeRenameOrAreUndone)
{
    PromptRecorder prompts;
    // QMap orders keys by character code, capitals before small letters, so the rows are Cams,
    // Doors, cams. The row numbers in the cases rely on this: row 1 is Doors and row 2 is cams.
    // The two spellings of cams are separate keys.
    const Favorites start {
        {"Cams", "http://cams/"}, {"cams", "http://lower/"}, {"Doors", "http://doors/"}};
    const struct
    {
        const char *name;
        int row;
        int column;
        const char *text;
        Favorites favorites;
        bool changed;
        int prompts;
    } cases[] = {
        {"a new address", 1, 1, "http://gates/",
            {{"Cams", "http://cams/"}, {"Doors", "http://gates/"}, {"cams", "http://lower/"}}, true,
            0},
        {"a rename moves the bookmark", 1, 0, "Alarms",
            {{"Alarms", "http://doors/"}, {"Cams", "http://cams/"}, {"cams", "http://lower/"}},
            true, 0},
        {"a rename onto a name in use", 0, 0, "Doors", start, false, 1},
        {"an empty address", 2, 1, "", start, false, 0},
        {"an empty name", 2, 0, "", start, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives the cases, so its requests are cleared to make c.prompts a count
        // for one case only.
        prompts.clear();
        QBrowserFavoritesDialog dialog;
        dialog.setFavorites(start);
        ASSERT_EQ(rows(dialog.table()),
            (QStringList {"Cams=http://cams/", "Doors=http://doors/", "cams=http://lower/"}));
        EXPECT_TRUE(dialog.table()->item(0, 1)->font().italic());
        // Setting an item's text makes the table report a changed item, the same route a finished
        // cell edit takes. The event loop then runs once, so that work the edit may have posted is
        // done before the results are read.
        dialog.table()->item(c.row, c.column)->setText(QString::fromUtf8(c.text));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.favorites(), c.favorites);
        EXPECT_EQ(dialog.isChanged(), c.changed);
        EXPECT_EQ(prompts.requests().size(), c.prompts);
        // The table shows the bookmarks again, in name order.
        QStringList expected;
        // The map iterates in key order, so the expected row can move: renaming Doors to Alarms
        // edits row 1 but puts the bookmark in row 0.
        for (auto it = c.favorites.constBegin(); it != c.favorites.constEnd(); ++it)
            expected << it.key() + QLatin1Char('=') + it.value().toString();
        EXPECT_EQ(rows(dialog.table()), expected);
    }
}

TEST(BrowserFavoritesDialog, AddAndRemoveAskAndRefuseEmptyOrTakenNames)
{
    PromptRecorder prompts;
    QBrowserFavoritesDialog dialog;
    dialog.setFavorites({{"Cams", "http://cams/"}});
    EXPECT_FALSE(dialog.findChild<QPushButton *>("removePushButton")->isEnabled());

    // An empty name, a taken name, an empty address: refused, nothing stored.
    for (const QList<QPromptAnswer> &answers : QList<QList<QPromptAnswer>> {
             {QPromptAnswer()}, {text("Cams")}, {text("Gates"), text("")}}) {
        prompts.clear();
        // Answers are used up in the order of the questions, name first and address second. The
        // first two runs queue one answer because the name alone ends them.
        for (const QPromptAnswer &answer : answers)
            prompts.queue(answer);
        dialog.addNewFavorite();
        ASSERT_FALSE(prompts.requests().isEmpty());
        EXPECT_EQ(prompts.requests().last().kind, QPromptRequest::Message);
        EXPECT_EQ(prompts.requests().last().title, QStringLiteral("Bookmark manager"));
    }
    EXPECT_EQ(prompts.requests().last().text, QStringLiteral("This field should not be empty !"));
    EXPECT_FALSE(dialog.isChanged());

    prompts.queue(text("Gates"));
    prompts.queue(text("http://gates/"));
    dialog.addNewFavorite();
    EXPECT_EQ(
        dialog.favorites(), (Favorites {{"Cams", "http://cams/"}, {"Gates", "http://gates/"}}));
    EXPECT_TRUE(dialog.isChanged());

    // Row 1 is Gates, which sorts after Cams. Making it current is what enables the remove button.
    dialog.table()->setCurrentCell(1, 0);
    EXPECT_TRUE(dialog.findChild<QPushButton *>("removePushButton")->isEnabled());
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    prompts.queue(cancel);
    dialog.removeSelectedItems();
    EXPECT_EQ(dialog.favorites().size(), 2);
    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    prompts.queue(ok);
    // The cancelled attempt left row 1 selected, so this second call needs no new selection.
    dialog.removeSelectedItems();
    EXPECT_EQ(dialog.favorites(), (Favorites {{"Cams", "http://cams/"}}));
    EXPECT_EQ(prompts.requests().last().text,
        QStringLiteral("Are you sure you want to remove this bookmark?"));
}
