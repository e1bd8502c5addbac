/*
 * Answers commands from canned replies while keeping a list of what was asked. open() puts the
 * reply into a temporary file and remembers its exit status under the stream, which close() looks
 * up again; system() needs only the status. One mutex guards the replies, the list and the open
 * streams.
 */
#include "qroFakeCommandRunner.h"

qroFakeCommandRunner::qroFakeCommandRunner() { qroHost::setRunner(this); }

qroFakeCommandRunner::~qroFakeCommandRunner() { qroHost::setRunner(nullptr); }

void qroFakeCommandRunner::on(const std::string& command, const std::string& output, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    exact_[command] = Reply{output, status};
}

void qroFakeCommandRunner::onPrefix(const std::string& prefix, const std::string& output, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    prefixes_.emplace_back(prefix, Reply{output, status});
}

std::vector<std::string> qroFakeCommandRunner::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void qroFakeCommandRunner::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

// Called with mutex_ held, as the result points into the containers. Among prefixes the first one
// registered wins, not the longest.
const qroFakeCommandRunner::Reply* qroFakeCommandRunner::find(const std::string& command) const {
    auto it = exact_.find(command);
    if (it != exact_.end())
        return &it->second;
    for (const auto& p : prefixes_)
        if (command.compare(0, p.first.size(), p.first) == 0)
            return &p.second;
    return nullptr;
}

FILE* qroFakeCommandRunner::open(const std::string& command, const char* mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the failure check, so commands() also lists those that were made to fail.
    commands_.push_back(command);
    for (const auto& p : failPrefixes_)
        if (command.compare(0, p.size(), p) == 0)
            return nullptr;
    FILE* f = tmpfile();
    if (!f)
        return nullptr;
    const Reply* r = find(command);
    if (r && mode && mode[0] == 'r')
        fwrite(r->output.data(), 1, r->output.size(), f);
    rewind(f);
    open_[f] = r ? r->status : defaultStatus_;
    return f;
}

int qroFakeCommandRunner::close(FILE* stream) {
    int status = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(stream);
        if (it != open_.end()) {
            status = it->second << 8; // as wait() would report an exit code
            open_.erase(it);
        }
    }
    // The entry is already erased by now, so a new stream that gets the same address cannot lose
    // its status to this call.
    if (stream)
        fclose(stream);
    return status;
}

int qroFakeCommandRunner::system(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    const Reply* r = find(command);
    return (r ? r->status : defaultStatus_) << 8;
}
