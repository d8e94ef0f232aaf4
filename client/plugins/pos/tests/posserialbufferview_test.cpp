// The protocol test view: sample data from a file and from the capture
// buffer, the recorder's parse listed, selections described and one pattern
// found in the data.

#include "client/plugins/pos/posprotocoldocument.h"
#include "client/plugins/pos/posprotocolview.h"
#include "client/plugins/pos/posserialbufferview.h"
#include "client/plugins/pos/tests/posrecorder.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "messages/serial_messages/serialmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Exercises a view that holds raw sample bytes, sends them with a protocol to the recorder for
// parsing and lists the events that come back. Rows, selections and pattern matches all refer to
// positions in those bytes. The sample and the pattern are shared by the views of the process, so
// the fixture resets them around each test. The recorder peer logs what it is asked, and the tests
// count those lines to tell a parse from no parse. The protocol built here matches the receipt
// sample: two sales, a total and a HELLO line filed under type -1.
QString receiptProtocol()
{
    using Doc = QPosProtocolDocument;
    Doc doc;
    doc.create(false);
    // The line break is given as escaped text, a backslash and a letter for each character, not as
    // the two bytes themselves.
    doc.setLineBreak(QStringLiteral("\\r\\n"));
    doc.setField(1, Doc::EventPattern, QStringLiteral("^S "));
    doc.setField(1, Doc::Name, QStringLiteral("S (\\w+)"));
    // With 100 the matched digits are read as hundredths: Q200 is listed as 2, and T150 in the
    // next field as 1.50.
    doc.setField(1, Doc::Quantity, QStringLiteral("Q(\\d+)"), 100);
    doc.setField(1, Doc::TotalPrice, QStringLiteral("T(\\d+)"), 100);
    doc.setField(6, Doc::EventPattern, QStringLiteral("^TOTAL"));
    doc.setField(6, Doc::ToPay, QStringLiteral("TOTAL (\\d+)"), 100);
    doc.setField(-1, Doc::EventPattern, QStringLiteral("^HELLO"));
    return doc.toString();
}

// Receives URLs in place of the desktop. QDesktopServices calls the handler's method by name, so
// it has to be a slot of a QObject with moc data.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

class PosSerialBufferViewTest : public ::testing::Test
{
protected:
    // Extra store keys come in through the constructor because the recorder member writes its
    // store file while it is being constructed; SetUp() would be too late.
    explicit PosSerialBufferViewTest(const QJsonObject &extra = QJsonObject())
        : recorder(fixture, QJsonArray(), extra)
    {
        // Clears the sample and pattern that an earlier test in the same process may have left.
        QPosSerialBufferView::resetShared();
        // PosRecorder registers just the POS messages; the capture buffer test also needs the
        // serial ones.
        registerSerialMessages(fixture.shell().app()->ioManager());
        // execute() blocks until the script has ended, so the sample files are written before a
        // test body runs.
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TOLMARC_POS_TESTS_DIR "/make_pos_samples.py"), samples.path()});
    }
    // The start is checked here because ASSERT cannot be used in a constructor. If it fails, gtest
    // skips the test body.
    void SetUp() override { ASSERT_TRUE(recorder.start()); }
    void TearDown() override { QPosSerialBufferView::resetShared(); }

    // Looks up the POS manager object on the linked recorder, which is why it is called from test
    // bodies, after SetUp() has started the link.
    QIfHolder<IfObjectProxy> proxy()
    {
        return fixture.shell().app()->objectManager()->object<IfObjectProxy>(
            objectPathString(QStringLiteral("object.pos.manager"), QLatin1String(kPosDevice)));
    }
    std::unique_ptr<QPosSerialBufferView> open()
    {
        auto view = std::make_unique<QPosSerialBufferView>();
        view->setContext(fixture.services(), proxy().get());
        return view;
    }
    // Returns how many lines with this prefix the peer has logged so far, over the whole test. By
    // default it first waits up to five seconds for such a line; pass false to check that
    // something was not sent, which would otherwise use up the full wait.
    int said(const QString &prefix, bool wait = true)
    {
        if (wait)
            recorder.peer().waitForLine(QStringLiteral("c1 ") + prefix, 5000);
        return recorder.count(QStringLiteral("c1 ") + prefix);
    }
    template <class T> static T *child(QWidget *view, const char *name)
    {
        T *found = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Qt returns paragraph breaks in a selection as U+2029; they are turned back into line feeds
    // so the result compares with plain strings.
    static QString selected(QWidget *view)
    {
        return child<QPlainTextEdit>(view, "plainTextEdit")
            ->textCursor()
            .selectedText()
            .replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }

    // The recorder is built from fixture, so it has to stay declared after it.
    QTemporaryDir samples;
    KivFixture fixture;
    PromptRecorder prompts;
    PosRecorder recorder;
};

TEST(PosSerialBufferViewText, BytesAreShownAndDescribed)
{
    // The length is passed because the data holds a zero byte, where a plain C string would end.
    // Control bytes become dots and the line feed stays, so six bytes give six characters and text
    // positions match byte offsets.
    EXPECT_EQ(QPosSerialBufferView::displayText(QByteArray("A\x00\r\n\tz", 6)),
        QStringLiteral("A..\n.z"));
    const struct
    {
        QByteArray bytes;
        QString description;
    } cases[] = {
        {QByteArray("\x00\x0d", 2), QStringLiteral("0x00  | 0x0d \\r | ")},
        {QByteArray("A \n\t"), QStringLiteral("0x41  A | 0x20    | 0x0a \\n | 0x09 \\t | ")},
        {QByteArray("\xff\x7f"), QStringLiteral("0xff  \u00ff | 0x7f  | ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QPosSerialBufferView::describe(c.bytes, 0, c.bytes.size()), c.description);
    // Beyond 10000 characters the description stops after the byte that passed.
    const QString cut = QPosSerialBufferView::describe(QByteArray(2000, 'A'), 0, 2000);
    // Each "A" takes 10 characters. After 1000 bytes the text has exactly 10000, which is not
    // beyond the limit, so one more byte is added, and then the five characters of " ... ".
    EXPECT_EQ(cut.size(), 1001 * 10 + 5);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("0x41  A |  ... ")));
    // A length that reaches past the end is cut to the data: from offset 1 just "B" is left.
    EXPECT_EQ(QPosSerialBufferView::describe(QByteArray("AB"), 1, 9), QStringLiteral("0x42  B | "));
}

// The info line lays its text out without shaping and has in all else the
// font that any line edit in its place gets, also after the view's font
// changed.
TEST_F(PosSerialBufferViewTest, TheInfoLineKeepsTheFontOfALineEditInItsPlace)
{
    auto view = open();
    auto *info = child<QLineEdit>(view.get(), "infoLabel");
    // The font changes after the view was built, so the line must follow it and still keep its own
    // style strategy.
    view->setFont(QFont(QStringLiteral("Monospace"), 19));
    // A line edit with the same parent gets its font by the same inheritance, which makes it the
    // reference for all but the shaping flag.
    QLineEdit sibling(info->parentWidget());
    QFont expected = sibling.font();
    expected.setStyleStrategy(QFont::PreferNoShaping);
    EXPECT_EQ(info->font(), expected);
}

TEST_F(PosSerialBufferViewTest, ImportsParsesSelectsAndFinds)
{
    auto view = open();
    // The answer to the file prompt has to be queued before the click that opens it.
    prompts.queueText(samples.filePath(QStringLiteral("receipt.dat")));
    child<QPushButton>(view.get(), "importData")->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().first().title, QStringLiteral("Choose file with sample POS data"));
    EXPECT_EQ(prompts.requests().first().filter, QStringLiteral("Data files (*.dat)"));
    auto *text = child<QPlainTextEdit>(view.get(), "plainTextEdit");
    auto *table = child<QTableWidget>(view.get(), "tableWidget");
    // The dot before each line end is the CR. NOISE has two dots because a zero byte comes before
    // its CR.
    EXPECT_EQ(text->toPlainText(),
        QStringLiteral("S Cola Q200 T150.\nS Milk Q100 T99.\nTOTAL 249.\nNOISE..\nHELLO.\n"));
    EXPECT_EQ(table->rowCount(), 0);
    // Without a protocol the import must not ask the recorder for anything, so both counts are
    // taken without waiting.
    EXPECT_EQ(said("pos-parse", false) + said("pos-config", false), 0);

    view->setProtocol(receiptProtocol());
    // The sample has 61 bytes, CR LF included: 18 and 17 for the sales, 11 for the total, 8 for
    // NOISE with its zero byte and 7 for HELLO. The 5 is the number of events.
    EXPECT_EQ(said("pos-parse 61 5"), 1);
    ASSERT_EQ(table->rowCount(), 5);
    // Cells without a value may have no item, so a missing one reads as an empty string.
    auto cell = [&](int row, int column) {
        QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    EXPECT_EQ(cell(0, 0), QStringLiteral("Sale"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("Cola"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 8), QStringLiteral("1.50"));
    EXPECT_EQ(cell(1, 8), QStringLiteral("0.99"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("End"));
    // The total's 249 lands in the amount to pay as 2.49. The total price column stays empty in
    // that row because the protocol sets no such field for type 6.
    EXPECT_EQ(cell(2, 12), QStringLiteral("2.49"));
    EXPECT_EQ(cell(2, 8), QString());
    EXPECT_EQ(cell(3, 0), QStringLiteral("UNRECOGNIZED POS EVENT !")); // type 13 of 13 names
    EXPECT_EQ(cell(4, 0), QStringLiteral("UNRECOGNIZED POS EVENT !")); // type -1
    EXPECT_FALSE(table->isColumnHidden(4));
    EXPECT_TRUE(table->isColumnHidden(9)); // no type has a card number
    EXPECT_TRUE(table->isColumnHidden(3));

    // A row selects its bytes, described byte by byte.
    auto *info = child<QLineEdit>(view.get(), "infoLabel");
    view->rowClicked(3);
    EXPECT_EQ(selected(view.get()), QStringLiteral("NOISE..\n")); // with the CR LF
    EXPECT_TRUE(info->text().startsWith(QStringLiteral("0x4e  N | ")));
    EXPECT_TRUE(info->text().endsWith(QStringLiteral("0x00  | 0x0d \\r | 0x0a \\n | ")));

    // Find steps through the matches from the selection on, then starts again.
    auto *pattern = child<QLineEdit>(view.get(), "pattern");
    pattern->setText(QStringLiteral("T(\\d+)"));
    // The row click left a selection on the fourth line; the cursor goes to the start so the first
    // match is T150.
    text->moveCursor(QTextCursor::Start);
    // The step "TOTAL" stands for the end of the matches: its T is not followed by digits, so
    // nothing is found, the selection becomes empty and the loop ends.
    const QStringList steps = {"T150", "T99", "TOTAL", "", "T150"};
    for (const QString &step : steps) {
        view->findPattern();
        EXPECT_EQ(selected(view.get()), step == "TOTAL" ? QString() : step) << step.toStdString();
        // The text captured by the pattern's group comes first, followed by the bytes of the whole
        // match.
        if (step == "T150")
            EXPECT_TRUE(info->text().startsWith(QStringLiteral("Value found: 150 | 0x54  T | ")));
        if (step == "TOTAL")
            break;
    }
    pattern->setText(QStringLiteral("Milk"));
    // "Milk" lies before T99, the last match, so it can be found only because the search starts
    // again from the top after the miss.
    view->findPattern();
    EXPECT_EQ(selected(view.get()), QStringLiteral("Milk"));
    // A pattern without a group has no value to show.
    EXPECT_FALSE(info->text().contains(QStringLiteral("Value found")));
    // An unclosed group is not a valid expression; it has to give an error prompt rather than a
    // search.
    pattern->setText(QStringLiteral("(T"));
    prompts.clear();
    view->findPattern();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().first().title, QStringLiteral("Error"));

    // Trimming keeps only the selection, which is parsed again.
    view->rowClicked(2);
    child<QPushButton>(view.get(), "pushButton_2")->click();
    EXPECT_EQ(said("pos-parse 11 1"), 1);
    // The trimmed sample keeps the real CR LF and not the dots of the display, which makes 9 + 2 =
    // 11 bytes.
    EXPECT_EQ(QPosSerialBufferView::lastSample(), QByteArray("TOTAL 249\r\n"));
    EXPECT_EQ(table->rowCount(), 1);
    prompts.clear();
    // Trimming leaves nothing selected, so a second click has no range to keep and must say so.
    child<QPushButton>(view.get(), "pushButton_2")->click();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().first().text, QStringLiteral("No data selected !"));

    // The next test view of the process starts from the same bytes and pattern.
    auto again = open();
    again->setProtocol(receiptProtocol());
    // The count is 2 because said() also counts the parse made by the first view with the same 11
    // bytes.
    EXPECT_EQ(said("pos-parse 11 1"), 2);
    EXPECT_EQ(child<QLineEdit>(again.get(), "pattern")->text(), QStringLiteral("(T"));
}

TEST_F(PosSerialBufferViewTest, AnUnreadableFileIsReported)
{
    auto view = open();
    prompts.queueText(samples.filePath(QStringLiteral("missing.dat")));
    view->importDataFromFile();
    // The first prompt is the file question itself and the second is the error message.
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests().at(1).text, QStringLiteral("Can't open the selected file !"));
    EXPECT_TRUE(QPosSerialBufferView::lastSample().isEmpty());
}

TEST_F(PosSerialBufferViewTest, HelpOpensThePageBesideTheProgram)
{
    UrlCatcher catcher;
    // The handler applies to the whole process and keeps a pointer to the catcher, so it is
    // removed again before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    open()->help();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first().toString(),
        QStringLiteral("file://") + QCoreApplication::applicationDirPath()
            + QStringLiteral("/pos/posregexp.htm"));
    EXPECT_FALSE(catcher.urls.first().toString().startsWith(QStringLiteral("file:////")));
}

// The capture buffer: off, empty and filled.
struct CaptureCase
{
    QJsonObject capture;
    QString title;
    // An empty message means that no prompt is expected.
    QString message;
    QByteArray sample;
};

// gtest sets the parameter before it constructs the test, so GetParam() can already be used to put
// the capture settings into the recorder's store.
class PosCaptureTest : public PosSerialBufferViewTest,
                       public ::testing::WithParamInterface<CaptureCase>
{
protected:
    PosCaptureTest()
        : PosSerialBufferViewTest(QJsonObject {{"capture", GetParam().capture}})
    { }
};

TEST_P(PosCaptureTest, TheCaptureBufferIsImported)
{
    auto view = open();
    // Resets again after the view has opened, so the sample checked below can come just from the
    // import.
    QPosSerialBufferView::resetShared();
    child<QPushButton>(view.get(), "pushButton")->click();
    EXPECT_EQ(said("serial-capture"), 1);
    if (GetParam().message.isEmpty()) {
        EXPECT_TRUE(prompts.requests().isEmpty());
    } else {
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_EQ(prompts.requests().first().title, GetParam().title);
        EXPECT_EQ(prompts.requests().first().text, GetParam().message);
    }
    EXPECT_EQ(QPosSerialBufferView::lastSample(), GetParam().sample);
    // The samples hold no control bytes but the line feed, so the shown text equals the bytes.
    EXPECT_EQ(child<QPlainTextEdit>(view.get(), "plainTextEdit")->toPlainText(),
        QString::fromLatin1(GetParam().sample));
}

// Port -1 leads to the warning that capturing is off, a port without data to the empty buffer
// error, and a port with data to a silent import.
INSTANTIATE_TEST_SUITE_P(Capture, PosCaptureTest,
    ::testing::Values(CaptureCase {QJsonObject {{"port", -1}}, "Warning",
                          "Serial data capturing is off. Go to serial port configuration to set "
                          "capturing.",
                          QByteArray()},
        CaptureCase {QJsonObject {{"port", 2}}, "Error", "Serial buffer is empty !", QByteArray()},
        CaptureCase {QJsonObject {{"port", 2}, {"data", "S Tea\n"}}, "", "", "S Tea\n"}));

TEST_F(PosSerialBufferViewTest, TheEditorTestsItsUnsavedDocument)
{
    QPosProtocolView editor(fixture.services(), proxy().get());
    editor.resize(1400, 800);
    editor.show();
    auto *test = editor.findChild<QPosSerialBufferView *>(QStringLiteral("testWidget"));
    prompts.queueText(QStringLiteral("Fresh")); // a recorder without protocols gets one
    editor.addProtocol();
    EXPECT_EQ(said("pos-add-protocol Fresh"), 1);
    prompts.queueText(samples.filePath(QStringLiteral("receipt.dat")));
    test->importDataFromFile();
    auto *types = child<QComboBox>(&editor, "typesWidget");
    // The event type is chosen first because the pattern fields below are those of the selected
    // type.
    types->setCurrentIndex(1);
    child<QPlainTextEdit>(&editor, "eventPatternEdit")->setPlainText(QStringLiteral("^S "));
    child<QPlainTextEdit>(&editor, "nameEdit")->setPlainText(QStringLiteral("S (\\w+)"));
    child<QPlainTextEdit>(&editor, "totalPriceEdit")->setPlainText(QStringLiteral("T(\\d+)"));
    // This format reads the digits as hundredths, so T99 is listed as 0.99 below.
    child<QComboBox>(&editor, "totalPriceFormat")->setCurrentIndex(2);
    child<QPushButton>(&editor, "testProtocolButton")->click();
    EXPECT_EQ(said("pos-parse 61 5"), 1);
    // Testing sends the edited document for parsing without storing it: no second protocol is
    // added and the editor still counts as modified.
    EXPECT_EQ(said("pos-add-protocol", false), 1);
    EXPECT_TRUE(editor.isModified());
    auto *table = child<QTableWidget>(test, "tableWidget");
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("Milk"));
    EXPECT_EQ(table->item(1, 8)->text(), QStringLiteral("0.99"));
    // Selects the Milk line so that the screenshot shows a selection and its bytes in the info
    // line.
    test->rowClicked(1);
    keepScreenshot(&editor, QStringLiteral("posprotocolview"));
}

} // namespace

#include "posserialbufferview_test.moc"
