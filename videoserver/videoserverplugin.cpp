// The loadable video-server connection plug-in (videoservermanager.h).

#include "videoserver/videoservermanager.h"

extern "C" Q_DECL_EXPORT IfPlugin *pluginObject()
{
    return new QVideoServerManager;
}
