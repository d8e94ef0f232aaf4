/*
 * Reads the linked list of per-class counters into a map from class name to live count and
 * compares two such maps. The listener stores one when a test starts and, when it ends, reports
 * the classes that grew as a test failure. Without TOLMARC_COUNT_OBJECTS the map is empty, so no
 * test fails here.
 */
#include "tests/support/countedobjects.h"

#include "core/ifunknown.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tolmarc::test {

namespace {

#ifdef TOLMARC_COUNT_OBJECTS
std::string readableName(const std::type_info &type)
{
    int status = 0;
    // The demangler allocates its result with malloc, so the holder releases it with free.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}
#endif

} // namespace

bool countsObjects()
{
#ifdef TOLMARC_COUNT_OBJECTS
    return true;
#else
    return false;
#endif
}

std::map<std::string, long long> liveCountedObjects()
{
    std::map<std::string, long long> live;
#ifdef TOLMARC_COUNT_OBJECTS
    for (QIfTypeCounter *counter = QIfInternal::typeCounters().load(); counter;
         counter = counter->next) {
        const qint64 count = counter->live.load(std::memory_order_relaxed);
        if (count != 0)
            live[readableName(counter->type)] += count;
    }
#endif
    return live;
}

void CountedObjectCheck::begin()
{
    m_before = liveCountedObjects();
}

std::string CountedObjectCheck::end() const
{
    std::string text;
    for (const auto &[name, count] : liveCountedObjects()) {
        const auto before = m_before.find(name);
        // A class missing at begin() counts as 0: from 2 to 5 gives 3, from 5 to 2 is not
        // reported.
        const long long more = count - (before == m_before.end() ? 0 : before->second);
        if (more > 0)
            text += name + ": " + std::to_string(more) + "\n";
    }
    return text;
}

void CountedObjectListener::OnTestStart(const ::testing::TestInfo &)
{
    m_check.begin();
}

void CountedObjectListener::OnTestEnd(const ::testing::TestInfo &)
{
    const std::string leaked = m_check.end();
    if (!leaked.empty())
        ADD_FAILURE() << "Counted objects outlived the test:\n" << leaked;
}

} // namespace tolmarc::test
