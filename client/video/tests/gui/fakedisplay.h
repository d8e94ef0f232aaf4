#pragma once

// The video display of the layers' event, menu and geometry tests: the shared
// display without OpenGL where only the views with a camera proxy show video,
// over the grid settings given.

#include "tests/support/client/video/fakevideo.h"

namespace tolmarc::test {

class QFakeDisplay : public QFakeVideoDisplay
{
public:
    explicit QFakeDisplay(GridLayoutSettingsInterface *gridSettings)
        : QFakeVideoDisplay(gridSettings)
    {
        channelViewsOnly = true;
    }
};

} // namespace tolmarc::test
