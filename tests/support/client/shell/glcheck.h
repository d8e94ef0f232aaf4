#pragma once

// For the test programs that run under scripts/with-xvfb (tolmarc_add_test
// GL): whether an OpenGL context of version 3.0 or later is current, the
// least that the console's video rendering needs.

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

namespace tolmarc::test {

inline ::testing::AssertionResult isGl30Current()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return ::testing::AssertionFailure() << "no OpenGL context is current";
    const QSurfaceFormat format = context->format();
    if (format.version() < qMakePair(3, 0))
        return ::testing::AssertionFailure() << "OpenGL " << format.majorVersion() << "."
                                             << format.minorVersion() << " is below 3.0";
    return ::testing::AssertionSuccess();
}

} // namespace tolmarc::test

#define EXPECT_GL30_CURRENT() EXPECT_TRUE(tolmarc::test::isGl30Current())
