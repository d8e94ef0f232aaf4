/*
 * Registers the remote GUI control types with a registry, one call per type. The calls follow the
 * order of the Q_IO_COMMAND and Q_IO_MESSAGE lines in the header, and the kTypes table of the
 * group's test expects that order, so a new type needs the same place in all three.
 */
#include "messages/gui_messages/guimessages.h"

void registerGuiMessages(IfIoManager *registry)
{
    qIoRegisterType<QGuiGetLayoutList>(registry);
    qIoRegisterType<QGuiSetLayoutListEx>(registry);
    qIoRegisterType<QGuiSetLayout>(registry);
    qIoRegisterType<QGuiSetLayoutByName>(registry);
    qIoRegisterType<QGuiGetTabList>(registry);
    qIoRegisterType<QGuiSetCurrentTab>(registry);
    qIoRegisterType<QGuiGetCurrentTab>(registry);
    qIoRegisterType<QGuiSetWindowState>(registry);
    qIoRegisterType<QGuiGetWindowState>(registry);
    qIoRegisterType<QGuiResizeWindow>(registry);
    qIoRegisterType<QGuiActivateWindow>(registry);
    qIoRegisterType<QGuiSetAutoShowPanels>(registry);
    qIoRegisterType<QGuiArchiveSeek>(registry);
    qIoRegisterType<QGuiArchiveSeekDate>(registry);
    qIoRegisterType<QGuiArchivePlay>(registry);
    qIoRegisterType<QGuiArchiveStop>(registry);
    qIoRegisterType<QGuiLayoutListChangedMsg>(registry);
}
