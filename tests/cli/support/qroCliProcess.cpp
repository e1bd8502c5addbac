/*
 * Starts a program with a given argument list and environment, then gathers both output streams
 * and the exit status. The parent reads standard output to its end, then standard error, and reaps
 * the child last.
 */
#include "qroCliProcess.h"

#include <sys/wait.h>
#include <unistd.h>

qroCliRun runQroCli(const std::string& program, const std::string& root, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
    // Everything is built before fork: the test process has threads.
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<std::string> envText{"QRO_HOST_ROOT=" + root};
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    // These pointers refer into the strings above, which must not change or move before execve.
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    qroCliRun run;
    int out[2];
    int err[2];
    if (pipe(out) != 0)
        return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    run.pid = fork();
    if (run.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        _exit(127);
    }
    // While the parent holds a write end open, its reads never reach end of file.
    close(out[1]);
    close(err[1]);
    // Standard error is short (a few lines), so it fits its pipe meanwhile.
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        run.err.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    if (run.pid > 0)
        waitpid(run.pid, &status, 0);
    // A child killed by signal 9 yields 1009, out of range of real exit codes.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
    return run;
}
