#pragma once

// Small counted objects for tests: they report their destruction.

#include "core/ifframe.h"

#include <atomic>

// A plain counted object that answers only IfUnknownObject.
class TestObject : public IfUnknownObject
{
    Q_IF_COUNTED
public:
    explicit TestObject(int tag = 0, std::atomic<int> *destroyed = nullptr)
        : m_tag(tag)
        , m_destroyed(destroyed)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject>(this, id, out);
    }
    int tag() const { return m_tag; }

protected:
    ~TestObject() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    int m_tag;
    std::atomic<int> *m_destroyed;
};

class TestFrame : public IfFrame
{
    Q_IF_COUNTED
public:
    explicit TestFrame(int tag = 0, std::atomic<int> *destroyed = nullptr)
        : m_tag(tag)
        , m_destroyed(destroyed)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfFrame, IfUnknownObject>(this, id, out);
    }
    // No buffer and no description: frame queues treat it as a delta frame.
    quint8 *data() override { return nullptr; }
    void setSize(int) override { }
    int size() override { return 0; }
    IfFrameRaw *raw() override { return nullptr; }
    IfFrameMeta *meta() override { return nullptr; }
    int capacity() override { return 0; }
    int tag() const { return m_tag; }

protected:
    ~TestFrame() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    int m_tag;
    std::atomic<int> *m_destroyed;
};

// An owned object: it answers IfUnknownInterface only, so callbacks that
// look their parameter up as IfUnknownObject drop it.
class TestOwned : public IfUnknownInterface
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface>(this, id, out);
    }
    ~TestOwned() override = default;
};
