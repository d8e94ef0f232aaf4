/*
 * Pairs each plain struct with a Q_IO_RECORD line that names its fields for the binary and XML
 * encodings. The order in that line is the order in the body, and XML with swapped fields is
 * refused, so moving a field changes the format for both sides. Commands in guimessages.h combine
 * a request and a response record, while the notification has a single data record. A struct
 * without fields uses Q_IO_EMPTY_RECORD and takes no bytes.
 */
#pragma once

// Records of the remote GUI control group "gui_messages": layouts, tabs,
// window state and size, automatic panels and archive players of a remote
// client program, whose top-level windows ("monitors") and archive players
// are addressed by number. Plain values without locks. A new record has
// numbers 0, flags false and texts and lists empty, except the panels
// request, whose enable starts true.

#include "framework/iorecord.h"

// The short form returned by GuiGetLayoutList; GuiSetLayoutListEx sends the longer QGuiLayout
// instead.
struct QGuiLayoutItem
{
    QString id;
    QString name;
};
Q_IO_RECORD(QGuiLayoutItem, "gui_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

struct QGuiLayout
{
    QString id;
    QString name;
    // Signed, and negative values are carried. XML text that is not a number reads as 0 without
    // failing the read.
    qint32 time = 0;
    QString parentGroup;
    // Written as a count followed by the strings in list order; an empty string keeps its place as
    // an entry of length 0.
    QStringList views;
};
Q_IO_RECORD(QGuiLayout, "gui_messages", Q_IO_FIELD(id), Q_IO_FIELD(name), Q_IO_FIELD(time),
    Q_IO_FIELD(parentGroup), Q_IO_FIELD(views))

struct QGuiGetLayoutListReq
{
    QString groupId;
};
Q_IO_RECORD(QGuiGetLayoutListReq, "gui_messages", Q_IO_FIELD(groupId))
struct QGuiGetLayoutListRes
{
    QList<QGuiLayoutItem> layouts;
};
Q_IO_RECORD(QGuiGetLayoutListRes, "gui_messages", Q_IO_FIELD(layouts))

struct QGuiSetLayoutListExReq
{
    // With no layouts the body is still a 4-byte zero count, or an empty layouts element in XML;
    // leaving that element out makes the read fail.
    QList<QGuiLayout> layouts;
};
Q_IO_RECORD(QGuiSetLayoutListExReq, "gui_messages", Q_IO_FIELD(layouts))
struct QGuiSetLayoutListExRes
{
};
Q_IO_EMPTY_RECORD(QGuiSetLayoutListExRes, "gui_messages")

struct QGuiSetLayoutReq
{
    QString layoutId;
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiSetLayoutReq, "gui_messages", Q_IO_FIELD(layoutId), Q_IO_FIELD(monitor))
// The response of GuiSetLayout and GuiSetLayoutByName.
struct QGuiSetLayoutRes
{
};
// Being shared, this record gives the answer to GuiSetLayoutByName the root element
// GuiSetLayoutRes, not one named after the command.
Q_IO_EMPTY_RECORD(QGuiSetLayoutRes, "gui_messages")

struct QGuiSetLayoutByNameReq
{
    QString layoutName;
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiSetLayoutByNameReq, "gui_messages", Q_IO_FIELD(layoutName), Q_IO_FIELD(monitor))

struct QGuiGetTabListReq
{
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiGetTabListReq, "gui_messages", Q_IO_FIELD(monitor))
struct QGuiGetTabListRes
{
    QStringList tabs;
};
Q_IO_RECORD(QGuiGetTabListRes, "gui_messages", Q_IO_FIELD(tabs))

struct QGuiSetCurrentTabReq
{
    qint32 monitor = 0;
    qint32 tabNumber = 0;
};
Q_IO_RECORD(QGuiSetCurrentTabReq, "gui_messages", Q_IO_FIELD(monitor), Q_IO_FIELD(tabNumber))
struct QGuiSetCurrentTabRes
{
};
Q_IO_EMPTY_RECORD(QGuiSetCurrentTabRes, "gui_messages")

struct QGuiGetCurrentTabReq
{
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiGetCurrentTabReq, "gui_messages", Q_IO_FIELD(monitor))
struct QGuiGetCurrentTabRes
{
    qint32 tabNumber = 0;
};
Q_IO_RECORD(QGuiGetCurrentTabRes, "gui_messages", Q_IO_FIELD(tabNumber))

struct QGuiSetWindowStateReq
{
    qint32 monitor = 0;
    // Three independent flags of one byte each, so the request takes 4 + 3 = 7 bytes. The record
    // itself does not stop several from being true at once.
    bool minimized = false;
    bool maximized = false;
    bool fullScreen = false;
};
Q_IO_RECORD(QGuiSetWindowStateReq, "gui_messages", Q_IO_FIELD(monitor), Q_IO_FIELD(minimized),
    Q_IO_FIELD(maximized), Q_IO_FIELD(fullScreen))
struct QGuiSetWindowStateRes
{
};
Q_IO_EMPTY_RECORD(QGuiSetWindowStateRes, "gui_messages")

struct QGuiGetWindowStateReq
{
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiGetWindowStateReq, "gui_messages", Q_IO_FIELD(monitor))
struct QGuiGetWindowStateRes
{
    // The same three flags in the same order as in the set request, but without the monitor: the
    // answer does not repeat which window it describes.
    bool minimized = false;
    bool maximized = false;
    bool fullScreen = false;
};
Q_IO_RECORD(QGuiGetWindowStateRes, "gui_messages", Q_IO_FIELD(minimized), Q_IO_FIELD(maximized),
    Q_IO_FIELD(fullScreen))

struct QGuiResizeWindowReq
{
    qint32 monitor = 0;
    qint32 width = 0;
    qint32 height = 0;
};
Q_IO_RECORD(
    QGuiResizeWindowReq, "gui_messages", Q_IO_FIELD(monitor), Q_IO_FIELD(width), Q_IO_FIELD(height))
struct QGuiResizeWindowRes
{
};
Q_IO_EMPTY_RECORD(QGuiResizeWindowRes, "gui_messages")

struct QGuiActivateWindowReq
{
    qint32 monitor = 0;
};
Q_IO_RECORD(QGuiActivateWindowReq, "gui_messages", Q_IO_FIELD(monitor))
struct QGuiActivateWindowRes
{
};
Q_IO_EMPTY_RECORD(QGuiActivateWindowRes, "gui_messages")

struct QGuiSetAutoShowPanelsReq
{
    qint32 monitor = 0;
    // A new request therefore encodes as 00000000 01. In XML the words True, TRUE and 1 are read
    // as false without an error, so a sender has to write the lower-case true.
    bool enable = true;
};
Q_IO_RECORD(QGuiSetAutoShowPanelsReq, "gui_messages", Q_IO_FIELD(monitor), Q_IO_FIELD(enable))
struct QGuiSetAutoShowPanelsRes
{
};
Q_IO_EMPTY_RECORD(QGuiSetAutoShowPanelsRes, "gui_messages")

struct QGuiArchiveSeekReq
{
    qint32 archivePlayer = 0;
    // 64 bits wide, unlike the 32-bit time of QGuiLayout. It follows the player number without
    // padding, which makes the body 12 bytes.
    qint64 time = 0;
};
Q_IO_RECORD(QGuiArchiveSeekReq, "gui_messages", Q_IO_FIELD(archivePlayer), Q_IO_FIELD(time))
struct QGuiArchiveSeekRes
{
};
Q_IO_EMPTY_RECORD(QGuiArchiveSeekRes, "gui_messages")

// The seek target as six calendar fields, without milliseconds or zone.
struct QGuiArchiveSeekDateReq
{
    qint32 archivePlayer = 0;
    // The fields are carried as plain numbers and not checked here. A new record has month 0 and
    // day 0, which is no calendar date, so a caller has to fill them.
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 min = 0;
    qint32 sec = 0;
};
Q_IO_RECORD(QGuiArchiveSeekDateReq, "gui_messages", Q_IO_FIELD(archivePlayer), Q_IO_FIELD(year),
    Q_IO_FIELD(month), Q_IO_FIELD(day), Q_IO_FIELD(hour), Q_IO_FIELD(min), Q_IO_FIELD(sec))
struct QGuiArchiveSeekDateRes
{
};
Q_IO_EMPTY_RECORD(QGuiArchiveSeekDateRes, "gui_messages")

struct QGuiArchivePlayReq
{
    qint32 archivePlayer = 0;
    // Two separate flags, both false in a new request; the record does not exclude both being
    // true.
    bool speedX2 = false;
    bool speedMax = false;
};
Q_IO_RECORD(QGuiArchivePlayReq, "gui_messages", Q_IO_FIELD(archivePlayer), Q_IO_FIELD(speedX2),
    Q_IO_FIELD(speedMax))
struct QGuiArchivePlayRes
{
};
Q_IO_EMPTY_RECORD(QGuiArchivePlayRes, "gui_messages")

struct QGuiArchiveStopReq
{
    qint32 archivePlayer = 0;
};
Q_IO_RECORD(QGuiArchiveStopReq, "gui_messages", Q_IO_FIELD(archivePlayer))
struct QGuiArchiveStopRes
{
};
Q_IO_EMPTY_RECORD(QGuiArchiveStopRes, "gui_messages")

struct QGuiLayoutListChanged
{
};
// The notification carries nothing about what changed; the layouts themselves come from
// GuiGetLayoutList.
Q_IO_EMPTY_RECORD(QGuiLayoutListChanged, "gui_messages")
