// The directory's account lists: the Windows list format, getent's format,
// a real getent run, and the two answers with their cache over a stand-in
// program written by the test.

#include "server/accounts/domainaccounts.h"
#include "server/accounts/wmicreader.h"

#include "core/corelog.h"
#include "messages/user_messages/usermessages.h"

#include "tests/support/logcapture.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using tolmarc::test::waitFor;

namespace {

// Joins the fields with '|' so that a whole record compares as one string and a mismatch shows
// every field.
QString text(const QWmicGroup &g)
{
    return QStringList {g.name, g.domain, g.sid, g.description, g.localAccount, g.status}.join('|');
}
QString text(const QWmicUser &u)
{
    return QStringList {
        u.name, u.domain, u.sid, u.fullName, u.description, u.localAccount, u.status}
        .join('|');
}
template <class T> QStringList texts(const QList<T> &records)
{
    QStringList result;
    for (const T &record : records)
        result << text(record);
    return result;
}

// As the tool writes through a pipe: lines end in "\r\r\n", and an empty
// line stands between two records.
QString wmicOutput(const QList<QStringList> &records)
{
    // The leading blank lines form an empty part that the parser skips. After a record come three
    // line ends: the first two are the separator, the third starts the next part as a lone "\r"
    // line that matches no key. After the last record it forms a part without values, which the
    // filter drops.
    QString output = "\r\r\n\r\r\n";
    for (const QStringList &lines : records)
        output += lines.join("\r\r\n") + "\r\r\n\r\r\n\r\r\n";
    return output;
}

// Two of the six groups pass: the complete one and the one with an empty name, since a name is not
// required. The others fail for LocalAccount=TRUE, a degraded status, a LocalAccount key that
// isn't recognised, and a missing status. "Description=a=b" shows that a value runs on after its
// first '='.
TEST(WmicFormat, OnlyRecordsNotLocalAndOkAreKeptWithTrimmedValues)
{
    const QString groups = wmicOutput({
        {"Caption=CORP\\Domain Admins", "Description=  Designated administrators  ", "Domain=CORP",
            "InstallDate=", "LocalAccount=FALSE", "Name=Domain Admins", "SID=S-1-5-21-7-512",
            "SIDType=2", "Status=OK"},
        {"Description=local", "Domain=HOST", "LocalAccount=TRUE", "Name=Users", "SID=S-1-5-32-545",
            "Status=OK"},
        {"Description=degraded", "Domain=CORP", "LocalAccount=FALSE", "Name=Old", "SID=S-1",
            "Status=Degraded"},
        // A key in another letter case is not recognised: no LocalAccount.
        {"Description=lower case", "Domain=CORP", "localaccount=FALSE", "Name=Lower", "SID=S-2",
            "Status=OK"},
        {"Description=a=b", "Domain=CORP", "LocalAccount=FALSE", "Name=", "SID=S-3", "Status=OK",
            "Unknown=ignored"},
        {"Description=no status", "Domain=CORP", "LocalAccount=FALSE", "Name=NoStatus"},
    });
    EXPECT_EQ(texts(qWmicParseGroups(groups)),
        (QStringList {"Domain Admins|CORP|S-1-5-21-7-512|Designated administrators|FALSE|OK",
            "|CORP|S-3|a=b|FALSE|OK"}));

    // "LocalAccount=FALSE " with its trailing space still passes, because values are trimmed
    // before they are compared.
    const QString users = wmicOutput({
        {"AccountType=512", "Description=Accounting", "Disabled=TRUE", "Domain=CORP",
            "FullName= John Smith ", "LocalAccount=FALSE ", "Lockout=FALSE", "Name=jsmith",
            "PasswordExpires=TRUE", "SID=S-1-5-21-7-1104", "SIDType=1", "Status=OK"},
        {"Domain=HOST", "FullName=Admin", "LocalAccount=TRUE", "Name=Administrator", "SID=S-500",
            "Status=OK"},
        {"Domain=CORP", "FullName=Gone", "LocalAccount=FALSE", "Name=gone", "SID=S-9",
            "Status=Error"},
    });
    EXPECT_EQ(texts(qWmicParseUsers(users)),
        (QStringList {"jsmith|CORP|S-1-5-21-7-1104|John Smith|Accounting|FALSE|OK"}));
    EXPECT_TRUE(qWmicParseUsers(QString()).isEmpty());
}

// root is dropped because it is in the local set, "broken line" because it has fewer than five
// fields, and the last line because its name is empty. Both spellings of a qualified name, with
// '@' and with a backslash, are split, and svc without either keeps an empty domain.
TEST(GetentFormat, AccountsOutsideTheLocalDatabaseWithTheirDomainAndId)
{
    const QString passwd
        = "root:x:0:0:root:/root:/bin/bash\n"
          "jsmith@corp.example:*:150001:150000:John Smith,Room 4,,:/home/j:/bin/sh\n"
          "CORP\\adoe:*:150002:150000:Anna Doe:/home/adoe:/bin/bash\n"
          "svc:*:150003:150000::/:/usr/sbin/nologin\n"
          "broken line\n"
          ":x:1:1::/:/bin/sh\n";
    const QSet<QString> local = qAccountNamesFromGetent("root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(local, QSet<QString> {"root"});
    EXPECT_EQ(texts(qAccountUsersFromGetent(passwd, local)),
        (QStringList {"jsmith|corp.example|S-1-22-1-150001|John Smith|Room 4|FALSE|OK",
            "adoe|CORP|S-1-22-1-150002|Anna Doe||FALSE|OK", "svc||S-1-22-1-150003|||FALSE|OK"}));
    // With the directory's realm every account is of that domain.
    EXPECT_EQ(texts(qAccountUsersFromGetent(passwd, local, "TOLMARC.TEST")).first(),
        "jsmith|TOLMARC.TEST|S-1-22-1-150001|John Smith|Room 4|FALSE|OK");

    // Three fields are enough for a group, and its members are not read. The given realm replaces
    // corp.example as well as CORP, and the description stays empty because the format has none.
    const QString group = "root:x:0:\n"
                          "domain users@corp.example:*:150000:jsmith,adoe\n"
                          "CORP\\admins:*:150010:\n";
    EXPECT_EQ(texts(qAccountGroupsFromGetent(group, local, "TOLMARC.TEST")),
        (QStringList {"domain users|TOLMARC.TEST|S-1-22-2-150000||FALSE|OK",
            "admins|TOLMARC.TEST|S-1-22-2-150010||FALSE|OK"}));
}

// Runs with the reader's defaults, so it depends on the machine: both databases must list root
// first. Without a directory the record lists are simply empty and the loops check nothing.
TEST(AccountDatabase, ARealGetentRunListsNoLocalAccount)
{
    QWmicReader reader;
    reader.readUsers();
    EXPECT_EQ(reader.error(), QString());
    EXPECT_TRUE(reader.output().startsWith("root:x:0:0:")) << qPrintable(reader.output());
    for (const QWmicUser &user : reader.users())
        EXPECT_NE(user.name, "root");
    reader.readGroups();
    EXPECT_EQ(reader.error(), QString());
    EXPECT_TRUE(reader.output().startsWith("root:x:0:")) << qPrintable(reader.output());
    for (const QWmicGroup &group : reader.groups())
        EXPECT_NE(group.name, "root");
}

// A stand-in for getent: records its arguments, answers "-s files ..." with
// the local entries and the rest with the entries, the error text and the
// exit code the test left in its folder.
struct DomainAccounts : ::testing::Test
{
    // The program changes into the test's folder first, so its relative file names work whatever
    // folder it is started from. It reads its answers and exit codes from files at each run, which
    // lets answer() change them between requests without rewriting the program.
    DomainAccounts()
    {
        write("program",
            "#!/bin/sh\n"
            "cd '"
                + dir.path()
                + "'\n"
                  "echo \"$*\" >> runs\n"
                  "if [ \"$1\" = -s ]; then cat local; exit $(cat localcode); fi\n"
                  "cat entries; cat error >&2; exit $(cat code)\n");
        // With exec the sleep takes the place of the shell, so killing the process ends the sleep
        // itself and leaves no child behind holding the pipes.
        write("hang", "#!/bin/sh\nexec sleep 60\n");
        // A script needs the read permission too, as its interpreter opens the file.
        for (const char *name : {"program", "hang"})
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::ExeOwner);
        answer("", "root:x:0:0:root:/root:/bin/bash\n", 0);
        log.setFilter(&capture);
    }
    // The capture is declared after the log and so destroyed before it; the log must not keep a
    // pointer to it until then.
    ~DomainAccounts() override { log.setFilter(nullptr); }

    void write(const QString &name, const QString &content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.toUtf8());
    }
    // Sets what the next runs return. The local file holds a passwd and a group line because the
    // program prints the same file for either database; only the name before the first colon is
    // taken from it. A localCode other than 0 fails just the second run of a read.
    void answer(const QString &error, const QString &entries, int code, int localCode = 0)
    {
        write("localcode", QString::number(localCode));
        write("entries", entries);
        write("local", "root:x:0:0:root:/root:/bin/bash\nroot:x:0:\n");
        write("error", error);
        write("code", QString::number(code));
    }
    // One line per start of the program, holding its arguments; no file yet means it hasn't run. A
    // read that gets past its first run adds two lines.
    QStringList runs()
    {
        QFile file(dir.filePath("runs"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The answer is written on the worker thread, so the response is looked at only after the
    // command has finished. EXPECT is used because ASSERT needs a function that returns void.
    QIfHolder<QUserGetDomainUserList> users(QDomainAccounts &accounts, bool reload)
    {
        QIfHolder<QUserGetDomainUserList> command(new QUserGetDomainUserList);
        command->requestRecord().forceReload = reload;
        accounts.onGetUserList(0, command.get());
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 30000));
        return command;
    }
    static QStringList logins(QUserGetDomainUserList *command)
    {
        QStringList result;
        for (const QDomainUserInfo &user : command->responseRecord().userList)
            result << user.login + "@" + user.domain + " " + user.sid + " " + user.fullName;
        return result;
    }

    // The order matters: the log is built with the path of logDir, so that folder has to be
    // declared before it.
    QTemporaryDir dir;
    QTemporaryDir logDir;
    QCoreLog log {false, logDir.path()};
    QTestLogCapture capture;
};

// Counts program runs to tell a read from a cached answer. Each read here takes two runs, so the
// count goes 2, 4, 4, 6, 6, 8, and the group read then adds two more.
TEST_F(DomainAccounts, AnswersFromTheCacheUntilAReloadIsAskedForOrAReadFailed)
{
    QDomainAccounts accounts(&log, std::make_unique<QWmicReader>(dir.filePath("program")));
    // A failed read is not kept: the next request reads again.
    answer("no directory\n", "", 2);
    auto failed = users(accounts, false);
    EXPECT_EQ(failed->status(), 1);
    EXPECT_EQ(failed->responseRecord().resultMessage, "no directory");
    // The exit code 2 doesn't stop the read: the local names are still asked for, hence the second
    // run.
    EXPECT_EQ(runs(), (QStringList {"passwd", "-s files passwd"}));

    // Only local accounts: an empty list, kept like any other.
    answer("", "root:x:0:0:root:/root:/bin/bash\n", 0);
    auto first = users(accounts, false);
    EXPECT_TRUE(logins(first.get()).isEmpty());
    // The failed read wasn't cached, so this request read again without asking for a reload: 2 + 2
    // runs.
    EXPECT_EQ(runs().size(), 4);
    EXPECT_TRUE(logins(users(accounts, false).get()).isEmpty());
    EXPECT_EQ(runs().size(), 4);

    answer(
        "", "root:x:0:0:root:/root:/bin/bash\njsmith@corp:*:1001:1001:John Smith:/h:/bin/sh\n", 0);
    auto second = users(accounts, true);
    EXPECT_EQ(logins(second.get()), (QStringList {"jsmith@corp S-1-22-1-1001 John Smith"}));
    EXPECT_EQ(second->responseRecord().resultMessage, QString());
    EXPECT_EQ(runs().size(), 6);

    // The program's answer changes here, but without a reload the request below still gets jsmith
    // from the cache.
    answer("", "adoe@corp:*:1002:1001:Anna Doe:/h:/bin/sh\n", 0);
    EXPECT_EQ(logins(users(accounts, false).get()),
        (QStringList {"jsmith@corp S-1-22-1-1001 John Smith"}));
    EXPECT_EQ(runs().size(), 6); // from the cache
    EXPECT_EQ(
        logins(users(accounts, true).get()), (QStringList {"adoe@corp S-1-22-1-1002 Anna Doe"}));
    EXPECT_EQ(runs().size(), 8);

    // The group list has a cache of its own.
    answer("", "staff@corp:*:1001:jsmith\n", 0);
    QIfHolder<QUserGetDomainGroupList> groups(new QUserGetDomainGroupList);
    accounts.onGetGroupList(0, groups.get());
    ASSERT_TRUE(waitFor([&] { return groups->isFinished(); }, 30000));
    EXPECT_EQ(groups->status(), 1);
    ASSERT_EQ(groups->responseRecord().groupList.size(), 1);
    const QDomainGroupInfo &staff = groups->responseRecord().groupList.first();
    EXPECT_EQ(QStringList({staff.name, staff.domain, staff.sid, staff.description, staff.auxData}),
        (QStringList {"staff", "corp", "S-1-22-2-1001", "", ""}));
    // The first eight runs belong to the user list. The group request starts its own two although
    // valid users are cached.
    EXPECT_EQ(runs().mid(8), (QStringList {"group", "-s files group"}));
}

// Covers the ways a read can fail. The command has the status 1 in each, and the result message
// and the log carry the reason. A failure of the first run's exit code alone keeps the entries;
// the other failures leave the list empty.
TEST_F(DomainAccounts, AFailedReadSucceedsWithTheErrorAsResultMessageAndLogsIt)
{
    struct Case
    {
        // The expected resultMessage is only the beginning of the real one, and error is what the
        // program writes to its error channel.
        const char *what;
        QString program;
        int timeoutMs;
        QString error;
        int code;
        int localCode;
        QString resultMessage;
        QStringList logins;
    };
    const QString stub = dir.filePath("program");
    const QString entries = "jsmith@corp:*:1001:1001:John Smith:/h:/bin/sh\n";
    // In the third case the first run succeeds and the second ends with code 4, so the message
    // comes from the second run and no logins are returned. The hanging program sleeps for a
    // minute against a limit of 300 ms, so the time limit ends it.
    const Case cases[] = {
        {"a non-zero exit still reads the output", stub, 10000, "enumeration failed\n", 2, 0,
            "enumeration failed", {"jsmith@corp S-1-22-1-1001 John Smith"}},
        {"a non-zero exit without an error text", stub, 10000, "", 3, 0,
            stub + " ended with the exit code 3", {"jsmith@corp S-1-22-1-1001 John Smith"}},
        // Without the local names no account can pass for the directory's.
        {"the local names cannot be read", stub, 10000, "", 0, 4,
            stub + " ended with the exit code 4", {}},
        {"a missing program", dir.filePath("missing"), 10000, "", 0, 0,
            dir.filePath("missing") + " cannot be started: ", {}},
        {"a program that does not finish", dir.filePath("hang"), 300, "", 0, 0,
            "Command timed out !", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.error, entries, c.code, c.localCode);
        // Cleared for each case, so that the entries checked by index below are this case's own.
        capture.clear();
        // A new object per case starts with an empty cache, so the request has to read.
        QDomainAccounts accounts(&log, std::make_unique<QWmicReader>(c.program, c.timeoutMs));
        auto command = users(accounts, false);
        EXPECT_EQ(command->status(), 1);
        // The reason a program cannot start is the system's text after the prefix.
        EXPECT_TRUE(command->responseRecord().resultMessage.startsWith(c.resultMessage))
            << qPrintable(command->responseRecord().resultMessage);
        EXPECT_EQ(logins(command.get()), c.logins);
        const QStringList logged = capture.entries();
        // The raw output is logged after these two and differs from case to case, so only a
        // minimum is asked for.
        ASSERT_GE(logged.size(), 2);
        EXPECT_EQ(logged.at(0), "ActiveDirectory: Can't read ActiveDirectory user list");
        EXPECT_EQ(logged.at(1), command->responseRecord().resultMessage);
    }
}

} // namespace
