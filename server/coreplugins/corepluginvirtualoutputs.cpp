/*
 * Keeps a list of software outputs in step with the channel mask of the owner's device
 * description. start and stop both go through setCount, which grows or shrinks the list, and
 * onSetOutput writes a command's state to the observer at the given index. init has to succeed
 * first: start and stop do nothing without a description.
 */
#include "server/coreplugins/corepluginvirtualoutputs.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/iftask.h"
#include "framework/cmd.h"
#include "framework/generalmessages.h"
#include "server/coreplugins/coreplugintemplate.h"
#include "server/coreplugins/outputserviceobserver.h"

#include <QBitArray>

namespace {
const QString kOutputType = QStringLiteral("output");
} // namespace

QCorePluginVirtualOutputs::QCorePluginVirtualOutputs(const QString &owner)
    : m_owner(owner)
{ }

QCorePluginVirtualOutputs::~QCorePluginVirtualOutputs()
{
    // Outputs a stop has not removed go with the plug-in.
    for (QOutputServiceObserver *output : m_outputs)
        delete output;
    m_outputs.clear();
    if (m_device)
        m_device->release();
}

bool QCorePluginVirtualOutputs::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

QString QCorePluginVirtualOutputs::name()
{
    return QStringLiteral("VirtualOutputs");
}

bool QCorePluginVirtualOutputs::init(IfUnknownInterface *app, const QString &)
{
    m_app = QCorePlugins::appOf(app);
    if (!m_app)
        return false;
    // A repeated init gives back the earlier reference before m_device is overwritten.
    if (m_device)
        m_device->release();
    m_device = QCorePlugins::ownerDevice(m_app, m_owner);
    return m_device != nullptr;
}

void QCorePluginVirtualOutputs::start()
{
    if (!m_device)
        return;
    m_device->setGroupTitle(kOutputType, tr("Actions"));
    setCount(kOutputCount);
}

void QCorePluginVirtualOutputs::stop()
{
    if (m_device)
        setCount(0);
}

void QCorePluginVirtualOutputs::setCount(int count)
{
    m_device->setMask(kOutputType, QBitArray(count, true), 1, -1);
    // With five outputs and count 0 this deletes 4 down to 0; the resize below then drops the
    // dangling pointers.
    for (int i = int(m_outputs.size()) - 1; i >= count; --i) {
        m_outputs[i]->detach();
        delete m_outputs[i];
    }
    const int oldCount = int(m_outputs.size());
    m_outputs.resize(count, nullptr);
    // Only new numbers get an observer: from 0 to 5 that is i = 0 to 4, from 5 to 5 none, so a
    // second start keeps the outputs.
    for (int i = oldCount; i < count; ++i) {
        const QString title = tr("Action %1").arg(i + 1);
        auto *output = new QOutputServiceObserver(m_app->taskScheduler(), m_owner, i);
        m_outputs[i] = output;
        // The user must be granted output channel i of the owner's device.
        output->addHandler(this, &QCorePluginVirtualOutputs::onSetOutput,
            QObjectProxyAccessRule::right(m_owner, kOutputType, i));
        output->attachPath(m_app->objectManager(), m_device->channelPath(kOutputType, i, -1));
        m_device->setChannelName(kOutputType, i, title);
        // Has to follow attachPath, because setName writes only while the observer is attached.
        output->setName(title);
    }
}

void QCorePluginVirtualOutputs::onSetOutput(int index, IfSetOutput *command)
{
    // After stop count() is 0, so every index fails here instead of reading past the vector.
    if (index < 0 || index >= count()) {
        command->setResult(false);
        return;
    }
    m_outputs[index]->setState(qCmdRequest<QSetOutput>(command)->on);
    command->setResult(true);
}
