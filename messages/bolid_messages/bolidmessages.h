#pragma once

// The command types of the alarm-panel group, in registration order; the
// group has no notification. The records are those of bolidrecords.h. The
// server's alarm-panel object "object.network.bolid" executes them.

#include "framework/iotype.h"
#include "messages/bolid_messages/bolidrecords.h"

Q_IO_COMMAND(QBolidGetConfiguration, IfBolidGetConfiguration, "BolidGetConfiguration",
    QBolidGetConfigurationRequest, QBolidGetConfigurationResponse,
    "{0B94A9F4-C51C-4AD8-8C14-C50F9FD35DF8}")
Q_IO_COMMAND(QBolidSetConfiguration, IfBolidSetConfiguration, "BolidSetConfiguration",
    QBolidSetConfigurationRequest, QBolidSetConfigurationResponse,
    "{8C7DEA12-1EFC-4595-A7D3-8447EB4EAC20}")
Q_IO_COMMAND(QBolidGetMessagesList, IfBolidGetMessagesList, "BolidGetMessagesList",
    QBolidGetMessagesListRequest, QBolidGetMessagesListResponse,
    "{181102E3-2FEE-4C49-AD7A-2CFCDFD7A57D}")
Q_IO_COMMAND(QBolidGetActionItem, IfBolidGetActionItem, "BolidGetActionItem",
    QBolidGetActionItemRequest, QBolidGetActionItemResponse,
    "{9311D562-10D3-47F3-9304-A79B1AD20097}")
Q_IO_COMMAND(QBolidSetActionItem, IfBolidSetActionItem, "BolidSetActionItem",
    QBolidSetActionItemRequest, QBolidSetActionItemResponse,
    "{523C97D2-EF6C-4FD5-ADED-FFB7DC9E0501}")
Q_IO_COMMAND(QBolidSetSchedulerEvent, IfBolidSetSchedulerEvent, "BolidSetSchedulerEvent",
    QBolidSetSchedulerEventReq, QBolidSetSchedulerEventRes,
    "{C40F58AD-E47D-458A-9DC3-CD955EACCD30}")
Q_IO_COMMAND(QBolidGetSchedulerEvent, IfBolidGetSchedulerEvent, "BolidGetSchedulerEvent",
    QBolidGetSchedulerEventReq, QBolidGetSchedulerEventRes,
    "{DE8E7C3F-C78D-4A8C-8E44-A2167B64D7AF}")

// Registers the seven types in the order above; a type whose id or name is
// already registered keeps its first registration. Called by TolmarcConfig
// from the alarm-panel client plug-in's initialisation and by Tolmarc when its
// alarm-panel core plug-in initialises. Brantry does not carry this group.
void registerBolidMessages(IfIoManager *registry);
