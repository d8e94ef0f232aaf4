// The protocol editor against the recorder peer's protocol store.

#include "client/plugins/pos/posnamedialogs.h"
#include "client/plugins/pos/posprotocolview.h"
#include "client/plugins/pos/tests/modaldialog.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Runs the protocol editor against a recorder peer holding two protocols, and checks three sides
// of each action: the widgets, the editor's document, and the lines the peer received. The fixture
// starts the peer before a test opens the view. Message, text, number and file prompts are
// answered from a queue filled before the action that asks, while the name dialogs are handled by
// a callback set up beforehand.
const char *const kTill = "<posConfig>\n"
                          " <eventTypes codePage=\"Nope\" decimalSeparator=\"1\">\n"
                          "  <lineBreak><![CDATA[\\r\\n]]></lineBreak>\n"
                          "  <eventType type=\"1\">\n"
                          "   <eventPattern><![CDATA[^S ]]></eventPattern>\n"
                          "   <name><![CDATA[S (\\w+)]]></name>\n"
                          "   <quantity numberFormat=\"100\"><![CDATA[Q(\\d+)]]></quantity>\n"
                          "  </eventType>\n"
                          " </eventTypes>\n"
                          "</posConfig>\n";

// The stored document as the editor writes it out.
QString tillText()
{
    // Passing the text through the document class gives both sides of a comparison the same
    // formatting, so the layout of the literal does not matter.
    QPosProtocolDocument till;
    till.setContent(QLatin1String(kTill));
    return till.toString();
}

// Both protocols share one document and differ in name and the read-only mark, so switching
// between them shows the same field values. The refuse entry makes adding a protocol called "Bad"
// fail.
QJsonObject managerStore()
{
    QJsonObject store;
    store["protocols"] = QJsonArray {QJsonObject {{"name", "Till"}, {"document", kTill}},
        QJsonObject {{"name", "Builtin"}, {"document", kTill}, {"readOnly", true}}};
    store["refuse"] = QJsonObject {{"PosAddProtocol Bad", 5}};
    return store;
}

class PosProtocolViewTest : public ::testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // peer that did not start.
    void SetUp() override { ASSERT_TRUE(recorder.start()); }
    void TearDown() override
    {
        // The peer's lines and error output are added just for failed tests, where they show which
        // requests arrived and in what order.
        if (HasFailure())
            ADD_FAILURE() << recorder.peer().lines().join('\n').toStdString() << "\n"
                          << recorder.peer().errors().toStdString();
    }

    std::unique_ptr<QPosProtocolView> open()
    {
        // The holder is local and lets go of the proxy when this function returns; the view is
        // constructed while it is still held. EXPECT is used because ASSERT needs a function
        // returning void.
        QIfHolder<IfObjectProxy> proxy
            = fixture.shell().app()->objectManager()->object<IfObjectProxy>(
                objectPathString(QStringLiteral("object.pos.manager"), QLatin1String(kPosDevice)));
        EXPECT_TRUE(proxy);
        return std::make_unique<QPosProtocolView>(fixture.services(), proxy.get());
    }
    // A missing widget is reported with its object name, which a plain findChild result would not
    // give.
    template <class T> static T *child(QWidget *view, const char *name)
    {
        T *found = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The peer's lines of the prefix; waits for one unless `wait` is false.
    QStringList said(const QString &prefix, bool wait = true)
    {
        // Requests reach the peer asynchronously, so its lines may lag behind the click. Checks
        // that nothing was sent pass false, since waiting for a line that should not come would
        // use up the timeout.
        if (wait)
            recorder.peer().waitForLine(QStringLiteral("c1 ") + prefix, 5000);
        QStringList lines;
        // The "c1 " prefix is cut off: "c1 pos-protocol Fresh" is returned as "pos-protocol
        // Fresh".
        for (const QString &line : recorder.peer().lines())
            if (line.startsWith(QStringLiteral("c1 ") + prefix))
                lines.append(line.mid(3));
        return lines;
    }

    // Declaration order matters: the recorder is built from the fixture, so it comes after it and
    // is destroyed before it.
    KivFixture fixture;
    PromptRecorder prompts;
    PosRecorder recorder {fixture, QJsonArray(), managerStore()};
};

TEST_F(PosProtocolViewTest, LoadsTheListAndTheFirstProtocolUnmodified)
{
    auto view = open();
    auto *protocols = child<QComboBox>(view.get(), "protocolComboBox");
    ASSERT_EQ(protocols->count(), 2);
    EXPECT_EQ(view->currentName(), QStringLiteral("Till"));
    EXPECT_FALSE(view->isModified());
    auto *types = child<QComboBox>(view.get(), "typesWidget");
    EXPECT_EQ(types->count(), 13);
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>(view.get(), "lineBreakEdit")->text(), QStringLiteral("\\r\\n"));
    // "Nope" is not among the offered code pages, so nothing is selected; the document still has
    // to keep the stored value, which the text comparison further down checks.
    EXPECT_EQ(child<QComboBox>(view.get(), "codePageComboBox")->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(view.get(), "decimalSeparatorComboBox")->currentIndex(), 1);
    EXPECT_GE(child<QComboBox>(view.get(), "codePageComboBox")->findText("Mazovia"), 0);

    // The index in this box equals the type number in the document, so index 1 shows the eventType
    // element with type 1.
    types->setCurrentIndex(1);
    EXPECT_EQ(
        child<QPlainTextEdit>(view.get(), "nameEdit")->toPlainText(), QStringLiteral("S (\\w+)"));
    EXPECT_EQ(
        child<QComboBox>(view.get(), "quantityFormat")->currentText(), QStringLiteral("x 100"));
    // Type 1 has no totalPrice element, so its format box falls back to "FP".
    EXPECT_EQ(
        child<QComboBox>(view.get(), "totalPriceFormat")->currentText(), QStringLiteral("FP"));
    // Type 2 has no element at all; the pattern shown for type 1 must not stay in the editor.
    types->setCurrentIndex(2);
    EXPECT_EQ(child<QPlainTextEdit>(view.get(), "nameEdit")->toPlainText(), QString());
    // Loading a protocol fills the widgets, which emits change signals. These must not count as
    // edits, or the view would be modified and switching would ask about saving.
    protocols->setCurrentIndex(1);
    protocols->setCurrentIndex(0);
    EXPECT_FALSE(view->isModified());
    EXPECT_TRUE(prompts.requests().isEmpty());
    // The unknown code page and everything else as stored.
    EXPECT_EQ(view->document().toString(), tillText());

    // The custom rows follow the recorder's column names: "Weight" and "Shelf".
    EXPECT_EQ(child<QLabel>(view.get(), "value1Label")->text(), QStringLiteral("Weight"));
    // The view is not shown here, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the row itself was hidden.
    EXPECT_FALSE(child<QLabel>(view.get(), "value2Label")->isVisibleTo(view.get()));
    EXPECT_FALSE(child<QComboBox>(view.get(), "value2Format")->isVisibleTo(view.get()));
    EXPECT_TRUE(child<QPlainTextEdit>(view.get(), "data2Edit")->isVisibleTo(view.get()));
    EXPECT_FALSE(child<QPlainTextEdit>(view.get(), "data1Edit")->isVisibleTo(view.get()));
}

TEST_F(PosProtocolViewTest, EditsGoIntoTheDocumentAndSaveShowsTheRecordersErrors)
{
    auto view = open();
    auto *types = child<QComboBox>(view.get(), "typesWidget");
    types->setCurrentIndex(3);
    // The unclosed group makes this an invalid regular expression, which the editor accepts and
    // leaves for the recorder to report.
    child<QPlainTextEdit>(view.get(), "nameEdit")->setPlainText(QStringLiteral("N(\\w+"));
    EXPECT_TRUE(view->isModified());
    // Index 3 of the format box is written to the document as 1000.
    child<QComboBox>(view.get(), "taxFormat")->setCurrentIndex(3);
    EXPECT_EQ(view->document().pattern(3, QPosProtocolDocument::Name), QStringLiteral("N(\\w+"));
    EXPECT_EQ(view->document().numberFormat(3, QPosProtocolDocument::Tax), 1000);
    child<QCheckBox>(view.get(), "dontRecordInDatabaseCheckBox")->setChecked(true);
    EXPECT_TRUE(view->document().dontRecordInDatabase());

    child<QPushButton>(view.get(), "saveProtocolButton")->click();
    // A reported pattern error does not undo the save: the protocol counts as stored and the error
    // is shown in a prompt.
    EXPECT_FALSE(view->isModified());
    EXPECT_EQ(said("pos-add-protocol"), QStringList {"pos-add-protocol Till"});
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().first().title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.requests().first().text.contains(QStringLiteral("type 3 name")));

    // The stored text comes back as saved.
    auto *protocols = child<QComboBox>(view.get(), "protocolComboBox");
    // The view is unmodified at this point, so switching away and back raises no save question and
    // loads the stored protocol again.
    const QString saved = view->document().toString();
    protocols->setCurrentIndex(1);
    protocols->setCurrentIndex(0);
    EXPECT_EQ(view->document().toString(), saved);
}

TEST_F(PosProtocolViewTest, AddingProtocols)
{
    auto view = open();
    auto *protocols = child<QComboBox>(view.get(), "protocolComboBox");

    // A name already in the list is turned down before anything is sent to the recorder.
    prompts.queueText(QStringLiteral("Builtin"));
    view->addProtocol();
    EXPECT_EQ(prompts.requests().last().text, QStringLiteral("Protocol already exists !"));
    EXPECT_TRUE(said("pos-add-protocol", false).isEmpty());

    // A failed save adds nothing and goes back to the first protocol.
    protocols->setCurrentIndex(1);
    // Dropping the earlier requests and starting from index 1 makes the return to the first
    // protocol visible; from index 0 it could not be told from staying put.
    prompts.clear();
    prompts.queueText(QStringLiteral("Bad"));
    view->addProtocol();
    EXPECT_EQ(protocols->count(), 2);
    EXPECT_EQ(protocols->currentIndex(), 0);
    EXPECT_EQ(view->currentName(), QStringLiteral("Till"));
    EXPECT_EQ(view->document().toString(), tillText());
    EXPECT_FALSE(view->isModified());

    // Once stored, a new protocol becomes the current one with the empty default document, and the
    // recorder is asked for it exactly once.
    prompts.queueText(QStringLiteral("Fresh"));
    view->addProtocol();
    ASSERT_EQ(protocols->count(), 3);
    EXPECT_EQ(protocols->currentText(), QStringLiteral("Fresh"));
    EXPECT_EQ(view->currentName(), QStringLiteral("Fresh"));
    EXPECT_EQ(view->document().toString(),
        QStringLiteral("<posConfig>\n <eventTypes codePage=\"UTF-8\"/>\n</posConfig>\n"));
    EXPECT_EQ(said("pos-protocol Fresh").size(), 1);

    // Removing it makes the first one current.
    prompts.queue(QPromptAnswer {QMessageBox::Yes});
    // The confirmation is asked during the click, so Yes has to be queued before it.
    child<QPushButton>(view.get(), "removeProtocolButton")->click();
    EXPECT_EQ(said("pos-del-protocol"), QStringList {"pos-del-protocol Fresh"});
    EXPECT_EQ(protocols->count(), 2);
    EXPECT_EQ(view->currentName(), QStringLiteral("Till"));
}

TEST_F(PosProtocolViewTest, AReadOnlyProtocolCanOnlyBeExported)
{
    auto view = open();
    auto *protocols = child<QComboBox>(view.get(), "protocolComboBox");
    protocols->setCurrentIndex(1);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(child<QPushButton>(view.get(), "saveProtocolButton")->isVisibleTo(view.get()));
    EXPECT_FALSE(child<QPushButton>(view.get(), "removeProtocolButton")->isVisibleTo(view.get()));
    // Read-only restricts storing, not typing: the fields still accept edits and the view becomes
    // modified, but saveProtocol() refuses.
    child<QComboBox>(view.get(), "typesWidget")->setCurrentIndex(1);
    // "<" and "&" would break the exported XML if written unescaped, and the parse at the end
    // would then fail.
    child<QPlainTextEdit>(view.get(), "codeEdit")->setPlainText(QStringLiteral("C<&(\\d+)"));
    EXPECT_TRUE(view->isModified());
    EXPECT_FALSE(view->saveProtocol());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("builtin.xml"));
    // Answers are used in order: Yes for the save question, then the path for the file dialog.
    // Swapping them would give the wrong prompt the wrong kind of answer.
    prompts.queue(QPromptAnswer {QMessageBox::Yes});
    prompts.queueText(path);
    view->close(); // leaving offers to save, which exports
    ASSERT_GE(prompts.requests().size(), 3);
    EXPECT_EQ(prompts.requests().at(0).text,
        QStringLiteral(
            "Some changes you have recently made remains unsaved. Do you wish to save them?"));
    EXPECT_EQ(prompts.requests().at(1).kind, QPromptRequest::SaveFile);
    EXPECT_EQ(prompts.requests().at(1).filter, QStringLiteral("XML files (*.xml)"));
    EXPECT_EQ(prompts.requests().at(2).text, QStringLiteral("Export finnished!"));
    EXPECT_FALSE(view->isModified());
    // The export goes to the file alone; nothing is sent to the recorder.
    EXPECT_TRUE(said("pos-add-protocol", false).isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument exported;
    ASSERT_TRUE(exported.setContent(&file));
    EXPECT_EQ(exported.documentElement().tagName(), QStringLiteral("posConfig"));
    // An indent of 1 matches the document's own output, so the texts can be compared directly.
    EXPECT_EQ(exported.toString(1), view->document().toString());
}

TEST_F(PosProtocolViewTest, NameListsAreSentAndShown)
{
    auto view = open();
    // The handler has to be registered before editColumns(), which opens the dialog modally and
    // would otherwise wait for a user.
    answerModalDialog<QPosColumnsDialog>([](QPosColumnsDialog *dialog) {
        keepScreenshot(dialog, QStringLiteral("poscolumnsdialog"));
        dialog->findChild<QLineEdit *>(QStringLiteral("valueEdit"))->clear();
        dialog->findChild<QLineEdit *>(QStringLiteral("valueEdit_3"))->setText("Points");
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    view->editColumns();
    // The saved names are sent once and take effect in the open view: the emptied first column
    // hides its row, and the named third one appears.
    ASSERT_EQ(said("pos-set-columns").size(), 1);
    EXPECT_TRUE(said("pos-set-columns").first().contains(QStringLiteral("\"Points\"")));
    EXPECT_FALSE(child<QLabel>(view.get(), "value1Label")->isVisibleTo(view.get()));
    EXPECT_EQ(child<QLabel>(view.get(), "value3Label")->text(), QStringLiteral("Points"));
    EXPECT_TRUE(child<QComboBox>(view.get(), "value3Format")->isVisibleTo(view.get()));
    // Column names belong to the recorder and not to the protocol document, so changing them
    // leaves the protocol unmodified.
    EXPECT_FALSE(view->isModified());

    // This number answers the prompt that changeCount() raises from inside the dialog handler
    // below.
    prompts.queueNumber(21);
    answerModalDialog<QPosEventTypesConfigView>([](QPosEventTypesConfigView *dialog) {
        dialog->changeCount();
        keepScreenshot(dialog, QStringLiteral("poseventtypesdialog"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    view->editEventTypes();
    EXPECT_EQ(said("pos-set-event-types"), QStringList {"pos-set-event-types 21"});
    // The type box grows from 13 to 21 entries without reopening the view.
    EXPECT_EQ(child<QComboBox>(view.get(), "typesWidget")->count(), 21);
    // Two requests in total: saving makes the view ask for the event types again, so the box shows
    // what the recorder holds.
    EXPECT_EQ(said("pos-event-types").size(), 2);
}

} // namespace
