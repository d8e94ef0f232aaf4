#pragma once

// What the mail plug-in ("SmtpClient") offers the rest of the server: a mail
// for its queue. Answered by the plug-in's queryInterface; owned by the
// plug-in manager, not counted.
//
// Thread: any.

#include "core/ifunknown.h"

struct QSmtpMailInfo;

struct IfSmtpClient : IfUnknownInterface
{
    Q_IF_ID("{0156AEBF-2E16-4EBF-8002-42B659D7D8CE}")

    /** Slot 1: queues a copy of the mail; false when it is refused (no
        sender or recipient address, or an address that is not valid). */
    virtual bool addMail(const QSmtpMailInfo &mail) = 0;
};
