/*
 * Gets the broker password from the secret store, an owner-only file, systemd's credentials folder
 * or a map in memory. These sources do not fall back on one another: the caller picks one and acts
 * on its result. The store functions start a keychain job and return at once, and the outcome
 * reaches the callback through resultOf; ReadPasswordNow waits for that callback. Store and map
 * share the key built by secretKey, and a credential passes the same checks as a password file.
 */
#include "brokersecret.h"

#include "platform/wait.h"
#include "settings/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <vector>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qt6keychain/keychain.h>

namespace Mqtt {
namespace {

// Stored entries are found by this name and the key together, so changing either leaves passwords
// already saved out of reach.
const QString kService = QStringLiteral("KORA broker");

// User "ann" at broker "b1" gives "ann@b1"; after a change of user or broker, the lookup goes to a
// different entry.
QString secretKey(const Settings &s) { return s.user + QLatin1Char('@') + s.broker(); }

// A user's name, or the number where the system knows none.
QString userName(uid_t uid)
{
    // getpwuid_r puts the strings in this buffer, so the name is copied out before it goes. An
    // entry too long for it makes the call fail, and the number is shown.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

SecretResult resultOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError:
        return SecretResult::Done;
    case QKeychain::EntryNotFound:
        return SecretResult::NotFound;
    // Without a store on the session bus (or without a bus) the library has only "other error".
    case QKeychain::NoBackendAvailable:
    case QKeychain::OtherError:
        return SecretResult::NoStore;
    default:
        return SecretResult::Failed;
    }
}

} // namespace

bool ReadPasswordFile(const QString &path, QString &password, QString &error)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: opening a FIFO (or a device) must not wait for a writer; it is refused below,
    // as anything but a regular file is.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Saved first, as the lstat below may overwrite errno.
        const int e = errno;
        // O_NOFOLLOW refuses a link with "Too many levels of symbolic links": say what it is.
        struct stat link {};
        // lstat looks at the link itself, not its target. It serves the wording of the error; the
        // refusal is already settled.
        const bool seen = ::lstat(native.constData(), &link) == 0;
        if (e == ELOOP && seen && S_ISLNK(link.st_mode))
            error = getmsg(QStringLiteral("The password file %1 is a symbolic link: refused. Name the file itself."), 29912).arg(path);
        // A socket can't be opened at all ("No such device or address"): it is no file, as a FIFO is not.
        else if (seen && !S_ISREG(link.st_mode) && !S_ISLNK(link.st_mode))
            error = getmsg(QStringLiteral("The password file %1 is not a file: refused"), 29913).arg(path);
        else
            error = getmsg(QStringLiteral("The password file %1 cannot be read: %2"), 28402).arg(path, QString::fromLocal8Bit(strerror(e)));
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the name is replaced meanwhile.
    const bool known = ::fstat(fd, &st) == 0;
    // Mode 0600 leaves no bits under the group and other mask and passes; 0640 leaves 0040 and is
    // refused.
    if (!known || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        if (known && !S_ISREG(st.st_mode)) {
            error = getmsg(QStringLiteral("The password file %1 is not a file: refused"), 29913).arg(path);
        } else if (known && st.st_uid != ::geteuid()) {
            error = getmsg(QStringLiteral("The password file %1 belongs to another user (%2), not to %3, who runs KORA: refused"), 29914)
                        .arg(path, userName(st.st_uid), userName(::geteuid()));
        } else {
            error = getmsg(QStringLiteral("The password file %1 may be read by others than its owner: refused"), 28403).arg(path);
        }
        return false;
    }
    QFile f;
    QByteArray bytes;
    if (f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = f.read(4096);
    else
        ::close(fd);
    // "abc\r\nxyz" becomes "abc\r" here and "abc" below. Without a newline, all that was read
    // counts as the line; spaces are kept.
    const qsizetype nl = bytes.indexOf('\n');
    if (nl >= 0)
        bytes.truncate(nl);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    password = QString::fromUtf8(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    GuardPasswordInMemory();
    return true;
}

bool ReadCredential(QString &password, QString &path, QString &error)
{
    path.clear();
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return false;
    const QString file = QDir(folder).filePath(QString::fromLatin1(kCredentialName));
    if (!QFileInfo::exists(file))
        return false;
    // Set before the read, so that false with a path means a refused credential and false without
    // one means there is none.
    path = file;
    return ReadPasswordFile(file, password, error);
}

namespace {
std::map<QString, QString> &sessionPasswords()
{
    // One map for setter and getter, made at first use. It has no lock, so both belong on the same
    // thread.
    static std::map<QString, QString> kept;
    return kept;
}
} // namespace

void SetSessionPassword(const Settings &s, const QString &password)
{
    // An empty password forgets the entry, so an empty answer from SessionPassword means none is
    // kept.
    if (password.isEmpty()) {
        sessionPasswords().erase(secretKey(s));
        return;
    }
    GuardPasswordInMemory();
    sessionPasswords()[secretKey(s)] = password;
}

QString SessionPassword(const Settings &s)
{
    // find, not [], so that asking adds no empty entry.
    const auto it = sessionPasswords().find(secretKey(s));
    return it == sessionPasswords().end() ? QString() : it->second;
}

QString SessionOnlyText()
{
    return getmsg(QStringLiteral("No secret store is running: the broker password is kept for this session only."), 28404);
}

void GuardPasswordInMemory() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

QString NoStoreText()
{
    return getmsg(QStringLiteral("No secret store is running: the broker password is not kept."), 27113);
}

void ReadPassword(const Settings &s, std::function<void(SecretResult, const QString &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    // The job deletes itself after finishing, hence no delete here.
    job->setAutoDelete(true);
    // With the fallback on, the library could use plain-text storage when it finds no store; off,
    // the job ends in an error instead.
    job->setInsecureFallback(false);
    job->setKey(secretKey(s));
    // The callback moves into the connection, as it must outlive this call.
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
        auto *r = static_cast<QKeychain::ReadPasswordJob *>(j);
        const SecretResult res = resultOf(r->error());
        done(res, res == SecretResult::Done ? r->textData() : QString());
    });
    job->start();
}

void WritePassword(const Settings &s, const QString &password, std::function<void(SecretResult, const QString &)> done)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(secretKey(s));
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
        const SecretResult res = resultOf(j->error());
        // Here the second argument is the library's error text, not a password.
        done(res, j->errorString());
    });
    job->start();
}

SecretResult ReadPasswordNow(const Settings &s, QString &password, int timeoutMs)
{
    bool answered = false;
    SecretResult result = SecretResult::Failed;
    ReadPassword(s, [&](SecretResult r, const QString &p) {
        answered = true;
        result = r;
        password = p;
    });
    // The store's answer comes as an event: sleep until it does.
    Wait::Until([&] { return answered; }, timeoutMs);
    // Silence until the timeout counts as having no store.
    return answered ? result : SecretResult::NoStore;
}

} // namespace Mqtt
