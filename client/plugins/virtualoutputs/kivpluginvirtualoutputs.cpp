/*
 * The base class does the work; this supplies only constructor arguments.
 */
#include "client/plugins/virtualoutputs/kivpluginvirtualoutputs.h"

QKivPluginVirtualOutputs::QKivPluginVirtualOutputs(QObject *parent)
    : QKivBuiltinPlugin("VirtualOutputs", nullptr, parent)
{ }
