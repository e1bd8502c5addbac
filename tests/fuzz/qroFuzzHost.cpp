/*
 * Gives a fuzzing process one temporary host root and a command runner that replays a single file.
 * The first get() creates the directory, points qroHost at it and installs the runner. After that
 * answer() replaces the replayed file, which is opened anew for each command, so it has to be
 * called before the code under test runs.
 */
#include "qroFuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/qroHost.h"
#include "common/qroSyslog.h"

namespace {

// Every command prints the current input; "cmd >> path" appends it to path.
class FuzzRunner : public qroCommandRunner {
public:
    explicit FuzzRunner(std::string outputFile) : outputFile_(std::move(outputFile)) {}
    FILE* open(const std::string&, const char* mode) override {
        // Write mode appends, so text piped to a command lands after the current input instead of
        // erasing it.
        return std::fopen(outputFile_.c_str(), mode[0] == 'w' ? "a" : "r");
    }
    int close(FILE* stream) override { return std::fclose(stream) == 0 ? 0 : -1; }
    int system(const std::string& command) override {
        std::string::size_type redirect = command.rfind(">>");
        if (redirect == std::string::npos)
            return 0;
        // For "ls >> /tmp/x" the last ">>" is at 3, so substr(5) gives " /tmp/x" and the erase
        // leaves "/tmp/x".
        std::string target = command.substr(redirect + 2);
        target.erase(0, target.find_first_not_of(' '));
        std::ifstream in(outputFile_, std::ios::binary);
        std::ofstream out(target, std::ios::binary | std::ios::app);
        out << in.rdbuf();
        return 0;
    }

private:
    std::string outputFile_;
};

} // namespace

qroFuzzHost& qroFuzzHost::get() {
    static qroFuzzHost host;
    return host;
}

qroFuzzHost::qroFuzzHost() {
    char pattern[] = "/tmp/qro-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        std::abort();
    root_ = made;
    std::filesystem::create_directories(root_ + "/opt/diruze/tmp");
    std::filesystem::create_directories(root_ + "/opt/diruze/vital");
    qroHost::setRoot(root_);
    qroSyslog::setSink([](int, const std::string&) {});
    // Static because setRunner gets a bare pointer that must stay valid after this constructor
    // returns.
    static FuzzRunner runner(root_ + "/fuzz-command-output");
    qroHost::setRunner(&runner);
}

qroFuzzHost::~qroFuzzHost() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

void qroFuzzHost::answer(const uint8_t* data, size_t size) {
    write("/fuzz-command-output", data, size);
}

void qroFuzzHost::write(const std::string& hostPath, const uint8_t* data, size_t size) const {
    std::ofstream out(path(hostPath), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
