#pragma once
// The times shared by the reading procedures, the playback and the graph pages, as date-times
// counted in days. Acquisition start and playback start set them; every processed reading moves
// them on.

// The newest reading (or played-back row).
inline double gReadingTime = 0;
// Its moment on the steady count (-1: not known): the wall clock's step it was read under.
inline qint64 gReadingSteadyMs = -1;
// The reading before it: the old end of every curve segment.
inline double gLastRecordTime = 0;
// When the next page section begins.
inline double gNextScrollTime = 0;
// The top time of the live graph pages, shared by all graph windows; 0 until set.
inline double gGraphStartTime = 0;
// The start of the data shown (acquisition start, or the played file's first row).
inline double gFileStartTime = 0;
// The value of gGraphStartTime for which the current recording name holds.
inline double gRecordGraphStartTime = 0;
// The sampling interval by which the graphs place samples, in days and in seconds.
inline double gSampleDays = 0;
inline double gSampleSeconds = 0;
// The interval between the rows of the played file, in days.
inline double gDataIntervalDays = 0;
// A stop of the running playback was asked for; the next playback tick carries it out.
inline bool gStopPlayback = false;

namespace General {
// All of them back to 0, and no stop asked for.
inline void resetReadingTimes()
{
    gReadingTime = gLastRecordTime = gNextScrollTime = gGraphStartTime = gFileStartTime = 0;
    gReadingSteadyMs = -1;
    gRecordGraphStartTime = gSampleDays = gSampleSeconds = gDataIntervalDays = 0;
    gStopPlayback = false;
}
} // namespace General
