#pragma once

// Direct callbacks: they call a member function of the receiver at once, on
// the notifying thread, under the notifier's lock. The receiver is not
// counted; the callback's holder disconnects before the receiver goes away.
//
//  - QCoreCallbackDirect<R, P, V>: the receiver gets (parameter, code),
//    (parameter, code, bound value) or (parameter). The parameter is looked up
//    as P (IfUnknownObject in the usual case); a parameter that does not
//    answer is dropped, a null parameter is passed as null.
//  - QCoreCallbackDirectEmpty<R, V>: the receiver gets () or (bound value).
//  - QCoreCallbackDirectFrame<R, V>: the receiver gets (frame, bound value);
//    a parameter that is not a frame is passed as a null frame.
//
// The method form is the first non-null method pointer given to the
// constructor, in the order listed. V is the type the receiver's method
// declares (it may be a const reference); the callback keeps a decayed copy.

#include "core/callbackbase.h"
#include "core/ifframe.h"

#include <type_traits>

template <class R, class P = IfUnknownObject, class V = int>
class QCoreCallbackDirect final : public QCoreCallbackDirectBase
{
public:
    using Value = std::decay_t<V>;
    using MethodCode = void (R::*)(P *, int);
    using MethodCodeValue = void (R::*)(P *, int, V);
    using MethodParameter = void (R::*)(P *);

    QCoreCallbackDirect(R *receiver, MethodCode withCode, MethodCodeValue withValue,
        MethodParameter parameterOnly, Value value = Value(), bool withCallLock = false)
        : QCoreCallbackDirectBase(withCallLock)
        , m_receiver(receiver)
        , m_withCode(withCode)
        , m_withValue(withValue)
        , m_parameterOnly(parameterOnly)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *parameter, int code) override
    {
        QIfHolder<P> typed;
        if (parameter) {
            typed = QIfHolder<P>::adopt(qIfCast<P>(parameter));
            if (!typed)
                return;
        }
        CallLocker locker(this);
        R *receiver = m_receiver.load();
        if (!receiver)
            return;
        if (m_withCode)
            (receiver->*m_withCode)(typed.get(), code);
        else if (m_withValue)
            (receiver->*m_withValue)(typed.get(), code, m_value);
        else if (m_parameterOnly)
            (receiver->*m_parameterOnly)(typed.get());
    }

protected:
    // Only the receiver is cleared: a call without a call lock may have read
    // it just before, and the method pointers stay valid for it.
    void clearTarget() override { m_receiver.store(nullptr); }

private:
    std::atomic<R *> m_receiver;
    const MethodCode m_withCode;
    const MethodCodeValue m_withValue;
    const MethodParameter m_parameterOnly;
    const Value m_value;
};

template <class R, class V = int>
class QCoreCallbackDirectEmpty final : public QCoreCallbackDirectBase
{
public:
    using Value = std::decay_t<V>;
    using MethodPlain = void (R::*)();
    using MethodValue = void (R::*)(V);

    QCoreCallbackDirectEmpty(R *receiver, MethodPlain plain, MethodValue withValue,
        Value value = Value(), bool withCallLock = false)
        : QCoreCallbackDirectBase(withCallLock)
        , m_receiver(receiver)
        , m_plain(plain)
        , m_withValue(withValue)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *, int) override
    {
        CallLocker locker(this);
        R *receiver = m_receiver.load();
        if (!receiver)
            return;
        if (m_plain)
            (receiver->*m_plain)();
        else if (m_withValue)
            (receiver->*m_withValue)(m_value);
    }

protected:
    void clearTarget() override { m_receiver.store(nullptr); }

private:
    std::atomic<R *> m_receiver;
    const MethodPlain m_plain;
    const MethodValue m_withValue;
    const Value m_value;
};

template <class R, class V = int>
class QCoreCallbackDirectFrame final : public QCoreCallbackDirectBase
{
public:
    using Value = std::decay_t<V>;
    using Method = void (R::*)(IfFrame *, V);

    QCoreCallbackDirectFrame(
        R *receiver, Method method, Value value = Value(), bool withCallLock = false)
        : QCoreCallbackDirectBase(withCallLock)
        , m_receiver(receiver)
        , m_method(method)
        , m_value(std::move(value))
    { }

    void invoke(void *, IfUnknownInterface *parameter, int) override
    {
        auto frame = QIfHolder<IfFrame>::adopt(qIfCast<IfFrame>(parameter));
        CallLocker locker(this);
        R *receiver = m_receiver.load();
        if (receiver && m_method)
            (receiver->*m_method)(frame.get(), m_value);
    }

protected:
    void clearTarget() override { m_receiver.store(nullptr); }

private:
    std::atomic<R *> m_receiver;
    const Method m_method;
    const Value m_value;
};
