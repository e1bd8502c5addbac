#pragma once
// Shared set-up of the fuzzers that drive libqro's readers of host input: a
// throw-away host root, no log output, and a shell in which every command
// prints the fuzzer's input (and every ">> file" redirection writes it).

#include <cstddef>
#include <cstdint>
#include <string>

class qroFuzzHost {
public:
    // The first call sets everything up; the host root lives until exit.
    static qroFuzzHost& get();

    // What every command run from now on prints or writes.
    void answer(const uint8_t* data, size_t size);
    // Writes the input to a file at a host path ("/opt/diruze/...").
    void write(const std::string& hostPath, const uint8_t* data, size_t size) const;
    std::string path(const std::string& hostPath) const { return root_ + hostPath; }

private:
    qroFuzzHost();
    ~qroFuzzHost();
    std::string root_;
};
