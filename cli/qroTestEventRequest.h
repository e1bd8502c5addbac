#pragma once
// Client side of the test-event exchange with the running daemon: checks an
// event document before it is sent, writes one request packet to the
// daemon's FIFO and waits (bounded) for the reply on the client's own FIFO.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/qroMessagePipe.h"

// What the argument of a request is.
enum QRO_CLI_REQUEST_KIND {
    QRO_REQUEST_JSON_FILE = 0,    // a path to a JSON event document
    QRO_REQUEST_JSON_PACKET = 1,  // the JSON event document itself
    QRO_REQUEST_EVENT_ID = 2,     // "<id>" or "<id> <16-character location>"
};

// Host path of this process's reply FIFO ("/var/run/trvqrocli<pid>"), set
// by the first request; empty before it.
extern char clientPipePath[QRO_CLIENT_PIPE_PATH_SIZE];

// True when the document may be sent; prints the reason when not.
bool validateTestEventJson(const std::string& text);

// One request and its reply. 0 when a reply arrived (whatever its status,
// which goes to replyStatus when given), -1 when the exchange failed, -2 for
// a refused document or an unknown kind. Prints the reply's meaning.
int sendTestEventRequest(int kind, const std::string& argument, uint32_t* replyStatus = nullptr);

// Removes the reply FIFO named by clientPipePath, when there is one.
void removeClientPipe();
// The same with async-signal-safe calls only, for signal handlers and exit.
void removeClientPipeNow();
