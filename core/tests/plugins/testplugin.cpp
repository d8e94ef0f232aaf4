// One source for several test plug-in libraries, chosen by TEST_PLUGIN_KIND:
// 1 a valid plug-in named TEST_PLUGIN_NAME, 2 a library whose pluginObject
// returns null, 3 a library without pluginObject.
#include "testrecorder.h"

#if TEST_PLUGIN_KIND == 1
extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QTestRecordingPlugin(QStringLiteral(TEST_PLUGIN_NAME));
}
#elif TEST_PLUGIN_KIND == 2
extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return nullptr;
}
#else
extern "C" Q_DECL_EXPORT int somethingElse()
{
    return 1;
}
#endif
