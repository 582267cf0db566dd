/*
 * Ties the hold on a data file to the recording into it. A RecordingHold takes the file when
 * constructed and lets go in its destructor, unless keep() has passed the hold on to g_recorded,
 * which lasts until LetGoOfRecording. Alongside g_recorded a setting notes the path, so that
 * RecordingLeftOpen can find it at a later start. The remaining functions ask HeldFiles who holds
 * a path and turn the answer into a text or a raised error.
 */
#include "recordinghold.h"

#include "creation.h"
#include "dbase.h"
#include "platform/settingsstore.h"
#include "platform/vb.h"
#include "settings/translation.h"

#include <cerrno>

namespace dbase {

namespace {

// The file this program records into.
std::optional<HeldFiles::Id> g_recorded;

// The file being recorded, written down until its recording ends: a program killed while recording
// leaves it for the next start.
const QString kSection = QStringLiteral("DBase");
const QString kRecordingKey = QStringLiteral("RecordingOpen");

[[noreturn]] void raiseHeld(const QString &text) { throw vb::VbError(vb::ErrUserBase + 200, text, QStringLiteral("dbase")); }

// Falls back to vaguer wording as less is known: without a positive process id nothing is named,
// and without a program or user name only the process number is given.
QString holderText(const FileLocker &l)
{
    const QString pid = QString::number(l.pid);
    if (l.pid <= 0)
        return getmsg(QStringLiteral("another program"), 29004);
    if (l.program.isEmpty() || l.user.isEmpty())
        return getmsg(QStringLiteral("another program (process %1)"), 29003).arg(pid);
    if (l.program == QLatin1String("kora"))
        return getmsg(QStringLiteral("another copy of KORA (process %1, user %2)"), 29001).arg(pid, l.user);
    return getmsg(QStringLiteral("another program, %1 (process %2, user %3)"), 29002).arg(l.program, pid, l.user);
}

QString heldText(const QString &path, const QString &holder)
{
    return getmsg(QStringLiteral("The data file %1 is being recorded by %2. It can be played back here, but it cannot be recorded into, "
                                 "appended to or replaced until that recording ends."),
                  29000)
        .arg(path, holder);
}

} // namespace

RecordingHold::RecordingHold(const QString &path) : m_id(HeldFiles::IdOf(path)), m_path(path)
{
    // For the file already recorded into, m_taken stays false, so the end of this second hold does
    // not let go of the running recording.
    if (m_id && g_recorded != m_id)
        take();
}

RecordingHold::RecordingHold(const QString &path, Creation &made) : m_id(HeldFiles::IdOf(path)), m_path(path)
{
    if (!m_id || g_recorded == m_id)
        return;
    if (const int fd = made.handOver(path); fd >= 0 && HeldFiles::Adopt(fd))
        m_taken = true;
    else
        take(); // not the file made (replaced at its name meanwhile): held as any other
}

void RecordingHold::take()
{
    m_taken = HeldFiles::Take(m_path);
    // errno is read straight after Take, before another call can change it. Only EWOULDBLOCK, a
    // lock held by another, raises; after any other failure the file simply stays unheld.
    if (m_taken || errno != EWOULDBLOCK)
        return;
    FileLocker locker;
    HeldFiles::HolderOf(m_path, &locker);
    raiseHeld(heldText(m_path, holderText(locker)));
}

RecordingHold::~RecordingHold()
{
    // m_taken is set only where m_id has a value, so the dereference is valid.
    if (m_taken && !m_kept)
        HeldFiles::LetGo(*m_id);
}

void RecordingHold::keep()
{
    m_kept = true;
    if (!m_id || g_recorded == m_id)
        return;
    // Must come before the two assignments below: it lets go of whatever g_recorded names and
    // deletes the setting, so run later it would undo the new hold and its note.
    LetGoOfRecording();
    if (m_taken) {
        g_recorded = m_id;
        SettingsStore::SaveSetting(kCurrentKoraApp, kSection, kRecordingKey, m_path);
    }
}

void LetGoOfRecording()
{
    if (g_recorded) {
        HeldFiles::LetGo(*g_recorded);
        SettingsStore::DeleteSetting(kCurrentKoraApp, kSection, kRecordingKey);
    }
    g_recorded.reset();
}

QString RecordingLeftOpen()
{
    const QString path = SettingsStore::GetSetting(kCurrentKoraApp, kSection, kRecordingKey);
    // Another copy of the program records into it now: the note is that copy's.
    if (path.isEmpty() || HeldElsewhere(path))
        return {};
    // Deleted before returning, so a second call gives an empty path. Call it before recording
    // starts: a file held by this process passes the test above, and its own note would be taken.
    SettingsStore::DeleteSetting(kCurrentKoraApp, kSection, kRecordingKey);
    return path;
}

QString HolderElsewhere(const QString &path)
{
    FileLocker locker;
    if (HeldFiles::HolderOf(path, &locker) != HeldFiles::Holder::Another)
        return {};
    return holderText(locker);
}

bool HeldElsewhere(const QString &path) { return HeldFiles::HolderOf(path) == HeldFiles::Holder::Another; }

void RefuseIfHeldElsewhere(const QString &path)
{
    if (const QString holder = HolderElsewhere(path); !holder.isEmpty())
        raiseHeld(heldText(path, holder));
}

void RefuseIfRecorded(const QString &path)
{
    // Another program's hold is refused first, with its holder named; what remains is a hold of
    // this process, kept or not yet kept.
    RefuseIfHeldElsewhere(path);
    if (HeldFiles::HolderOf(path) == HeldFiles::Holder::ThisProcess)
        raiseHeld(getmsg(QStringLiteral("The data file %1 is the file being recorded now: choose another file, or end its recording first."),
                         29006)
                      .arg(path));
}

} // namespace dbase
