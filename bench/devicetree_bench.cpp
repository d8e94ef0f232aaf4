// Filling the device tree: the descriptions of 500 devices with 64 live
// channels each are shown one after the other in a QDeviceTreeWidget of the
// console's shell (items from the description, one action per channel from
// the action manager, the actions' icons, the shortcut column), against a
// plain QTreeWidget filled with the same 32,000 items (a group item and its
// 64 channel items with text and icon per device).
//
// The ratio (device tree / plain tree, time per channel item) is printed at
// the end.

#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/iconmanager.h"
#include "client/widgets/devicetreewidget.h"
#include "client/window/kiv.h"
#include "media/deviceinfo.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDevices = 500;
constexpr int kChannels = 64;
constexpr int kItems = kDevices * kChannels;
std::map<std::string, double> g_nsPerItem;

QIcon channelIcon()
{
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::darkGreen);
        return QIcon(pixmap);
    }();
    return icon;
}

// What a device plug-in registers for its channels: an action with an icon.
class ChannelActionFactory : public ActionFactoryInterface
{
public:
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        return new QAction(channelIcon(), name, parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
};

struct Devices
{
    Devices()
    {
        for (int d = 0; d < kDevices; ++d) {
            const QString id = QStringLiteral("dvr%1").arg(d);
            QIfHolder<QDeviceInfo> device(new QDeviceInfo(nullptr, nullptr, id));
            device->setName(id);
            device->setGroupTitle(QStringLiteral("cam"), QStringLiteral("Cameras"));
            for (int n = 0; n < kChannels; ++n) {
                device->setChannel(QStringLiteral("cam"), n, true, 1, -1);
                device->setChannelName(
                    QStringLiteral("cam"), n, QStringLiteral("Camera %1").arg(n));
            }
            list.push_back(device);
        }
    }
    std::vector<QIfHolder<QDeviceInfo>> list;
};

tolmarc::test::KivFixture *g_shell = nullptr;
Devices *g_devices = nullptr;

void BM_DeviceTreeFill(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        QDeviceTreeWidget tree(nullptr, g_shell->services(), {{QStringLiteral("archmode"), 0}});
        tree.setColumnCount(2);
        const auto start = Clock::now();
        for (const QIfHolder<QDeviceInfo> &device : g_devices->list)
            tree.setDevice(device.get(), -1);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (tree.actionCount() != kChannels)
            state.SkipWithError("the tree did not make one action per channel");
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    g_nsPerItem["tree"] = ns / double(state.iterations() * kItems);
}

void BM_PlainTreeFill(benchmark::State &state)
{
    double ns = 0;
    for (auto _ : state) {
        QTreeWidget tree;
        tree.setColumnCount(2);
        const auto start = Clock::now();
        for (const QIfHolder<QDeviceInfo> &device : g_devices->list) {
            tree.clear();
            auto *group = new QTreeWidgetItem(&tree, QStringList {QStringLiteral("Cameras")});
            const QString id = device->id();
            for (int n = 0; n < kChannels; ++n) {
                auto *item = new QTreeWidgetItem(group);
                item->setText(0, QStringLiteral("Camera %1").arg(n));
                item->setData(0, Qt::UserRole,
                    QStringLiteral("cam..live..0..") + id + QStringLiteral("..")
                        + QString::number(n));
                item->setIcon(0, channelIcon());
            }
            tree.expandAll();
        }
        ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    g_nsPerItem["plain"] = ns / double(state.iterations() * kItems);
}

} // namespace

BENCHMARK(BM_DeviceTreeFill)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeFill)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    if (!shell->shell().actions()->registerAction(QStringLiteral("cam"), QStringLiteral("IO"),
            QStringLiteral("Cameras"), QString(), new ChannelActionFactory)) {
        std::fprintf(stderr, "could not register the channel actions\n");
        return 1;
    }
    // The channels' icon is one the icon manager knows, as a device kind's is.
    shell->shell().icons()->setIcon(QStringLiteral("cam"), channelIcon().pixmap(16, 16).toImage());
    g_shell = shell.get();
    Devices devices;
    g_devices = &devices;
    benchmark::RunSpecifiedBenchmarks();
    if (g_nsPerItem["tree"] > 0 && g_nsPerItem["plain"] > 0)
        std::printf("ratio %-46s %.2f\n", "QDeviceTreeWidget fill / plain QTreeWidget fill",
            g_nsPerItem["tree"] / g_nsPerItem["plain"]);
    return 0;
}
