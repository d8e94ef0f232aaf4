#pragma once

// The remote GUI control group "gui_messages": commands that drive the user
// interface of a remote client program (layouts, tabs, windows, panels,
// archive players), and the notification by which it announces that its
// layout list changed. The remote program that executes them lies outside
// this system.

#include "framework/iotype.h"
#include "messages/gui_messages/guirecords.h"

Q_IO_COMMAND(QGuiGetLayoutList, IfGuiGetLayoutList, "GuiGetLayoutList", QGuiGetLayoutListReq,
    QGuiGetLayoutListRes, "{8BC84E87-6F96-4953-AF58-618E2D8FB80C}")
Q_IO_COMMAND(QGuiSetLayoutListEx, IfGuiSetLayoutListEx, "GuiSetLayoutListEx",
    QGuiSetLayoutListExReq, QGuiSetLayoutListExRes, "{092AC049-5DB8-4B51-BA36-8A51AA5C01E5}")
Q_IO_COMMAND(QGuiSetLayout, IfGuiSetLayout, "GuiSetLayout", QGuiSetLayoutReq, QGuiSetLayoutRes,
    "{D9E9A42F-A250-4FA5-BD0B-0086CBFAAB3E}")
Q_IO_COMMAND(QGuiSetLayoutByName, IfGuiSetLayoutByName, "GuiSetLayoutByName",
    QGuiSetLayoutByNameReq, QGuiSetLayoutRes, "{F202BE09-D1C7-4349-87C6-5E0017A52DB3}")
Q_IO_COMMAND(QGuiGetTabList, IfGuiGetTabList, "GuiGetTabList", QGuiGetTabListReq, QGuiGetTabListRes,
    "{5856B0DD-C19D-49A0-BB6F-14590A46D9EB}")
Q_IO_COMMAND(QGuiSetCurrentTab, IfGuiSetCurrentTab, "GuiSetCurrentTab", QGuiSetCurrentTabReq,
    QGuiSetCurrentTabRes, "{755ABC08-56FB-4243-A10E-D2FD49B2EBFD}")
Q_IO_COMMAND(QGuiGetCurrentTab, IfGuiGetCurrentTab, "GuiGetCurrentTab", QGuiGetCurrentTabReq,
    QGuiGetCurrentTabRes, "{853243BE-1A04-4D8A-A81D-574BD256DDDD}")
Q_IO_COMMAND(QGuiSetWindowState, IfGuiSetWindowState, "GuiSetWindowState", QGuiSetWindowStateReq,
    QGuiSetWindowStateRes, "{6382D6B7-1D4C-4603-ADEE-F62EDAA7EA82}")
Q_IO_COMMAND(QGuiGetWindowState, IfGuiGetWindowState, "GuiGetWindowState", QGuiGetWindowStateReq,
    QGuiGetWindowStateRes, "{2D34C171-BDB9-4424-B0B0-72433C593C3E}")
Q_IO_COMMAND(QGuiResizeWindow, IfGuiResizeWindow, "GuiResizeWindow", QGuiResizeWindowReq,
    QGuiResizeWindowRes, "{698BF242-361F-4E43-A3F5-ED08D7C94427}")
Q_IO_COMMAND(QGuiActivateWindow, IfGuiActivateWindow, "GuiActivateWindow", QGuiActivateWindowReq,
    QGuiActivateWindowRes, "{92BFC4C7-44AE-409C-AC05-3E655474A41A}")
Q_IO_COMMAND(QGuiSetAutoShowPanels, IfGuiSetAutoShowPanels, "GuiSetAutoShowPanels",
    QGuiSetAutoShowPanelsReq, QGuiSetAutoShowPanelsRes, "{1C2FFF98-D258-4B04-949A-23F8957C4198}")
Q_IO_COMMAND(QGuiArchiveSeek, IfGuiArchiveSeek, "GuiArchiveSeek", QGuiArchiveSeekReq,
    QGuiArchiveSeekRes, "{AFE214B2-4671-4D22-BAA6-1438C62CEB6A}")
Q_IO_COMMAND(QGuiArchiveSeekDate, IfGuiArchiveSeekDate, "GuiArchiveSeekDate",
    QGuiArchiveSeekDateReq, QGuiArchiveSeekDateRes, "{4B4E0614-1057-4748-8BC7-A911C23090EB}")
Q_IO_COMMAND(QGuiArchivePlay, IfGuiArchivePlay, "GuiArchivePlay", QGuiArchivePlayReq,
    QGuiArchivePlayRes, "{CC5E5D24-B056-4CDC-8188-4930FF45899E}")
Q_IO_COMMAND(QGuiArchiveStop, IfGuiArchiveStop, "GuiArchiveStop", QGuiArchiveStopReq,
    QGuiArchiveStopRes, "{BB092000-BFCA-479E-A764-29D356D3B257}")
Q_IO_MESSAGE(QGuiLayoutListChangedMsg, IfGuiLayoutListChangedMsg, "GuiLayoutListChangedMsg",
    QGuiLayoutListChanged, "{3A9ACB89-5026-496B-B766-C815247EE2AA}")

// Registers the 17 types in table order, from GuiGetLayoutList to
// GuiLayoutListChangedMsg; a type whose id or name is registered already
// stays as it was. Called only by the test tool (Brantry) at start, as the
// 15th of its groups.
void registerGuiMessages(IfIoManager *registry);
