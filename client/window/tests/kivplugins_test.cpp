// The built-in GUI plug-ins: names, classes and what initialize registers.

#include "client/window/kiv.h"
#include "client/window/kivplugins.h"
#include "core/app.h"
#include "core/iomanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

#include <functional>

// Takes the built-in plug-ins one at a time through creation, identity checks, initialize(),
// unregister() and deletion. A table gives the expected names and what each should add to the
// core's type registry. All rows share one shell and one registry, so the registry's size is
// measured anew around each initialize() call instead of being compared with a fixed number.
TEST(KivPlugins, EachNamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    QKiv &shell = fixture.shell();
    IfIoManager *registry = fixture.app().ioManager();
    const QString owner = "tolmarc";

    struct Row
    {
        // The constructors take different arguments, so each row wraps its own call. Nothing is
        // created until the loop reaches the row, which keeps one plug-in's registrations out of
        // another's count.
        std::function<QObject *()> make;
        const char *objectName;
        const char *className;
        // A type name the plug-in's group brings, or null for none.
        const char *typeName;
    };
    const QList<Row> rows {
        {[&] { return new QKivPluginVirtualOutputs(&shell); }, "VirtualOutputs",
            "QKivPluginVirtualOutputs", nullptr},
        {[&] { return new KivDevicePelk(&shell); }, "Pelk", "KivDevicePelk", ""},
        {[&] { return new QKivPluginPelkBackup(&shell); }, "PelkBackup", "QKivPluginPelkBackup",
            nullptr},
        {[&] { return new QKivPluginDatabaseManager(&shell, false, QString()); }, "DatabaseManager",
            "QKivPluginDatabaseManager", "DbGetStatus"},
        {[&] { return new QKivPluginUsers(&shell); }, "Users", "QKivPluginUsers", ""},
        {[&] { return new QKivPluginDvrs(&shell); }, "Dvrs", "QKivPluginDvrs", ""},
        {[&] { return new QKivPluginPos(owner, &shell); }, "Pos", "QKivPluginPos", ""},
        {[&] { return new QKivPluginDvrEvents(owner, &shell); }, "DvrEvents", "QKivPluginDvrEvents",
            ""},
        {[&] { return new QKivPluginVca(&shell); }, "Vca", "QKivPluginVca", ""},
        {[&] { return new QKivPluginSmtp(&shell); }, "Smtp", "QKivPluginSmtp", ""},
        {[&] { return new QKivPluginHttp(&shell); }, "Http", "QKivPluginHttp", ""},
        {[&] { return new QKivPluginArchive(&shell); }, "Archive", "QKivPluginArchive", nullptr},
        {[&] { return new QKivPluginBolid(owner, &shell); }, "Bolid", "QKivPluginBolid", ""},
        {[&] { return new QKivPluginSerial(&shell); }, "Serial", "QKivPluginSerial",
            "SerialDataMsg"},
        {[&] { return new QKivPluginReports(&shell); }, "Reports", "QKivPluginReports", ""},
        {[&] { return new QKivPluginTolmarcClient(&shell); }, "TolmarcClient",
            "QKivPluginTolmarcClient", ""},
        {[&] { return new QKivPluginTolmarc(&shell); }, "Tolmarc", "QKivPluginTolmarc", ""},
        {[&] { return new QKivPluginDoorControl(owner, &shell); }, "DoorControl",
            "QKivPluginDoorControl", ""},
        {[&] { return new QKivPluginPersons(owner, &shell); }, "Persons", "QKivPluginPersons", ""},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.objectName);
        QObject *object = row.make();
        // The shell is the parent, yet the loop deletes the plug-in itself; a deleted QObject
        // leaves its parent's child list, so the shell won't delete it again.
        EXPECT_EQ(object->parent(), &shell);
        EXPECT_EQ(object->objectName(), row.objectName);
        EXPECT_STREQ(object->metaObject()->className(), row.className);
        EXPECT_EQ(object->qt_metacast(row.className), static_cast<void *>(object));
        auto *plugin = qobject_cast<KivPluginInterface *>(object);
        // A failed assertion leaves the whole test, so the remaining rows are not run; the trace
        // above names the row concerned.
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(object->qt_metacast("KivPluginInterface"), static_cast<void *>(plugin));

        // Must be read before initialize(), because the growth is the only sign that a group was
        // registered when the row names no particular type.
        const int before = registry->typeNames().size();
        EXPECT_TRUE(plugin->initialize("ignored", &shell));
        const QList<QByteArray> after = registry->typeNames();
        // Null demands an unchanged registry, so an unexpected group fails as well.
        if (!row.typeName) {
            EXPECT_EQ(after.size(), before);
        } else {
            EXPECT_GT(after.size(), before);
        }
        // The second test looks at the first character, so an empty name asks for growth alone,
        // while "SerialDataMsg" must also be found among the names.
        if (row.typeName && *row.typeName) {
            EXPECT_TRUE(after.contains(row.typeName));
        }
        // Unregistering comes before the delete, while the plug-in and the shell it was
        // initialized with both still exist.
        plugin->unregister();
        delete object;
    }
}
