#pragma once

// The recorder list group "dvr_manager_messages": eleven commands that read
// and edit the server's recorder records and the tree of groups, and two
// notifications that announce changes. The server's recorder store serves
// them on "object.dvrs" of the owner "tolmarc" and publishes the
// notifications there.

#include "framework/iotype.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"

// Announces that the list or the tree changed; subscribers read both again.
Q_IO_MESSAGE(QDvrListChanged, IfDvrListChanged, "DvrListChanged", QDvrListChangedData,
    "{01BAE369-4A70-4A95-97CE-4037084CA722}")
// Announces that the record of one recorder changed.
Q_IO_MESSAGE(QDvrChanged, IfDvrChanged, "DvrChanged", QDvrChangedData,
    "{78C71B4C-749F-4B60-A7C2-2E2BF72EA102}")
Q_IO_COMMAND(QDvrAddGroup, IfDvrAddGroup, "DvrAddGroup", QDvrAddGroupReq, QDvrAddGroupRes,
    "{97152425-29A2-4CD6-A0E1-3FD6D727C3AD}")
Q_IO_COMMAND(QDvrDelGroup, IfDvrDelGroup, "DvrDelGroup", QDvrDelGroupReq, QDvrDelGroupRes,
    "{37096E56-138F-446A-A19E-917101A93316}")
Q_IO_COMMAND(QDvrSetGroupName, IfDvrSetGroupName, "DvrSetGroupName", QDvrSetGroupNameReq,
    QDvrSetGroupNameRes, "{B8FC20DD-4984-4413-9678-5C6EB432450A}")
Q_IO_COMMAND(
    QDvrAdd, IfDvrAdd, "DvrAdd", QDvrAddReq, QDvrAddRes, "{FB0D6949-6062-4F58-A3EF-D1F65D786E4A}")
Q_IO_COMMAND(
    QDvrDel, IfDvrDel, "DvrDel", QDvrDelReq, QDvrDelRes, "{4E613D53-139A-4150-9BBB-FDE04BDEEEDC}")
Q_IO_COMMAND(
    QDvrSet, IfDvrSet, "DvrSet", QDvrSetReq, QDvrSetRes, "{F8313A1F-BA29-48A9-B83E-8FE8D4610596}")
Q_IO_COMMAND(QDvrMove, IfDvrMove, "DvrMove", QDvrMoveReq, QDvrMoveRes,
    "{CD540D86-7B4D-4E6E-959A-F4F5239928B3}")
Q_IO_COMMAND(QDvrGetTree, IfDvrGetTree, "DvrGetTree", QDvrGetTreeReq, QDvrGetTreeRes,
    "{40FE0F98-1A9F-483B-8EA1-6F1180F13B2B}")
Q_IO_COMMAND(QDvrGetList, IfDvrGetList, "DvrGetList", QDvrGetListReq, QDvrGetListRes,
    "{BD1563F6-65C5-4D7F-8214-2CEE2CC1882A}")
Q_IO_COMMAND(
    QDvrGet, IfDvrGet, "DvrGet", QDvrGetReq, QDvrGetRes, "{7545CECA-585D-4BA1-B37C-A81E222A2FC1}")
Q_IO_COMMAND(QDvrConfirmAlarm, IfDvrConfirmAlarm, "DvrConfirmAlarm", QDvrConfirmAlarmReq,
    QDvrConfirmAlarmRes, "{E02C8C86-A0C1-4A2D-9116-692CABA90FC1}")

// Registers the thirteen types with the registry in table order, from
// DvrListChanged to DvrConfirmAlarm. Called by all three programs: the console
// (TolmarcConfig) when its recorder list plug-in initialises, the server
// (Tolmarc) when its recorder manager initialises, together with the recorder
// reporting group, and the test tool (Brantry) at start with its other
// groups. A type whose id or name is registered already is skipped.
void registerDvrManagerMessages(IfIoManager *manager);
