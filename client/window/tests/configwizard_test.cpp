// The first-run wizard with stand-in views under the five view names and a
// database object of the console's own objects answering DbGetStatus.

#include "standinviews.h"

#include "client/shell/languagecombobox.h"
#include "client/window/configwizard.h"
#include "client/window/configwizardpage.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "core/objectproxyobserver.h"
#include "framework/cmd.h"
#include "media/objectproxy.h"
#include "messages/database_messages/databasemessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;

namespace {

const QStringList kViewNames {"UserRescuePasswordView", "DatabaseManagerConfigViewWizard",
    "DvrEventsServerView", "DvrTreeView", "UserManagerView"};

// The same path is the second half of the database page's specification:
// "DatabaseManagerConfigViewWizard" + "." + this path. The proxy and the observer below both have
// to use it, or the wizard's question would not reach the handler.
const QString kPath = QStringLiteral("object.database..tolmarc");

// The server's database object as the console sees it.
class DatabaseStatus
{
public:
    DatabaseStatus(IfApp &app)
        : m_observer(app.taskScheduler(), kPath)
    {
        m_observer.addHandler(
            this, &DatabaseStatus::onStatus, QObjectProxyAccessRule::deviceAccess(QString()));
        // Without a server connection nothing makes the server's objects: the
        // test puts its own under the path.
        auto *proxy = new QObjectProxy(&app, kPath);
        // This reference keeps the proxy alive while it is handed to the object manager. After the
        // release below the constructor owns nothing and does not touch the pointer again.
        proxy->addRef();
        app.objectManager()->addObject(kPath, static_cast<IfObjectProxy *>(proxy));
        proxy->release();
        m_observer.attachPath(app.objectManager(), kPath);
    }
    // The handler is bound to this object, so the observer lets go of the path before the members
    // are destroyed.
    ~DatabaseStatus() { m_observer.detach(); }

    // Both are atomic so that the test can switch the answer and read the count without a lock,
    // whichever thread runs the handler.
    std::atomic<bool> openAndReady {true};
    std::atomic<int> asked {0};

private:
    void onStatus(int, IfDbGetStatus *command)
    {
        // The answer and the count are in place before the result is set, so a test that goes on
        // after the result reads a count that includes this question.
        qCmdResponse<QDbGetStatus>(command)->openAndReady = openAndReady;
        ++asked;
        command->setResult(true);
    }

    QObjectProxyObserver m_observer;
};

// kiv_pl.qm beside the program: a few of the wizard's texts in Polish.
void writePolish(const QString &applicationPath)
{
    QDir().mkpath(applicationPath + "/lang");
    const QString ts = applicationPath + "/lang/kiv_pl.ts";
    QFile file(ts);
    file.open(QIODevice::WriteOnly);
    // A translation is found by context and exact source text, so both must equal what the code
    // passes to Qt. The XML escapes stand for the plain characters: "&lt; &amp;Back" is "< &Back".
    // The button texts sit under QWizard, because Qt looks up its standard buttons in that
    // context.
    file.write(R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context><name>QConfigWizard</name>
<message><source>Database</source><translation>Baza danych</translation></message>
<message><source>Tolmarc wizard</source><translation>Kreator Tolmarc</translation></message>
</context>
<context><name>QWizard</name>
<message><source>&lt; &amp;Back</source><translation>&lt; &amp;Wstecz</translation></message>
<message><source>&amp;Next &gt;</source><translation>&amp;Dalej &gt;</translation></message>
<message><source>&amp;Finish</source><translation>&amp;Koniec</translation></message>
<message><source>Cancel</source><translation>Anuluj</translation></message>
</context>
</TS>
)");
    // Closing flushes the text to disk before another process reads it.
    file.close();
    // execute() blocks until the tool has ended, so the .qm file is there when the function
    // returns. The language test asserts that it exists before it uses it.
    QProcess::execute(QStringLiteral(TOLMARC_LRELEASE),
        {"-silent", ts, "-qm", applicationPath + "/lang/kiv_pl.qm"});
}

class ConfigWizardTest : public ::testing::Test
{
protected:
    ConfigWizardTest()
        : m_fixture({}, writePolish)
        , m_database(m_fixture.app())
    {
        m_factories = registerStandIns(m_fixture.shell().views(), kViewNames, &m_log);
        // The database plug-in registers the group in the program.
        registerDatabaseMessages(m_fixture.app().ioManager());
    }
    // The test bodies run no event loop, so posted events wait until they are sent by hand. Called
    // without a receiver, sendPostedEvents() delivers to all objects of this thread.
    static void deliverLanguageChange()
    {
        // The application hears of the new translation first and tells its
        // windows with events of their own.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    // QWizard has no current page until it is first shown, so a test must call show() before this.
    QString current() const { return m_wizard->currentPage()->objectName(); }

    // The order of the members matters. The database object needs the fixture's app to be built,
    // and the wizard comes last so that it is destroyed first, while the views' log, the database
    // object and the shell still exist.
    KivFixture m_fixture;
    DatabaseStatus m_database;
    PromptRecorder m_prompts;
    QStringList m_log;
    QHash<QString, ViewFactoryInterface *> m_factories;
    std::unique_ptr<QConfigWizard> m_wizard;
};

} // namespace

TEST_F(ConfigWizardTest, FormAndPages)
{
    m_wizard = std::make_unique<QConfigWizard>(nullptr, m_fixture.services());
    EXPECT_EQ(m_wizard->objectName(), "QConfigWizard");
    EXPECT_EQ(m_wizard->size(), QSize(750, 480));
    EXPECT_EQ(m_wizard->wizardStyle(), QWizard::ModernStyle);
    EXPECT_TRUE(m_wizard->testOption(QWizard::IndependentPages));
    EXPECT_EQ(m_wizard->windowTitle(), "Tolmarc wizard");
    EXPECT_FALSE(m_wizard->windowIcon().isNull());
    EXPECT_EQ(m_wizard->pixmap(QWizard::LogoPixmap).width(), 128);
    QStringList names;
    QStringList specs;
    for (QConfigWizardPage *page : m_wizard->viewPages()) {
        names << page->objectName();
        specs << page->viewSpecification();
    }
    EXPECT_EQ(names,
        (QStringList {"passwordPage", "databasePage", "networkPage", "dvrPage", "userPage"}));
    // Index 1 is the database page: the view name, a dot, then the object path with its own dots.
    EXPECT_EQ(specs.at(1), "DatabaseManagerConfigViewWizard.object.database..tolmarc");
    EXPECT_EQ(m_wizard->viewPages().at(2)->title(), "Network server ");
    EXPECT_EQ(m_wizard->buttonText(QWizard::NextButton), "&Next >");
    EXPECT_EQ(m_wizard->findChild<QLanguageComboBox *>("chooseLanguageComboBox")->currentText(),
        "English (US)");
    // No page's view exists before the page is shown.
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(ConfigWizardTest, NextAppliesThePageThenTheDatabaseCheckDecides)
{
    m_wizard = std::make_unique<QConfigWizard>(nullptr, m_fixture.services());
    m_wizard->show();
    EXPECT_EQ(current(), "wizardPage1");
    m_wizard->next();
    EXPECT_EQ(current(), "passwordPage");
    m_wizard->next();
    ASSERT_EQ(current(), "databasePage");
    const QString password = "UserRescuePasswordView.object.users.manager..tolmarc";
    const QString database = "DatabaseManagerConfigViewWizard.object.database..tolmarc";
    // The first next() shows the password page and makes its view. The second applies that view
    // before it leaves the page and only then makes the database view, hence create, apply,
    // create.
    EXPECT_EQ(
        m_log, (QStringList {"create " + password, "apply " + password, "create " + database}));

    // An open database: on at once, no question.
    m_wizard->next();
    EXPECT_EQ(current(), "networkPage");
    EXPECT_EQ(m_database.asked, 1);
    EXPECT_TRUE(m_prompts.requests().isEmpty());
    EXPECT_TRUE(m_log.indexOf("apply " + database) >= 0);

    // Back and forward again: the same views, none made twice.
    m_wizard->back();
    // Two steps back lead from the network page over the database page to the password page. The
    // next() that follows leaves the password page, so it does not ask the database.
    m_wizard->back();
    EXPECT_EQ(current(), "passwordPage");
    m_wizard->next();
    EXPECT_EQ(current(), "databasePage");
    EXPECT_EQ(m_log.count("create " + password), 1);
    EXPECT_EQ(m_log.count("create " + database), 1);

    // A database that is not open: Cancel stays, Ok goes on.
    m_database.openAndReady = false;
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    // The answer has to be queued before next(), because the box is opened and answered inside
    // that call.
    m_prompts.queue(cancel);
    m_wizard->next();
    EXPECT_EQ(current(), "databasePage");
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Tolmarc wizard");
    EXPECT_EQ(
        m_prompts.requests().at(0).text, "Valid path is not selected. Do you wish to continue ?");
    QPromptAnswer ok;
    ok.button = QMessageBox::Ok;
    m_prompts.queue(ok);
    m_wizard->next();
    EXPECT_EQ(current(), "networkPage");
    // One question for the open database, one for the cancelled attempt and one for the accepted
    // one: 1 + 1 + 1 = 3. The cancelled answer is not remembered, so the second attempt asks
    // again.
    EXPECT_EQ(m_database.asked, 3);
}

TEST_F(ConfigWizardTest, AViewThatCannotBeMadeLeavesItsPageEmptyAndTheCheckFailingMovesOn)
{
    // The factory is unregistered before it is deleted, so the registry does not keep a pointer to
    // it. take() also removes it from the hash.
    ASSERT_TRUE(m_fixture.shell().views()->unregisterView("DvrTreeView"));
    delete m_factories.take("DvrTreeView");
    m_wizard = std::make_unique<QConfigWizard>(nullptr, m_fixture.services());
    m_wizard->show();
    // The loop ends because the database object still answers open and ready, so no box holds the
    // wizard on the database page.
    while (current() != "dvrPage")
        m_wizard->next();
    EXPECT_EQ(m_wizard->viewPages().at(3)->view(), nullptr);
    m_wizard->next();
    EXPECT_EQ(current(), "userPage");
}

TEST_F(ConfigWizardTest, ALanguageChoiceRetranslatesThePagesAndTheButtons)
{
    ASSERT_TRUE(QFile::exists(m_fixture.applicationPath() + "/lang/kiv_pl.qm"));
    m_wizard = std::make_unique<QConfigWizard>(nullptr, m_fixture.services());
    m_wizard->show();
    QLanguageComboBox *box = m_wizard->findChild<QLanguageComboBox *>("chooseLanguageComboBox");
    box->setCurrentIndex(box->findText("Polski"));
    deliverLanguageChange();
    EXPECT_EQ(m_wizard->windowTitle(), "Kreator Tolmarc");
    EXPECT_EQ(m_wizard->viewPages().at(1)->title(), "Baza danych");
    EXPECT_EQ(m_wizard->buttonText(QWizard::BackButton), "< &Wstecz");
    EXPECT_EQ(m_wizard->buttonText(QWizard::NextButton), "&Dalej >");
    EXPECT_EQ(m_wizard->buttonText(QWizard::FinishButton), "&Koniec");
    EXPECT_EQ(m_wizard->buttonText(QWizard::CancelButton), "Anuluj");
    // This time the language is changed at the manager and not in the box, so the wizard has to
    // follow a change it did not start itself. The button returns to its English source text.
    m_fixture.shell().languageManager()->setLanguage("en");
    deliverLanguageChange();
    EXPECT_EQ(m_wizard->buttonText(QWizard::NextButton), "&Next >");
}
