/*
 * Shortens waits by one process-wide factor and supplies the time that deadlines are measured
 * against. Sleeps go through scaled(), whereas now() and waitUntil() apply no factor and use the
 * installed Source, or the steady clock without one. Factor and source are atomics, so they can be
 * swapped while other threads read them.
 */
#include "common/qroClock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

const double MIN_ENVIRONMENT_SCALE = 0.001;

// The environment's scale; false when it is set but not a number in range.
bool environmentScale(double& value) {
    value = 1.0;
    const char* env = getenv("QRO_TIME_SCALE");
    if (!env)
        return true;
    char* end = nullptr;
    double v = strtod(env, &end);
    // Text after the number, as in "0.5x", is refused. The negated range test also refuses NaN,
    // for which both comparisons are false.
    if (end == env || *end != '\0' || !(v >= MIN_ENVIRONMENT_SCALE && v <= 1.0))
        return false;
    value = v;
    return true;
}

double readScale() {
    double v;
    environmentScale(v);
    return v;
}

std::atomic<qroClock::Source*>& source() {
    static std::atomic<qroClock::Source*> s{nullptr};
    return s;
}

std::atomic<double>& factor() {
    static std::atomic<double> f{readScale()};
    return f;
}

} // namespace

double qroClock::scale() { return factor().load(); }

bool qroClock::environmentScaleRefused() {
    double ignored;
    return !environmentScale(ignored);
}

void qroClock::setScale(double f) { factor().store(f < 0.0 ? 0.0 : f); }

std::chrono::milliseconds qroClock::scaled(std::chrono::milliseconds d) {
    double s = scale();
    if (s == 1.0)
        return d;
    // The cast drops fractions: at scale 0.01, 150 ms becomes 1 ms and 50 ms becomes 0, which
    // sleepFor skips.
    auto ms = static_cast<long long>(static_cast<double>(d.count()) * s);
    return std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

void qroClock::sleepFor(std::chrono::milliseconds d) {
    auto s = scaled(d);
    if (s.count() > 0)
        std::this_thread::sleep_for(s);
}

qroClock::TimePoint qroClock::now() {
    Source* s = source().load();
    return s ? s->now() : std::chrono::steady_clock::now();
}

bool qroClock::waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) {
    if (Source* s = source().load())
        return s->waitUntil(cond, lock, deadline);
    return cond.wait_until(lock, deadline) == std::cv_status::timeout;
}

void qroClock::setSource(Source* s) { source().store(s); }
