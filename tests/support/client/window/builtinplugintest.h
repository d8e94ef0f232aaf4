#pragma once

// What every built-in plug-in object of the console must be, checked on one
// made with a shell root of its own as parent (a KivFixture): its parent,
// registration name and class, the plug-in interface, and what initialize
// registers with the core's type registry. The check deletes the object.

#include <QObject>

#include <functional>

namespace tolmarc::test {

// make: builds the plug-in object with the shell as parent. typeName: a type
// the plug-in's message group brings; "" for any new type; null when
// initialize registers no type.
void expectBuiltinPlugin(const std::function<QObject *(QObject *shell)> &make,
    const char *objectName, const char *className, const char *typeName);

} // namespace tolmarc::test
