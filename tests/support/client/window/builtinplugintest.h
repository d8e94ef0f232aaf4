#pragma once

// What every built-in plug-in object of the console must be, checked on one
// made with the fixture's shell as parent: its parent, registration name and
// class, the plug-in interface, and what initialize registers with the core's
// type registry. The check takes and deletes the object.

#include "client/shell/plugininterface.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/iomanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolmarc::test {

// typeName: a type the plug-in's message group brings; "" for any new type;
// null when initialize registers no type.
inline void expectBuiltinPlugin(KivFixture &fixture, QObject *made, const char *objectName,
    const char *className, const char *typeName)
{
    std::unique_ptr<QObject> object(made);
    QKiv &shell = fixture.shell();
    IfIoManager *registry = fixture.app().ioManager();
    EXPECT_EQ(object->parent(), &shell);
    EXPECT_EQ(object->objectName(), objectName);
    EXPECT_STREQ(object->metaObject()->className(), className);
    EXPECT_EQ(object->qt_metacast(className), static_cast<void *>(object.get()));
    auto *plugin = qobject_cast<KivPluginInterface *>(object.get());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(object->qt_metacast("KivPluginInterface"), static_cast<void *>(plugin));

    const int before = registry->typeNames().size();
    EXPECT_TRUE(plugin->initialize("ignored", &shell));
    const QList<QByteArray> after = registry->typeNames();
    if (!typeName) {
        EXPECT_EQ(after.size(), before);
    } else {
        EXPECT_GT(after.size(), before);
    }
    if (typeName && *typeName) {
        EXPECT_TRUE(after.contains(typeName));
    }
    plugin->unregister();
}

} // namespace tolmarc::test
