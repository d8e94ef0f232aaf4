#pragma once

// Declaring, defining and registering command and message types.
//
// A group's header declares each type's own interface (its id is the one
// registered and sent on the wire) and its class, whose typeName is the
// registered name:
//
//     Q_IO_COMMAND(QNetBlockUser, IfNetBlockUser, "NetBlockUser",
//                  QNetBlockUserReq, QNetBlockUserRes, "{B162520A-36A0-4E88-8F7A-3EEE06BFD20B}")
//     Q_IO_MESSAGE(QNetSchemaMsg, IfNetSchemaMsg, "NetSchemaMsg",
//                  QNetSchemaData, "{F224BA46-2E21-46C5-8F42-34DE022F0707}")
//
// The group's .cpp defines each type with one line, in the group's table
// order, and after them the group's registration function, which registers
// the types in the order of their lines:
//
//     Q_IO_DEFINE_COMMAND(QNetBlockUser)
//     Q_IO_DEFINE_MESSAGE(QNetSchemaMsg)
//     Q_IO_DEFINE_GROUP(registerCmdServerMessages)
//
// The constructor and typeName (the class's key function) are defined by that
// line, so the type's virtual table and its codecs are compiled once, in the
// group's .cpp, and not in every file that includes the header. The fuzz
// targets find the groups by their Q_IO_DEFINE_GROUP lines (fuzz/CMakeLists.txt).
//
// A type used by one program or test only is declared the same way and
// defined with Q_IO_DEFINE_TYPE(Class) in the namespace that declares it; it
// is registered by hand:
//
//     qIoRegisterType<QNetBlockUser>(registry);

#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/ioallocator.h"
#include "framework/msg.h"

#include <QString>

#include <type_traits>
#include <utility>

#define Q_IO_COMMAND(Class, Interface, Name, Req, Res, Id)                                         \
    struct Interface : IfCmd                                                                       \
    {                                                                                              \
        Q_IF_ID(Id)                                                                                \
    };                                                                                             \
    class Class : public QCmd<Req, Res, Interface>                                                 \
    {                                                                                              \
    public:                                                                                        \
        using InterfaceType = Interface;                                                           \
        static constexpr const char *kTypeName = Name;                                             \
        Class();                                                                                   \
        QString typeName() override;                                                               \
    };

#define Q_IO_MESSAGE(Class, Interface, Name, Data, Id)                                             \
    struct Interface : IfMsg                                                                       \
    {                                                                                              \
        Q_IF_ID(Id)                                                                                \
    };                                                                                             \
    class Class : public QMsg<Data, Interface>                                                     \
    {                                                                                              \
    public:                                                                                        \
        using InterfaceType = Interface;                                                           \
        static constexpr const char *kTypeName = Name;                                             \
        Class();                                                                                   \
        QString typeName() override;                                                               \
    };

// The out-of-line members of a type declared with Q_IO_COMMAND or
// Q_IO_MESSAGE, in the namespace of the declaration.
#define Q_IO_DEFINE_TYPE(Class)                                                                    \
    Class::Class() = default;                                                                      \
    QString Class::typeName()                                                                      \
    {                                                                                              \
        return QString::fromLatin1(kTypeName);                                                     \
    }

// One type of a group, at global scope in the group's .cpp: its members and
// its place in the group's registration (the order of these lines).
#define Q_IO_DEFINE_COMMAND(Class)                                                                 \
    static_assert(std::is_base_of<IfCmd, Class>::value, #Class " is not a command");               \
    Q_IO_DEFINE_GROUP_TYPE_(Class, __COUNTER__)
#define Q_IO_DEFINE_MESSAGE(Class)                                                                 \
    static_assert(std::is_base_of<IfMsg, Class>::value, #Class " is not a message");               \
    Q_IO_DEFINE_GROUP_TYPE_(Class, __COUNTER__)

// The group's registration function, after its types' lines: registers every
// type defined above it in this file, in the order of the lines.
#define Q_IO_DEFINE_GROUP(Function)                                                                \
    void Function(IfIoManager *registry)                                                           \
    {                                                                                              \
        QIoDetail::registerGroupSlots(registry, std::make_integer_sequence<int, __COUNTER__>());   \
    }

#define Q_IO_DEFINE_GROUP_TYPE_(Class, Slot)                                                       \
    Q_IO_DEFINE_TYPE(Class)                                                                        \
    namespace QIoDetail {                                                                          \
    namespace {                                                                                    \
    template <> struct GroupSlot<Slot>                                                             \
    {                                                                                              \
        static constexpr bool kDefined = true;                                                     \
        using Type = Class;                                                                        \
    };                                                                                             \
    }                                                                                              \
    }

// Registers one type declared with Q_IO_COMMAND or Q_IO_MESSAGE.
template <class T> void qIoRegisterType(IfIoManager *registry)
{
    if (registry)
        registry->registerType(T::InterfaceType::kId, T::kTypeName, new QIoAllocator<T>);
}

namespace QIoDetail {

// The types of the group defined in this file, by the __COUNTER__ value of
// their Q_IO_DEFINE_* line; a value that no line took (another use of the
// counter) stays undefined and is skipped. The table and the function that
// walks it are local to each file: an instantiation shared between files
// would be merged by the linker with another group's of the same length.
namespace {

template <int N> struct GroupSlot
{
    static constexpr bool kDefined = false;
};

template <int... N> void registerGroupSlots(IfIoManager *registry, std::integer_sequence<int, N...>)
{
    if (!registry)
        return;
    [[maybe_unused]] auto registerSlot = [registry](auto slot) {
        using S = decltype(slot);
        if constexpr (S::kDefined)
            qIoRegisterType<typename S::Type>(registry);
    };
    (registerSlot(GroupSlot<N>()), ...);
}

} // namespace

} // namespace QIoDetail

// Creates a registered type by its class, through the registry; null when the
// type is not registered there.
template <class T> QIfHolder<T> qIoCreate(IfIoManager *registry)
{
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(T::InterfaceType::kId, created.slot()))
        return QIfHolder<T>();
    return QIfHolder<T>(static_cast<T *>(created.get()));
}
