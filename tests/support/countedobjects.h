#pragma once

// Leak checks of counted objects for tests. In the Test build every class that
// uses Q_IF_COUNTED counts its live objects (core/ifunknown.h); the shared test
// main installs CountedObjectListener, which fails a test whose counted objects
// outlive it and names their classes and counts.

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolmarc::test {

// True when this build counts counted objects (the Test build type).
bool countsObjects();

// Live counted objects per class (readable class name -> count), classes with
// none left out. Empty when the build does not count.
std::map<std::string, long long> liveCountedObjects();

// Compares the live counts at begin() and at end().
class CountedObjectCheck
{
public:
    void begin();
    // The classes with more live objects than at begin(), as
    // "ClassName: N" lines (N the number more); empty when none.
    std::string end() const;

private:
    std::map<std::string, long long> m_before;
};

// Fails the test whose counted objects outlive it. Its objects are those of
// the fixture too: the fixture is gone when a test ends.
class CountedObjectListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override;
    void OnTestEnd(const ::testing::TestInfo &) override;

private:
    CountedObjectCheck m_check;
};

} // namespace tolmarc::test
