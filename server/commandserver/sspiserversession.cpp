#include "server/commandserver/sspiserversession.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

namespace wsspi {
class SspiServer
{
};
} // namespace wsspi

QSspiServerSession::QSspiServerSession(IfApp *app)
    : m_app(app)
    , m_log(app ? app->log() : nullptr)
{
    m_packageName = QStringLiteral("Kerberos");
    if (app && app->cmdLine())
        m_packageName = app->cmdLine()
                            ->value(QStringLiteral("domainAuth.authType"), m_packageName)
                            .toString();
    log(QStringLiteral("sspi server authorization created."));
}

QSspiServerSession::~QSspiServerSession()
{
    log(QStringLiteral("sspi server authorization deleted."));
}

int QSspiServerSession::process(const QByteArray &, QByteArray &out)
{
    out.clear();
    log(QStringLiteral("Processing client data ..."));
    if (!m_server) {
        log(QStringLiteral("Authorization failure (not initialized) !"));
        return 3;
    }
    return 3;
}

void QSspiServerSession::readClientUser() { }

void QSspiServerSession::log(const QString &text)
{
    if (m_log)
        m_log->log(text, QStringLiteral("sspi"), m_packageName);
}
