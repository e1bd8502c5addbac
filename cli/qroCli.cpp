// qroCli: asks the running daemon to raise a test event by its id, or to
// forward an event document given as JSON text or as a JSON file.
//
// Exit status 0 only when everything asked for was done; 1 for any argument
// error, a failed request or an event the daemon could not deliver.

#include <getopt.h>
#include <signal.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/qroTestEventRequest.h"
#include "common/Logger.h"
#include "common/qroConfig.h"
#include "common/qroHost.h"
#include "common/qroStrUtils.h"
#include "core/qroMessagePipe.h"

namespace {

constexpr std::size_t EVENT_ID_BUFFER_SIZE = 50;
constexpr std::size_t LOCATION_LENGTH = 16;

const char* const SHORT_USAGE = " [-t|--test-event eventid] [-h]";
const char* const LONG_USAGE =
    " [-t|--test-event eventid] [-l|--physical-location physicallocation] [-p|--json-packet jsonpacket]"
    " [-f|--json-file jsonfilename] [-h]";
const char* const LONG_HELP =
    " [-t|--test-event eventid] [-l|--physical-location  physicallocation] [-p|--json-packet jsonpacket]"
    " [-f|--json-file jsonfilename] [-h]";

const option LONG_OPTIONS[] = {
    {"json-file", required_argument, nullptr, 'f'},
    {"json-packet", required_argument, nullptr, 'p'},
    {"test-event", required_argument, nullptr, 't'},
    {"physical-location", required_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void printUsage(const char* program, const char* text) {
    fputs(program, stdout);
    fputs(text, stdout);
    fputs("\n", stdout);
}

// Every ending goes through here, so no reply FIFO is left behind.
int finish(int status) {
    removeClientPipe();
    fflush(stdout);
    return status;
}

// A stop by signal removes the reply FIFO first, then ends the process by
// the same signal (so the caller sees a non-zero status).
void endBySignal(int signal) {
    removeClientPipeNow();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void installStopHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

// The event id is a number written in decimal digits only.
bool allDigits(const char* text) {
    if (*text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

bool isLocation(const char* text) {
    if (strlen(text) != LOCATION_LENGTH)
        return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (!isxdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

// strtol in base 10; no number, or one beyond int, gives 0 (a wrapped value
// could otherwise turn into a known id).
int toEventId(const char* text) {
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

// Outcome of a -p or -f request; false ends the run with status 1.
bool requestDone(int result) {
    if (result == -1) {
        fputs("QRO CLI failed. Please check log for details.", stdout);
        fputs("\n", stdout);
    }
    return result == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Under a host root that cannot be used no log could be written and no
    // daemon found.
    const std::string rootProblem = qroHost::rootProblem();
    if (!rootProblem.empty()) {
        fprintf(stderr, "The host root %s (QRO_HOST_ROOT) cannot be used: %s; qroCli does not start.\n",
                qroHost::root().c_str(), rootProblem.c_str());
        return 1;
    }
    // A daemon that goes away mid-request must give a failure, not a signal.
    signal(SIGPIPE, SIG_IGN);
    installStopHandlers();
    // Any other ending (the logger's own when it cannot start) takes the
    // reply FIFO along too.
    atexit(removeClientPipeNow);
    // Started before any FIFO exists; when it cannot start it says why on
    // standard error and ends the run.
    CPlusPlusLogging::Logger::loggerInit();

    // The configuration accepts the mode in any letter case.
    const bool injectMode = qroConfig::isEquals(qroConfig::getInstance()->getTestEventSettings(), "inject");
    if (argc == 1) {
        printUsage(argv[0], injectMode ? LONG_USAGE : SHORT_USAGE);
        return finish(0);
    }

    const char* optionString = injectMode ? ":hvt:p:f:l:" : ":hvt:";
    int eventId = 0;
    bool haveEventId = false;
    bool haveLocation = false;
    char eventIdBuffer[EVENT_ID_BUFFER_SIZE] = {};
    bool delivered = true;  // every reply so far said the event reached the RMC

    int c;
    while ((c = getopt_long(argc, argv, optionString, LONG_OPTIONS, nullptr)) != -1) {
        switch (c) {
        case 't':
            if (strlen(optarg) >= EVENT_ID_BUFFER_SIZE) {
                printf("qroCli: Event id text is too long (at most %zu characters).\n", EVENT_ID_BUFFER_SIZE - 1);
                return finish(1);
            }
            if (!allDigits(optarg)) {
                fputs(injectMode ? "qroCli: Please enter valid eventID.\n" : "Please provide valid EVENTID to qroCli.\n",
                      stdout);
                return finish(1);
            }
            eventId = toEventId(optarg);
            memset(eventIdBuffer, 0, sizeof eventIdBuffer);
            memcpy(eventIdBuffer, optarg, strlen(optarg));
            haveEventId = true;
            haveLocation = false;
            if (!(injectMode || eventId == 708)) {
                fputs("Please provide valid EVENTID to qroCli.\n", stdout);
                return finish(1);
            }
            break;
        case 'l':
            if (!haveEventId) {
                fputs("qroCli: option '-l' should follow option '-t'.\n", stdout);
                return finish(1);
            }
            if (haveLocation) {
                fputs("qroCli: option '-l' may be given only once.\n", stdout);
                return finish(1);
            }
            if (!isLocation(optarg)) {
                fputs("qroCli: invalid Physical Location. \n", stdout);
                fputs("qroCli: Physical Location should be 16 chars. \n", stdout);
                return finish(1);
            }
            haveLocation = true;
            Str_Strcat(eventIdBuffer, " ", sizeof eventIdBuffer);
            Str_Strcat(eventIdBuffer, optarg, sizeof eventIdBuffer);
            break;
        case 'p':
        case 'f': {
            uint32_t status = QRO_STATUS_DELIVERED;
            int result = sendTestEventRequest(c == 'p' ? QRO_REQUEST_JSON_PACKET : QRO_REQUEST_JSON_FILE, optarg,
                                              &status);
            if (!requestDone(result))
                return finish(1);
            delivered = delivered && status == QRO_STATUS_DELIVERED;
            break;
        }
        case 'h':
            printUsage(argv[0], injectMode ? LONG_HELP : SHORT_USAGE);
            break;
        case ':':
            printf(" option %c requires an argument\n", optopt);
            return finish(1);
        default:
            // An unknown long option has no letter to report: name its text.
            if (c == '?' && optopt == 0)
                printf(" option %s is invalid: ignored\n", argv[optind - 1]);
            else
                printf(" option %c is invalid: ignored\n", c == '?' ? optopt : c);
            return finish(1);
        }
    }

    if (!haveEventId)
        return finish(delivered ? 0 : 1);

    int type = getEventType(eventId);
    if (type < 1 || type > 8) {
        fputs("qroCli: Please enter valid eventID.\n", stdout);
        return finish(1);
    }
    uint32_t status = QRO_STATUS_DELIVERED;
    int result = sendTestEventRequest(QRO_REQUEST_EVENT_ID, eventIdBuffer, &status);
    if (!requestDone(result))
        return finish(1);
    return finish(delivered && status == QRO_STATUS_DELIVERED ? 0 : 1);
}
