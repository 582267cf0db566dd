#pragma once
// Where each reading leaves the program: the outward links install themselves here at start-up.
// The reading processor and playback hand over every reading drawn, live or played, without
// knowing who listens; a link takes the values from gValues and must never wait.

#include <functional>

namespace ReadingOutlets {

struct Hooks {
    // The records of the wellsite transfer format sent out.
    std::function<void(double readingTime)> witsOut;
};

// The installed hooks; members left empty do nothing.
void Install(Hooks hooks);
void Reset();

// The reading now in gValues (display entries 1..gDisplayParameterCount), taken at readingTime.
void Publish(double readingTime);

} // namespace ReadingOutlets
