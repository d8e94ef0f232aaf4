// Test main shared by every test program: builds the Qt application object
// that Qt's event loop, timers and codecs need, installs the check that fails
// a test whose counted objects outlive it, then runs the GoogleTest cases.
#include "tests/support/countedobjects.h"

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
    // Appended after the result printer: GoogleTest reports the end of a test
    // to its listeners in reverse order, so a leak counts before the result
    // is printed.
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new tolmarc::test::CountedObjectListener);
    return RUN_ALL_TESTS();
}
