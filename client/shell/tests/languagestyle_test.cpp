// The language manager with translation files on disk, the style manager's
// table, forced and stored styles, and the language combo box.

#include "client/shell/cmdline.h"
#include "client/shell/languagecombobox.h"
#include "client/shell/languagemanager.h"
#include "client/shell/settingslocal.h"
#include "client/shell/stylemanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads through a settings object of its own, so it shows what was stored and not what a manager
// remembers. A missing key gives an empty string.
QString stored(const char *group, const char *key)
{
    return QSettingsLocal(QLatin1String(group)).value(QLatin1String(key)).toString();
}

// Compiles a one-message translation of "Hello" in the context "Probe".
bool writeTranslation(const QString &folder, const QString &base, const QString &text)
{
    const QString ts = folder + "/" + base + ".ts";
    QFile file(ts);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The text is put into the XML as it is, so it must not contain characters such as "<" or "&".
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                              "<TS version=\"2.1\"><context><name>Probe</name><message>"
                              "<source>Hello</source><translation>%1</translation>"
                              "</message></context></TS>\n")
                   .arg(text)
                   .toUtf8());
    // The file must be closed first, or the separate lrelease process could read it before its
    // content is written out.
    file.close();
    // execute() waits for the process and returns a negative number if it can't start or crashes,
    // so comparing with 0 covers those failures as well as an error exit.
    return QProcess::execute(QStringLiteral(TOLMARC_LRELEASE),
               {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), folder + "/" + base + ".qm"})
        == 0;
}

// Keeps settings, translations and style sheets in one temporary folder per test, so nothing
// stored by one test is read by another.
class LanguageStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QSettingsLocal::setLocalSettingsPath(m_folder.path() + "/settings");
        QDir().mkpath(lang());
        QDir().mkpath(styles());
    }
    // The style sheet belongs to the one application object shared by the tests, so it is cleared
    // here.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    QString lang() const { return m_folder.path() + "/lang"; }
    QString styles() const { return m_folder.path() + "/styles"; }
    // The file name is the style's name plus "_style.qss", so "kiv" is looked up as
    // "kiv_style.qss".
    void writeStyle(const QString &name, const QByteArray &sheet)
    {
        QFile file(styles() + "/" + name + "_style.qss");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sheet);
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(LanguageStyleTest, LanguagesAreChosenByCodeOrNameAndLoadTheirTranslation)
{
    // The file name ends in the language code. It is the only translation on disk, yet the full
    // list of languages is expected below: a language without a file can still be chosen.
    ASSERT_TRUE(writeTranslation(lang(), "kiv_pl", "Witaj"));
    QLanguageManager languages(qApp, lang());
    EXPECT_EQ(languages.languageNames(),
        (QStringList {"Chinese", "English (US)", "Italiano", "Polski", "Russian"}));
    // Nothing stored: English, for which no file exists.
    EXPECT_TRUE(languages.init());
    EXPECT_EQ(languages.currentLanguage(), "English (US)");
    EXPECT_EQ(QCoreApplication::translate("Probe", "Hello"), "Hello");

    for (const char *text : {"ru", "Russian"}) {
        SCOPED_TRACE(text);
        // Puts another code in place before each round. Otherwise the "ru" left by the first round
        // would make the second pass even if setLanguage() stored nothing.
        QSettingsLocal("languageSettings").setValue("language", "en");
        EXPECT_TRUE(languages.setLanguage(QLatin1String(text)));
        EXPECT_EQ(languages.currentLanguage(), "Russian");
        EXPECT_EQ(stored("languageSettings", "language"), "ru");
    }
    // An unknown language is refused before anything changes: both the current language and the
    // stored code stay Russian.
    EXPECT_FALSE(languages.setLanguage("de"));
    EXPECT_EQ(languages.currentLanguage(), "Russian");
    EXPECT_EQ(stored("languageSettings", "language"), "ru");

    EXPECT_TRUE(languages.setLanguage("Polski"));
    // The translation works at once, without another init(), so setLanguage() itself loads the
    // file.
    EXPECT_EQ(QCoreApplication::translate("Probe", "Hello"), "Witaj");

    // A second manager starts with the stored language; a stored code that is
    // not ours loads nothing.
    {
        QLanguageManager again(nullptr, lang());
        EXPECT_TRUE(again.init());
        EXPECT_EQ(again.currentLanguage(), "Polski");
    }
    QSettingsLocal("languageSettings").setValue("language", "de");
    QLanguageManager unknown(nullptr, lang());
    // Nothing stored means English, but an unknown stored code does not: init() fails and the
    // current language stays empty.
    EXPECT_FALSE(unknown.init());
    EXPECT_EQ(unknown.currentLanguage(), QString());
}

// Changing the index from code counts as a choice, so the box must keep quiet while it selects the
// current language itself.
TEST_F(LanguageStyleTest, TheComboBoxSelectsTheCurrentLanguageWithoutSwitchingAndSwitchesOnAChoice)
{
    QSettingsLocal("languageSettings").setValue("language", "it");
    QLanguageManager languages(nullptr, lang());
    ASSERT_TRUE(languages.init());
    QLanguageComboBox box;
    // The spy is attached before the box is filled, so a signal sent while filling or preselecting
    // would be counted.
    QSignalSpy chosen(&box, &QLanguageComboBox::languageChosen);
    box.setLanguageManager(&languages);
    ASSERT_EQ(box.count(), 5);
    EXPECT_EQ(box.itemText(0), "Chinese");
    EXPECT_EQ(box.itemText(4), "Russian");
    EXPECT_EQ(box.currentText(), "Italiano");
    EXPECT_EQ(chosen.count(), 0);

    box.setCurrentIndex(box.findText("Chinese"));
    // Has to be an ASSERT, since the next line reads the first recorded signal.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "Chinese");
    EXPECT_EQ(languages.currentLanguage(), "Chinese");
    EXPECT_EQ(stored("languageSettings", "language"), "zh");
}

// The three blocks must run in this order: the first stores "kiv", the second checks that a forced
// style leaves it stored, and the third deletes its file.
TEST_F(LanguageStyleTest, StylesComeFromTheTableAndAreStoredUnlessOneIsForced)
{
    // The two sheets differ in colour, so comparing the application's sheet shows which file was
    // applied.
    writeStyle("win", "QWidget { color: #010203; }");
    writeStyle("kiv", "QWidget { color: #040506; }");
    {
        // The local variable hides the fixture's method of the same name, even within its own
        // initialiser, hence this->.
        QStyleManager styles(qApp, this->styles());
        QCmdLine options;
        EXPECT_TRUE(styles.init(&options));
        // Nothing stored: the compiled-in light sheet, no current style.
        EXPECT_TRUE(qApp->styleSheet().contains("configApplyButton"));
        // Holds although no file for "oem" was written to the folder.
        EXPECT_TRUE(styles.hasStyle("oem"));
        EXPECT_EQ(styles.currentStyle(), QString());
        EXPECT_TRUE(styles.setStyle("kiv"));
        EXPECT_TRUE(styles.isKivStyle());
        EXPECT_EQ(qApp->styleSheet(), "QWidget { color: #040506; }");
        EXPECT_EQ(stored("styleSettings", "styleSheet"), "kiv");
        // A style that can't be found is refused, and the stored choice stays as it was.
        EXPECT_FALSE(styles.setStyle("missing"));
        EXPECT_EQ(stored("styleSettings", "styleSheet"), "kiv");
    }
    {
        // Forced: applied, never stored, and no choice is taken.
        QStyleManager styles(qApp, this->styles());
        QCmdLine options;
        // The first entry stands for the program name; the option's value follows as a separate
        // argument.
        options.parseArguments({"prog", "-kiv.style", "win"});
        styles.init(&options);
        EXPECT_EQ(qApp->styleSheet(), "QWidget { color: #010203; }");
        EXPECT_FALSE(styles.setStyle("kiv"));
        // Even the style that is already forced is refused, so no call can store it.
        EXPECT_FALSE(styles.setStyle("win"));
        EXPECT_FALSE(styles.isKivStyle());
        EXPECT_EQ(stored("styleSettings", "styleSheet"), "kiv");
    }
    {
        // The stored style's file is gone: the default sheet.
        QFile::remove(styles() + "/kiv_style.qss");
        QStyleManager styles(qApp, this->styles());
        QCmdLine options;
        styles.init(&options);
        // The stored name alone is not enough: without its file the style is unknown, and init()
        // falls back to the default sheet.
        EXPECT_FALSE(styles.hasStyle("kiv"));
        EXPECT_FALSE(styles.isKivStyle());
        EXPECT_EQ(qApp->styleSheet(), styles.styleSheet("default"));
    }
}
