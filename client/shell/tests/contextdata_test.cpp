// The view context's two layers and its use on channel paths, and the view
// base with its settings groups.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/contextdata.h"
#include "client/shell/viewwidget.h"

#include <gtest/gtest.h>

using Hash = QHash<QString, QVariant>;

TEST(ContextData, OwnValuesOverrideAndUnsetShowsTheBaseValueAgain)
{
    // These values form the base layer. The setters below write to a second layer on top of it.
    QContextData context(Hash {{"window", "window.n1"}, {"winnum", 1}, {"archmode", 1},
        {"archnum", 2}, {"extra", "kept"}});
    struct Case
    {
        const char *what;
        std::function<void(QContextData &)> set;
        std::function<QVariant(const QContextData &)> read;
        QVariant own;
        QVariant base;
    };
    // The own values 0 for archmode and archnum matter most: zero is a value like any other and
    // must hide the base value, so a test for "non-zero" would not do as the check for "is set".
    const std::vector<Case> cases {
        {"window", [](QContextData &c) { c.setWindow("window.n2"); },
            [](const QContextData &c) { return c.window(); }, "window.n2", "window.n1"},
        {"winnum", [](QContextData &c) { c.setWindowNumber(3); },
            [](const QContextData &c) { return c.windowNumber(); }, 3, 1},
        {"archmode", [](QContextData &c) { c.setArchiveMode(0); },
            [](const QContextData &c) { return c.archiveMode(); }, 0, 1},
        {"archnum", [](QContextData &c) { c.setArchiveNumber(0); },
            [](const QContextData &c) { return c.archiveNumber(); }, 0, 2},
    };
    for (const Case &c : cases) {
        c.set(context);
        EXPECT_EQ(c.read(context), c.own) << c.what;
    }
    // The merged hash prefers own values, so winnum is 3 and not 1, while "extra", which has no
    // own value, comes through from the base.
    const Hash merged = context.toHash();
    EXPECT_EQ(merged.value("window"), "window.n2");
    EXPECT_EQ(merged.value("winnum"), 3);
    EXPECT_EQ(merged.value("archmode"), 0);
    EXPECT_EQ(merged.value("extra"), "kept");
    // One entry for each of the four setters; the base values are not counted.
    EXPECT_EQ(context.ownValues().size(), 4);

    // The unset values remove the own values only.
    context.setWindow(QString());
    // -1 is the unset value for numbers as the null string is for the window, so none of them ends
    // up stored as an own value that would hide the base.
    context.setWindowNumber(-1);
    context.setArchiveMode(-1);
    context.setArchiveNumber(-1);
    for (const Case &c : cases)
        EXPECT_EQ(c.read(context), c.base) << c.what;
    EXPECT_TRUE(context.ownValues().isEmpty());

    // Without values: empty window and -1.
    const QContextData empty;
    EXPECT_EQ(empty.window(), "");
    EXPECT_EQ(empty.windowNumber(), -1);
    EXPECT_EQ(empty.archiveMode(), -1);
    EXPECT_EQ(empty.archiveNumber(), -1);
    // A key found in neither layer gives the default of the caller.
    EXPECT_EQ(empty.value("other", 7), 7);
}

TEST(ContextData, ValidArchiveNumberNamesAnExistingPlayerOrTheFirst)
{
    // Two players, so the valid numbers are 0 and 1; 2 is the first one past the end and falls
    // back to 0, as do -5 and 9.
    FakeArchive archive(2);
    FakeShell shell;
    shell.archiveService = &archive;
    const std::vector<std::pair<QVariant, int>> cases {
        {QVariant(), 0}, {-5, 0}, {0, 0}, {1, 1}, {2, 0}, {9, 0}};
    for (const auto &[number, expected] : cases) {
        // The invalid QVariant stands for a context without an archnum entry, so nothing is set in
        // that case.
        QContextData context;
        if (number.isValid())
            context.setOwnValues({{"archnum", number}});
        EXPECT_EQ(context.validArchiveNumber(shell), expected) << number.toInt();
        // Comparing pointers works because FakeArchive keeps its players for its whole life and
        // returns the same object for the same number.
        EXPECT_EQ(context.archivePlayer(shell), archive.player(expected));
    }
    FakeShell noArchive;
    QContextData context(Hash {{"archnum", 1}});
    // Without an archive service the number is still usable as 0, but there is no player behind
    // it, so callers have to check the pointer.
    EXPECT_EQ(context.validArchiveNumber(noArchive), 0);
    EXPECT_EQ(context.archivePlayer(noArchive), nullptr);
    // An archive with no players: even the fallback number 0 names nobody, and the result is null
    // again.
    FakeArchive none(0);
    shell.archiveService = &none;
    EXPECT_EQ(context.archivePlayer(shell), nullptr);
}

TEST(ContextData, AppliesLiveOrArchiveToChannelPathsAndLeavesOtherTexts)
{
    // An invalid QVariant leaves the key out, which is different from storing -1 or 0 under it.
    const auto context = [](QVariant mode, QVariant number) {
        Hash values;
        if (mode.isValid())
            values.insert("archmode", mode);
        if (number.isValid())
            values.insert("archnum", number);
        return QContextData(values);
    };
    struct Case
    {
        QContextData context;
        QString path;
        QString expected;
    };
    // Mode 0 turns "arch..2" into "live..0" and ignores the archive number 3 of the context. Mode
    // 1 writes the number of the context, or -1 if it has none. With no mode, or with one such as
    // 5, the number in the path stays; the spelling "ARCH" is not taken as archive, so its normal
    // form is "live..2". A text whose number field is not numeric, such as "live..x", counts as no
    // channel path and comes back unchanged.
    const std::vector<Case> cases {
        {context(0, 3), "video..arch..2..tolmarc..3", "video..live..0..tolmarc..3"},
        {context(1, 1), "video..live..0..tolmarc..3", "video..arch..1..tolmarc..3"},
        {context(1, QVariant()), "video..live..0..tolmarc..3", "video..arch..-1..tolmarc..3"},
        // Any other mode keeps the path, written in its normal form.
        {context(QVariant(), QVariant()), "video..ARCH..2..tolmarc..3",
            "video..live..2..tolmarc..3"},
        {context(5, 1), "video..arch..2..tolmarc..3", "video..arch..2..tolmarc..3"},
        // Not a channel path.
        {context(1, 1), "object.dvrs..tolmarc", "object.dvrs..tolmarc"},
        {context(0, 1), "video..live..x..tolmarc..3", "video..live..x..tolmarc..3"},
        {context(0, 1), "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applyContextToVideoPath(c.context, c.path), c.expected) << qPrintable(c.path);
}

TEST(ContextData, PlaysAnUnsetArchiveNumberFromReaderZero)
{
    // Always archive mode, with the number as the one thing that varies.
    const auto archive = [](QVariant number) {
        Hash values {{"archmode", 1}};
        if (number.isValid())
            values.insert("archnum", number);
        return QContextData(values);
    };
    // Same inputs as for applyContextToVideoPath but a different rule for negative numbers: an
    // unset number gives "arch..-1" there and "arch..0" here. A number of 0 or more is used as it
    // is, so 2 gives "arch..2"; no shell is passed in, hence no check that such a player exists.
    const struct
    {
        QContextData context;
        QString path;
        QString expected;
    } cases[] = {
        // A tile of the archive browser without an archive player of its own.
        {archive(QVariant()), "video..live..0..pelk.demo..3", "video..arch..0..pelk.demo..3"},
        {archive(-5), "video..live..0..pelk.demo..3", "video..arch..0..pelk.demo..3"},
        {archive(2), "video..live..0..pelk.demo..3", "video..arch..2..pelk.demo..3"},
        // Live stays live; a path kept with a negative number plays reader 0;
        // no channel path stays as it is.
        {QContextData(Hash {{"archmode", 0}}), "video..arch..-1..pelk.demo..1",
            "video..live..0..pelk.demo..1"},
        {QContextData(), "video..arch..-1..pelk.demo..1", "video..arch..0..pelk.demo..1"},
        {archive(QVariant()), "object.dvrs..tolmarc", "object.dvrs..tolmarc"},
        {archive(QVariant()), "video..arch..-1..pelk.demo..x", "video..arch..-1..pelk.demo..x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playedVideoPath(c.context, c.path), c.expected) << qPrintable(c.path);
}

TEST(ViewWidget, OwnsItsSettingsObjectsAndPassesLoadSaveAndModifiedToTheGlobalGroup)
{
    FakeShell shell;
    // Declared before the view because the settings objects hold a reference to it and still count
    // down in their destructors.
    SettingsCounter counter;
    // The view takes over both settings objects, so the test deletes the view and nothing else.
    auto *view = new RecordingView(&shell, "LiveView.1", new FakeLocalSettings(counter),
        new FakeGlobalSettings(counter), Hash {{"winnum", 2}}, nullptr);
    EXPECT_EQ(counter.alive, 2);
    // The constructor registers the view as observer of the global group, which is how later loads
    // and saves find their way back to it.
    EXPECT_EQ(counter.observer, view);
    EXPECT_EQ(view->name(), "LiveView.1");
    EXPECT_EQ(view->context().windowNumber(), 2);
    EXPECT_EQ(counter.loads, 0); // the constructor loads nothing

    view->loadSettings();
    view->saveSettings();
    view->setModified();
    // Exactly one each, although the fake's loadNow and saveNow call back into the view: its load
    // and save must not start another round.
    EXPECT_EQ(counter.loads, 1);
    EXPECT_EQ(counter.saves, 1);
    EXPECT_EQ(counter.modified, 1);

    delete view;
    EXPECT_EQ(counter.alive, 0);
    // The fake does not clear the observer when it dies, so a null here means that the view
    // withdrew itself before it was gone.
    EXPECT_EQ(counter.observer, nullptr);

    // Without settings groups the three calls do nothing.
    RecordingView bare(&shell, "LogView", nullptr, nullptr, {}, nullptr);
    bare.loadSettings();
    bare.saveSettings();
    bare.setModified();
    EXPECT_EQ(bare.localSettings(), nullptr);
    EXPECT_EQ(bare.globalSettings(), nullptr);
}
