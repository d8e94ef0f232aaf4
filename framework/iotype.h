#pragma once

// Declaring and registering command and message types.
//
//     Q_IO_COMMAND(QNetBlockUser, IfNetBlockUser, "NetBlockUser",
//                  QNetBlockUserReq, QNetBlockUserRes, "{B162520A-36A0-4E88-8F7A-3EEE06BFD20B}")
//     Q_IO_MESSAGE(QNetSchemaMsg, IfNetSchemaMsg, "NetSchemaMsg",
//                  QNetSchemaData, "{F224BA46-2E21-46C5-8F42-34DE022F0707}")
//
// declare the type's own interface (its id is the one registered and sent on
// the wire) and its class, whose typeName is the registered name. A group's
// registration function then registers each type in its table order:
//
//     qIoRegisterType<QNetBlockUser>(registry);

#include "core/iomanager.h"
#include "framework/cmd.h"
#include "framework/ioallocator.h"
#include "framework/msg.h"

#include <QString>

#define Q_IO_COMMAND(Class, Interface, Name, Req, Res, Id)                                   \
    struct Interface : IfCmd                                                                 \
    {                                                                                        \
        Q_IF_ID(Id)                                                                          \
    };                                                                                       \
    class Class : public QCmd<Req, Res, Interface>                                           \
    {                                                                                        \
    public:                                                                                  \
        using InterfaceType = Interface;                                                     \
        static constexpr const char *kTypeName = Name;                                       \
        QString typeName() override { return QString::fromLatin1(kTypeName); }               \
    };

#define Q_IO_MESSAGE(Class, Interface, Name, Data, Id)                                       \
    struct Interface : IfMsg                                                                 \
    {                                                                                        \
        Q_IF_ID(Id)                                                                          \
    };                                                                                       \
    class Class : public QMsg<Data, Interface>                                               \
    {                                                                                        \
    public:                                                                                  \
        using InterfaceType = Interface;                                                     \
        static constexpr const char *kTypeName = Name;                                       \
        QString typeName() override { return QString::fromLatin1(kTypeName); }               \
    };

// Registers one type declared with Q_IO_COMMAND or Q_IO_MESSAGE.
template <class T>
void qIoRegisterType(IfIoManager *registry)
{
    if (registry)
        registry->registerType(T::InterfaceType::kId, T::kTypeName, new QIoAllocator<T>);
}

// Creates a registered type by its class, through the registry; null when the
// type is not registered there.
template <class T>
QIfHolder<T> qIoCreate(IfIoManager *registry)
{
    QIfHolder<IfMsgBase> created;
    if (!registry || !registry->createById(T::InterfaceType::kId, created.slot()))
        return QIfHolder<T>();
    return QIfHolder<T>(static_cast<T *>(created.get()));
}
