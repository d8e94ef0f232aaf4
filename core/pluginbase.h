#pragma once

// A plug-in whose lifecycle steps do nothing: a plug-in overrides only the
// steps it takes part in (see IfPlugin for their order).

#include "core/ifplugin.h"

class QPluginBase : public IfPlugin
{
public:
    void start() override { }
    void load() override { }
    void unload() override { }
    void stop() override { }
    void exit() override { }
};
