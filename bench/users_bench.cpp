// The user manager's two tables: 50,000 users and 2,000 groups from a
// "UserGetUserList " and a "UserGetGroupList" response filled into the view
// and then filtered by a two-letter prefix, against a bare QTableWidget filled
// with the same items (texts, icons, user roles, alignment) and hidden by the
// same prefix test, its columns resized once. Printed: time per item of each
// and the speed ratio (bare / view, aim >= 0.7).

#include "client/plugins/users/usermanagerview.h"
#include "client/shell/iconmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/iomanager.h"
#include "framework/cmd.h"
#include "messages/user_messages/usermessages.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
// With 50,000 users dealt out over 2,000 groups, each group gets 25 of them.
constexpr int kUsers = 50000;
constexpr int kGroups = 2000;
// Both sides run this often and the fastest run of each counts, which keeps a single disturbed run
// out of the ratio.
constexpr int kRepeats = 3;
const QString kPrefix = QStringLiteral("ab");

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The number makes every name unique. name(26) is "ab26": 26 % 26 gives 'a' and 26 / 26 gives 'b'.
// The next one with that prefix is name(702).
QString name(int n)
{
    // Two letters out of 26 x 26, then the number: about 1 in 676 matches.
    return QString(QChar('a' + n % 26)) + QChar('a' + (n / 26) % 26) + QString::number(n);
}

// Case-sensitive, on either text. The descriptions made here start with "Group" or "User", so it
// is the name that decides, but a row whose name fails still pays for the second comparison.
bool passes(const QString &first, const QString &description)
{
    return first.startsWith(kPrefix) || description.startsWith(kPrefix);
}

// Every row must have as many cells as the table has columns: the last column is read back for the
// prefix test, and an item missing there would be a null pointer.
void bareFill(QTableWidget &table, const QList<QStringList> &rows, const QIcon &icon)
{
    table.clearContents();
    table.setRowCount(0);
    // Sorting stays off while filling. With it on, setItem() may move the row at once, and the
    // next cells for index r would land in another row.
    table.setSortingEnabled(false);
    table.setUpdatesEnabled(false);
    table.setRowCount(rows.size());
    const int last = table.columnCount() - 1;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &cells = rows.at(r);
        // The table takes ownership of the items, so the next fill or the table's destructor
        // deletes them.
        table.setItem(r, 0, new QTableWidgetItem(icon, cells.at(0)));
        for (int c = 1; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            item->setData(Qt::UserRole, r);
            // The middle columns are centred; the first and the description column keep the
            // default alignment.
            if (c < last)
                item->setTextAlignment(Qt::AlignCenter);
            table.setItem(r, c, item);
        }
    }
    table.setUpdatesEnabled(true);
    // Switching sorting on sorts the rows at once. The prefix test below therefore reads the texts
    // back from the table, as row r need not be rows.at(r) any more.
    table.setSortingEnabled(true);
    for (int r = 0; r < table.rowCount(); ++r)
        table.setRowHidden(r, !passes(table.item(r, 0)->text(), table.item(r, last)->text()));
    // The last column is left out because the caller lets it stretch over the remaining width.
    for (int c = 0; c < last; ++c)
        table.resizeColumnToContents(c);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tolmarc::test::KivFixture fixture;
    registerUserMessages(fixture.app().ioManager());

    QIfHolder<QUserGetGroupList> groupList
        = qIoCreate<QUserGetGroupList>(fixture.app().ioManager());
    QIfHolder<QUserGetUserList> userList = qIoCreate<QUserGetUserList>(fixture.app().ioManager());
    // References into the response records: filling these lists fills the responses, and the two
    // holders must outlive their use.
    QList<QUserGroupListItem> &groups = groupList->responseRecord().groups;
    QList<QUserListItem> &users = userList->responseRecord().users;
    for (int i = 0; i < kGroups; ++i) {
        QUserGroupListItem g;
        g.id = i + 1;
        g.name = name(i);
        g.description = QStringLiteral("Group %1").arg(i);
        groups.append(g);
    }
    for (int i = 0; i < kUsers; ++i) {
        QUserListItem u;
        // 7 shares no factor with 676, so the logins still run through all the letter pairs
        // evenly. The first match is i = 390 ("ab2730"), then every 676th, 74 in all.
        u.login = name(i * 7);
        u.description = QStringLiteral("User %1 of the site").arg(i);
        u.authType = i % 3;
        // Group ids run from 1 to kGroups in list order, which is what lets the bare rows look a
        // group up by groupId - 1.
        u.groupId = i % kGroups + 1;
        users.append(u);
    }
    // The cell texts are put together before any timing, so the bare side is charged for table
    // work alone.
    QList<QStringList> userRows;
    QList<QStringList> groupRows;
    for (const QUserGroupListItem &g : qAsConst(groups))
        groupRows.append({g.name, QStringLiteral(" "), g.description});
    for (const QUserListItem &u : qAsConst(users))
        userRows.append({u.login, groups.at(int(u.groupId) - 1).name,
            QUserManagerView::authTypeText(u.authType), u.description.simplified()});
    const QIcon icon = fixture.shell().iconManager()->icon(QStringLiteral("user"));

    double ours = 1e300;
    double bare = 1e300;
    int shown = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        {
            // A new view for each repeat, built before the clock starts, so each fill begins with
            // a view that holds no earlier rows.
            QUserManagerView view(
                fixture.services(), QStringLiteral("UserManagerView"), nullptr, nullptr, {});
            const auto start = Clock::now();
            view.fillGroups(groups);
            view.fillUsers(users);
            view.findChild<QLineEdit *>(QStringLiteral("groupFilterLineEdit"))->setText(kPrefix);
            view.findChild<QLineEdit *>(QStringLiteral("userFilterLineEdit"))->setText(kPrefix);
            view.filterGroups();
            view.filterUsers();
            ours = qMin(ours, msSince(start));
            // Counted after the time is taken and reset on each repeat, so the figure printed is
            // that of the last view.
            shown = 0;
            for (int r = 0;
                 r < view.findChild<QTableWidget *>(QStringLiteral("userWidget"))->rowCount(); ++r)
                shown
                    += view.findChild<QTableWidget *>(QStringLiteral("userWidget"))->isRowHidden(r)
                    ? 0
                    : 1;
        }
        {
            // The column counts equal the lengths of the user and group rows built above, as
            // bareFill() needs.
            QTableWidget userTable(0, 4);
            QTableWidget groupTable(0, 3);
            userTable.horizontalHeader()->setStretchLastSection(true);
            groupTable.horizontalHeader()->setStretchLastSection(true);
            const auto start = Clock::now();
            bareFill(groupTable, groupRows, icon);
            bareFill(userTable, userRows, icon);
            bare = qMin(bare, msSince(start));
        }
    }
    const double items = kUsers + kGroups;
    std::printf("users_bench: %d users + %d groups, prefix \"%s\" shows %d users\n", kUsers,
        kGroups, qPrintable(kPrefix), shown);
    // Milliseconds times 1000 over 52,000 items: 520 ms would print as 10 us per item.
    std::printf("  view: %.3f us per item (%.1f ms)\n", ours * 1000.0 / items, ours);
    std::printf("  bare: %.3f us per item (%.1f ms)\n", bare * 1000.0 / items, bare);
    std::printf("  ratio bare / view: %.2f (aim >= 0.7)\n", bare / ours);
    return 0;
}
