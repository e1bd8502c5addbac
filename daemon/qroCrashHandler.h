#pragma once
// Crash report for SIGSEGV and SIGABRT: the faulting and instruction
// addresses and a back-trace of the faulting thread go to the log, then the
// signal is raised again with its default action, so the process ends as it
// would have without the handler.
//
// The report never waits for long: when the logger's lock is held (the fault
// may have hit while this thread was writing a line) or the report cannot be
// finished in time (a fault inside the memory allocator), the same lines go
// to standard error with async-signal-safe calls instead.

#include <csignal>

// Loads what back-traces need, arms the watchdog's handler and gives the
// calling thread an alternate signal stack, so that a stack overflow is
// reported too; call once, from the thread that starts the daemon, before
// installing unhandledExceptionHandler.
void prepareCrashHandler();

// sigaction flags for unhandledExceptionHandler.
constexpr int CRASH_HANDLER_FLAGS = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;

// The handler itself, installed with CRASH_HANDLER_FLAGS.
void unhandledExceptionHandler(int signal, siginfo_t* info, void* context);
