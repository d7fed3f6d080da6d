#include "keyring.h"

#include <functional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace talvex {

namespace {

const QString kService = QStringLiteral("talvexredo");

// Runs a job to its end or the time-out. A job that has not ended is left to delete itself
// when it does, since the keyring may still answer it; `read` sees a job that ended.
TSecretStore::TStatus Run(QKeychain::Job* job, std::chrono::milliseconds timeout,
                          const std::function<void(QKeychain::Job&)>& read = {}) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain file: the caller's scrambled form is the fallback
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents); // no click of ours may come back in meanwhile
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return TSecretStore::TStatus::Failed;
    }
    const std::unique_ptr<QKeychain::Job> done(job);
    if (read)
        read(*job);
    switch (job->error()) {
    case QKeychain::NoError:
        return TSecretStore::TStatus::Ok;
    case QKeychain::EntryNotFound:
        return TSecretStore::TStatus::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return TSecretStore::TStatus::NoStore;
    default:
        return TSecretStore::TStatus::Failed;
    }
}

} // namespace

TKeyring::TKeyring(std::chrono::milliseconds timeout) : FTimeout(timeout) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "talvexredo";
        static char* argv[] = {name, nullptr};
        FOwnApp = std::make_unique<QCoreApplication>(argc, argv);
    }
}

TKeyring::~TKeyring() = default;

TSecretStore::TStatus TKeyring::Write(const std::string& key, const std::string& secret) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    job->setBinaryData(QByteArray::fromStdString(secret));
    return Run(job, FTimeout);
}

TSecretStore::TStatus TKeyring::Read(const std::string& key, std::string& secret) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    secret.clear();
    const TStatus status = Run(job, FTimeout, [&](QKeychain::Job& done) {
        if (done.error() == QKeychain::NoError)
            secret = static_cast<QKeychain::ReadPasswordJob&>(done).binaryData().toStdString();
    });
    return status;
}

TSecretStore::TStatus TKeyring::Erase(const std::string& key) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(QString::fromStdString(key));
    return Run(job, FTimeout);
}

} // namespace talvex
