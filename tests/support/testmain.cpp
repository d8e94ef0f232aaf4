// Test main shared by every test program: builds the Qt application object
// that Qt's event loop, timers and codecs need, then runs the GoogleTest cases.
#include <gtest/gtest.h>

#ifdef TOLMARC_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
