/*
 * Relays start and stop to the installed hooks, and cuts one parameter's raw field out of an
 * accepted record.
 */
#include "rawfeed.h"

#include "readingprocessor.h"

#include "platform/hooks.h"
#include "settings/general.h"
#include "settings/translation.h"

namespace RawFeed {

namespace {

Hooks &installed() { return HookPoint::Installed<Hooks>(); }

} // namespace

void Install(Hooks hooks) { HookPoint::Install(std::move(hooks)); }
void Reset() { HookPoint::Reset<Hooks>(); }

QString Start(std::function<void(const QString &record)> record)
{
    // An empty result would mean started, so a missing hook must return a sentence.
    if (!installed().start)
        return getmsg(QStringLiteral("the program's input is not set up"), 32641);
    return installed().start(std::move(record));
}

void Stop()
{
    if (installed().stop)
        installed().stop();
}

std::optional<Field> RawField(const QString &record, int entry)
{
    if (!Acquisition::RecordAccepted(record))
        return std::nullopt;
    std::int16_t position = 0;
    General::NextFieldView(record, gDelimiter, position); // the time
    // Each call advances position by one field: entry 2 skips two after the time and reads the
    // third.
    for (int i = 0; i < entry; ++i)
        General::NextFieldView(record, gDelimiter, position);
    QStringView field = General::NextFieldView(record, gDelimiter, position);
    // An empty gTerminator would be found at 0 and blank the field, hence the -1.
    if (const qsizetype end = gTerminator.isEmpty() ? -1 : field.indexOf(gTerminator); end >= 0)
        field = field.left(end);
    return Field{field.toString(), FieldValues::RawReading(field, !FieldValues::EmptyIsNoValue(gProtocol))};
}

} // namespace RawFeed
