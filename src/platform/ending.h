#pragma once
// The end of the program that nobody is there to answer: the system asked it to end (a signal,
// the session's end) or its display went away. From the moment it begins, no box is shown and
// the error trap goes on with every step, so the closing steps all run within seconds wherever
// the program was; waits end at once. What a box would have said goes to the error stream.

#include <QString>

namespace Ending {

void Begin();
bool Begun();
// A text no box can show now: one line on the error stream, each text once (nothing for none).
void Tell(const QString &title, const QString &text);

} // namespace Ending
