#pragma once
// The host commands of one NVMe cache build or of one health poll. Each
// distinct command line runs once in a round and every later ask gets the
// same answer. A failed command (not started, non-zero exit, killed) is said
// once per adapter and command line with its status, and marks the adapter:
// what it read in this round is not to be trusted. Once a command of an
// adapter was killed (its time limit), no further command of that adapter
// runs in the round. Warnings of one kind are cut to the first of the round
// and a count at its end, and so are debug lines of one kind.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/qroLogCut.h"

class qroNvmeRepeatGate;

class qroNvmeRound {
public:
    // Not a status of the command: the adapter listing exited 0 with neither
    // its heading line nor an adapter line, so its output is no listing.
    static constexpr int NO_HEADING = -2;

    struct Answer {
        int status = 0;  // as pclose gives it; -1 when it could not start
        std::string output;  // kept whole: one block, not one string per line
        bool ok() const { return status == 0; }
        // The output's lines (views into it) as executeCliCommandAndFetchOutput cuts them.
        std::vector<std::string_view> lines() const;
    };

    // gate, when given, thins out failures that come back round after round.
    explicit qroNvmeRound(qroNvmeRepeatGate* gate = nullptr);
    // Writes the counts of the warnings that were cut.
    ~qroNvmeRound();
    qroNvmeRound(const qroNvmeRound&) = delete;
    qroNvmeRound& operator=(const qroNvmeRound&) = delete;

    // The answer of command run for adapter; with adapter "" a failure is
    // the caller's to say.
    const Answer& run(const std::string& adapter, const std::string& command);
    // For a command no later ask of the round repeats: the answer is handed
    // over rather than kept (asked again, the command would run again).
    // Said and marked as by run.
    Answer once(const std::string& adapter, const std::string& command);
    // A failure found in the output of a command that ran, said and marked
    // as a failed command is.
    void fail(const std::string& adapter, const std::string& command, const std::string& why);
    // Lets go of the output of every command whose line starts with none of
    // the prefixes, once no later ask in the round needs it; what was said
    // and marked stays.
    void keepOnlyAnswersOf(const std::vector<std::string>& prefixes);
    bool failed(const std::string& adapter) const;
    // A command of the adapter was killed in this round.
    bool cutShort(const std::string& adapter) const;
    // A warning of a kind; only the first of each kind in the round is written.
    void warn(const std::string& kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A debug line of a kind, cut as the warnings are: garbled output must
    // not grow the log by a line per row.
    void debug(const std::string& kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // "exit status 1", "killed by signal 9", "could not be started",
    // NO_HEADING "exit status 0 without its heading line or an adapter line".
    static std::string statusText(int status);

private:
    using Key = std::pair<std::string, std::string>;  // adapter, command line
    bool skipped(const std::string& adapter, const std::string& command) const;
    static Answer execute(const std::string& command);
    void note(const std::string& adapter, const std::string& command, const Answer& answer);
    void failure(const Key& key, const std::string& why);

    std::map<std::string, Answer> answers_;
    std::set<std::string> failed_;
    std::set<std::string> cutShort_;
    std::set<Key> failedKeys_;
    std::set<Key> ranFine_;
    qroLogCut cut_;
    Answer skipped_;
    qroNvmeRepeatGate* gate_;
};
