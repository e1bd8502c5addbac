/*
 * Runs the host commands of one round, keeps their answers by command line and tracks which
 * adapters failed. run and once take the same path: refuse if the adapter was cut short, look for
 * a kept answer, execute if there is none, then note the outcome. A failure is logged at most once
 * per round for each adapter and command, and the gate, when given, thins it out across rounds.
 * The gate must outlive the round, because the destructor still uses it.
 */
#include "nvme/qroNvmeRound.h"

#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>

#include "common/qroHost.h"
#include "common/qroLogLine.h"
#include "common/qroUtils.h"
#include "nvme/qroNvmeRepeatGate.h"

namespace {

const char* const MODULE = "VMWARE_NVME_INTF";

// -1 stands for a command that could not be started and is no wait status, so it must be ruled out
// before WIFSIGNALED.
bool killed(int status) { return status != -1 && WIFSIGNALED(status); }

std::string gateKey(const std::pair<std::string, std::string>& key) {
    // The line break keeps pairs apart that would otherwise join to the same text, such as
    // "vmhba1" with "1x" and "vmhba11" with "x".
    return key.first + '\n' + key.second;
}

} // namespace

qroNvmeRound::qroNvmeRound(qroNvmeRepeatGate* gate) : cut_(MODULE), gate_(gate) {
    skipped_.status = -1;
}

// Resets wait for the end of the round, because a command that ran fine can still be reported
// through fail later on. Such a key is in both sets and keeps its count.
qroNvmeRound::~qroNvmeRound() {
    if (gate_ == nullptr)
        return;
    for (const Key& key : ranFine_)
        if (failedKeys_.count(key) == 0)
            gate_->reset(gateKey(key));
}

std::string qroNvmeRound::statusText(int status) {
    if (status == NO_HEADING)
        return "exit status 0 without its heading line or an adapter line";
    return status == -1 ? "could not be started" : qroHost::statusText(status);
}

// The views point into this answer's output and must not outlive it.
std::vector<std::string_view> qroNvmeRound::Answer::lines() const {
    return qroUtils::outputLines(output);
}

bool qroNvmeRound::skipped(const std::string& adapter, const std::string& command) const {
    // Commands run without an adapter name are never held back.
    if (adapter.empty() || cutShort_.count(adapter) == 0)
        return false;
    qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                 "Not running \"%s\": a command of %s was killed in this pass", command.c_str(),
                 adapter.c_str());
    return true;
}

qroNvmeRound::Answer qroNvmeRound::execute(const std::string& command) {
    Answer answer;
    answer.output = qroUtils::executeCliCommandAndFetchText(command, &answer.status);
    answer.output.shrink_to_fit();
    return answer;
}

// The reference is to the kept answer, so it must not be used after keepOnlyAnswersOf has dropped
// that answer.
const qroNvmeRound::Answer& qroNvmeRound::run(const std::string& adapter,
                                              const std::string& command) {
    if (skipped(adapter, command))
        return skipped_;
    auto found = answers_.find(command);
    if (found == answers_.end())
        found = answers_.emplace(command, execute(command)).first;
    // A kept answer is noted as well: when two adapters need the same command, its failure counts
    // for both though it ran once.
    note(adapter, command, found->second);
    return found->second;
}

// Uses a kept answer but does not keep a new one, so the same command asked for again is executed
// again.
qroNvmeRound::Answer qroNvmeRound::once(const std::string& adapter, const std::string& command) {
    if (skipped(adapter, command))
        return skipped_;
    auto found = answers_.find(command);
    Answer answer = found != answers_.end() ? found->second : execute(command);
    note(adapter, command, answer);
    return answer;
}

void qroNvmeRound::note(const std::string& adapter, const std::string& command,
                        const Answer& answer) {
    if (adapter.empty())
        return;
    const Key key(adapter, command);
    if (answer.ok()) {
        if (gate_ != nullptr)  // only the gate asks which commands ran fine
            ranFine_.insert(key);
    } else {
        // Only death by a signal stops the adapter's further commands in this round; an ordinary
        // failing exit status does not.
        if (killed(answer.status))
            cutShort_.insert(adapter);
        failure(key, statusText(answer.status));
    }
}

void qroNvmeRound::fail(const std::string& adapter, const std::string& command,
                        const std::string& why) {
    failure(Key(adapter, command), why);
}

void qroNvmeRound::failure(const Key& key, const std::string& why) {
    // Marked before the checks below, so failed() tells the truth even when nothing is logged.
    failed_.insert(key.first);
    if (!failedKeys_.insert(key).second)
        return;  // said already in this round
    // admit counts this failure before count is read. In the third round in a row nothing is
    // logged; in the fourth the message says 4 times.
    if (gate_ != nullptr && !gate_->admit(gateKey(key)))
        return;
    const unsigned long long times = gate_ != nullptr ? gate_->count(gateKey(key)) : 1;
    if (times > 1)
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__,
                     "NVMe adapter %s: \"%s\" failed (%s), %llu times in a row", key.first.c_str(),
                     key.second.c_str(), why.c_str(), times);
    else
        qrolog::line(qrolog::Level::Warning, MODULE, __LINE__, "NVMe adapter %s: \"%s\" failed (%s)",
                     key.first.c_str(), key.second.c_str(), why.c_str());
}

// An empty list of prefixes drops every answer. A dropped command is executed anew when it is next
// run.
void qroNvmeRound::keepOnlyAnswersOf(const std::vector<std::string>& prefixes) {
    for (auto answer = answers_.begin(); answer != answers_.end();) {
        bool keep = false;
        for (const std::string& prefix : prefixes)
            keep = keep || answer->first.compare(0, prefix.size(), prefix) == 0;
        if (keep)
            ++answer;
        else
            answer = answers_.erase(answer);
    }
}

bool qroNvmeRound::failed(const std::string& adapter) const { return failed_.count(adapter) != 0; }

bool qroNvmeRound::cutShort(const std::string& adapter) const {
    return cutShort_.count(adapter) != 0;
}

void qroNvmeRound::warn(const std::string& kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // __LINE__ is the line of this call, so the log does not show where warn was called from.
    cut_.vsay(qrolog::Level::Warning, kind, __LINE__, format, args);
    va_end(args);
}

void qroNvmeRound::debug(const std::string& kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    cut_.vsay(qrolog::Level::Debug, kind, __LINE__, format, args);
    va_end(args);
}
