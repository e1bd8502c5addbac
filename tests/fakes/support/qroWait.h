#pragma once
// How tests wait for a state they expect from other threads or processes.

#include <chrono>
#include <functional>

// Long enough for a machine busy with other work and sanitizers; a wait
// runs to it only when the state never comes.
constexpr std::chrono::seconds qroPatience{60};

// Polls done every 20 ms until it holds or the limit has passed; done is
// asked once more at the deadline.
bool qroWaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = qroPatience);
