#pragma once
// The test-event server: a daemon thread that serves qroCli's requests on
// the request FIFO. A request carries either a whole JSON event, forwarded
// to the RMC, or an event id, raised through the manager of its kind; each
// is answered with one reply packet on the client's own FIFO.

#include <pthread.h>

#include <atomic>
#include <string>

class QROServer {
public:
    // Starts the server thread; logs and returns when it cannot be created.
    static void initializeQROServer();
    // Sends the stop byte and waits for the server thread, as the manager
    // threads are waited for (qroResourceManager::stopWaitLimit()): a thread
    // still serving a request then (stuck behind a manager) is named in an
    // error line and left behind. False when it is left behind or running.
    static bool stopQROServer();

    static pthread_t thread;
};

// Stop pipe of the server: [0] read end (watched by the server), [1] write
// end (used by the stop); -1 while the server has none.
extern std::atomic<int> serStopPipeFd[2];
// The open request FIFO; -1 while the server has none.
extern std::atomic<int> fd;

// Server thread body. Returns null.
void* startTestEventServer(void*);
// Handles an event-id request ("<id>" or "<id> <16-digit location>").
// Returns the reply status: 0 when an event was handed over, 1 when the id
// names no known event and nothing was raised.
int sendTestEventWithEventId(const std::string& text);
// Builds and raises the system's own test event (id 708).
void generateTestEvent(int id);
// Writes the reply packet with the status to the client's reply FIFO.
void sendResponseToClient(int clientPID, int status);
// True when the text parses as JSON with more than one member.
bool jsonValidate(const std::string& text);
// Sends the text to the RMC as an event; 0 delivered, 1 not delivered.
int sendToRMC(const std::string& text);

// The same three for callers that hold the text in a char buffer. A null
// text is an empty one to the first two; sendToRMC sends nothing for it and
// returns 1.
void sendTestEventWithEventId(char* text);
bool jsonValidate(char* text);
int sendToRMC(char* text);
