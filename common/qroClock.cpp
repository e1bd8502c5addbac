#include "common/qroClock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

double readScale() {
    const char* env = getenv("QRO_TIME_SCALE");
    if (!env || !*env)
        return 1.0;
    char* end = nullptr;
    double v = strtod(env, &end);
    return (end != env && v >= 0.0 && v <= 1.0) ? v : 1.0;
}

std::atomic<double>& factor() {
    static std::atomic<double> f{readScale()};
    return f;
}

} // namespace

double qroClock::scale() { return factor().load(); }

void qroClock::setScale(double f) { factor().store(f < 0.0 ? 0.0 : f); }

std::chrono::milliseconds qroClock::scaled(std::chrono::milliseconds d) {
    double s = scale();
    if (s == 1.0)
        return d;
    auto ms = static_cast<long long>(static_cast<double>(d.count()) * s);
    return std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

void qroClock::sleepFor(std::chrono::milliseconds d) {
    auto s = scaled(d);
    if (s.count() > 0)
        std::this_thread::sleep_for(s);
}
