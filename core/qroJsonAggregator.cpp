/*
 * Collects the managers' inventory records into one JSON document and sends it to the RMC from a
 * single thread. sendInventory(false) starts that thread; it waits for the managers to be ready,
 * pushes once, then pushes again on each interval or on sendInventory(true).
 * createInventoryJsonString gathers shared record texts into sections, and sendJsonString streams
 * them through writePieces. cmutex guards the stop and push flags and is released while a document
 * is built and sent. firstInventoryPushComplete is atomic because event code reads it without that
 * mutex.
 */
#include "core/qroJsonAggregator.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "common/Logger.h"
#include "common/qroClock.h"
#include "common/qroConfig.h"
#include "common/qroJson.h"
#include "common/qroLogLine.h"
#include "core/IPMIUtils.h"
#include "core/qroCondWait.h"
#include "core/qroFactory.h"
#include "core/qroRecordCache.h"
#include "core/qroResourceManager.h"

using CPlusPlusLogging::Logger;

namespace {

const char* const MODULE = "JSON_AGGR";
// Covers kinds without a manager as well; the loops pass over them when createInstance returns
// null.
const int LAST_KIND = 7;
// Counted from 0, so there are nine queries at most.
const int LAST_READINESS_QUERY = 8;

// Where the storage-type records of kinds 2 and 4 go, by inventory type.
struct StorageSection {
    int type;
    const char* key;
};
const StorageSection STORAGE_SECTIONS[] = {
    {1, "StorageControllers"}, {2, "Drives"}, {3, "Volumes"}, {4, "StorageEnclosures"}};
// Uses the same keys as the first two entries above, so records of kinds 2 and 4 end up in the
// same arrays.
const StorageSection NVME_SECTIONS[] = {{1, "StorageControllers"}, {2, "Drives"}};

} // namespace

pthread_t qroJsonAggregator::thread;
// Tells the stop whether thread holds a handle that still has to be joined.
bool qroJsonAggregator::threadStarted = false;
pthread_mutex_t qroJsonAggregator::cmutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t qroJsonAggregator::cond = PTHREAD_COND_INITIALIZER;
bool qroJsonAggregator::stopAggr = false;
// Starts true so that the first push follows the readiness check directly, without a full push
// interval in between.
bool qroJsonAggregator::pushInventory = true;
std::atomic<bool> qroJsonAggregator::firstInventoryPushComplete{false};
std::map<int, std::string> qroJsonAggregator::qro_RM_to_string;

qroJsonAggregator::qroJsonAggregator() {
    // Kind 4 has no entry because its keys come from NVME_SECTIONS. The map is static but filled
    // here, so it is empty until getInstance has first run.
    qro_RM_to_string = {{0, "FibreChannelDevices"}, {1, "Oem"},
                        {2, "StorageControllers"},  {3, "EthernetDevices"},
                        {5, "Processors"},          {6, "InfiniBandDevices"},
                        {7, "TrustedPlatformModule"}};
}

qroJsonAggregator* qroJsonAggregator::getInstance() {
    static qroJsonAggregator instance;
    return &instance;
}

bool qroJsonAggregator::isInventorySent() {
    return firstInventoryPushComplete.load();
}

// Has two separate uses: true asks the running thread for a push, false creates that thread. Call
// it with false once per run, as a second call would overwrite the handle that the stop joins.
void qroJsonAggregator::sendInventory(bool request) {
    Logger* logger = Logger::getInstance();
    if (request) {
        pthread_mutex_lock(&cmutex);
        pushInventory = true;
        // Before the first push is complete the thread may be in a readiness wait, which a signal
        // would cut short. The flag is set all the same, so a request made while the first
        // document is being sent leads to a second push right after it.
        if (firstInventoryPushComplete.load()) {
            logger->debug("Request to send inventory", MODULE, __LINE__);
            pthread_cond_signal(&cond);
        } else {
            logger->debug("Dropping inventory send request", MODULE, __LINE__);
        }
        pthread_mutex_unlock(&cmutex);
        return;
    }

    logger->debug("Creating Json Aggregator thread", MODULE, __LINE__);
    int result = pthread_create(&thread, nullptr, startInventoryPushThread, nullptr);
    if (result != 0) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Error: Unable to create thread: %d",
                     result);
        return;
    }
    threadStarted = true;
}

void* startInventoryPushThread(void*) {
    qroJsonAggregator::getInstance()->initializeCachePush();
    return nullptr;
}

void qroJsonAggregator::initializeCachePush() {
    // A setting of 60 gives 3600 seconds before scaling.
    long pushInterval =
        static_cast<long>(qroConfig::getInstance()->getInventoryPushIntervalSettings()) * 60;

    pthread_mutex_lock(&cmutex);
    // False means a stop or an unreadable clock; the thread then ends without a push and
    // isInventorySent stays false.
    if (!checkIfInventoryReady()) {
        pthread_mutex_unlock(&cmutex);
        return;
    }
    for (;;) {
        if (stopAggr)
            break;
        // Tested before sleeping, because a request made during the last push had no waiting
        // thread to wake.
        if (!pushInventory) {
            // A timeout, a request or a spurious wake-up all lead to a push.
            if (!aggrThreadSleep(pushInterval) || stopAggr)
                break;
        }
        // Cleared before the document is built: a request that arrives meanwhile sets it again and
        // gets a push of its own, where clearing it afterwards would lose that request.
        pushInventory = false;
        // Released for the whole build and send, so sendInventory(true) and the stop do not block
        // on a slow RMC transfer.
        pthread_mutex_unlock(&cmutex);
        createInventoryJsonString();
        pthread_mutex_lock(&cmutex);
    }
    pthread_mutex_unlock(&cmutex);
}

// Called with cmutex held. Each round waits first and asks afterwards, so even managers that are
// ready at once cost one interval; with an interval of 20, nine rounds take up to 180 seconds
// before scaling.
bool qroJsonAggregator::checkIfInventoryReady() {
    Logger::getInstance()->debug("Entry checkIfInventoryReady", MODULE, __LINE__);
    long queryInterval = static_cast<long>(qroConfig::getInstance()->getInventoryQueryInterval());
    qroConfig* config = qroConfig::getInstance();
    qroFactory factory;

    for (int iteration = 0; iteration <= LAST_READINESS_QUERY; ++iteration) {
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__,
                     "Aggregator thread sleeping for %ld sec iteration no. %d", queryInterval,
                     iteration + 1);
        // A stop that came before this wait began would not wake it.
        if (stopAggr || !aggrThreadSleep(queryInterval) || stopAggr)
            return false;

        bool ready = true;
        for (int kind = 0; kind <= LAST_KIND; ++kind) {
            if (!config->isResourceEnabled(kind))
                continue;
            qroResourceManager* manager = factory.createInstance(kind);
            // The managers are asked with cmutex held, so isInventoryReady must not call
            // sendInventory(true), which would lock it again on the same thread.
            if (manager == nullptr || manager->isInventoryReady(iteration))
                continue;
            // The loop goes on, so every manager that is not ready is named in the log in each
            // round.
            ready = false;
            qrolog::line(qrolog::Level::Info, MODULE, __LINE__, "RM %d not ready with inventory",
                         kind);
        }
        if (ready)
            return true;
    }
    // The first push goes out whatever the answers; a manager still without
    // cache asks for a push of its own once it has one.
    return true;
}

// Needs cmutex held; the wait releases it and takes it back. A timeout and a signal both give
// true, so callers must test the flags again themselves.
bool qroJsonAggregator::aggrThreadSleep(long seconds) {
    if (!qroCondWaitFor(&cond, &cmutex, qroClock::scaledSeconds(seconds))) {
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__,
                     "Failed to get current time! (errno: %d)", errno);
        return false;
    }
    Logger::getInstance()->debug("Thread signaled", MODULE, __LINE__);
    return true;
}

void qroJsonAggregator::createInventoryJsonString() {
    Logger* logger = Logger::getInstance();
    qroConfig* config = qroConfig::getInstance();
    qroFactory factory;
    // The managers' own record texts, shared: the document is written from
    // them, with no tree and no copy of a record in between.
    std::map<std::string, Section> sections;

    for (int kind = 0; kind <= LAST_KIND; ++kind) {
        if (!config->isResourceEnabled(kind))
            continue;
        qroResourceManager* manager = factory.createInstance(kind);
        if (manager == nullptr)
            continue;
        int result = 0;
        std::shared_ptr<const qroRecordTexts> texts;
        if (kind == 2 || kind == 4) {
            const StorageSection* list = kind == 2 ? STORAGE_SECTIONS : NVME_SECTIONS;
            size_t count = kind == 2 ? std::size(STORAGE_SECTIONS) : std::size(NVME_SECTIONS);
            for (size_t i = 0; i < count; ++i) {
                // Each type starts from a null pointer, so what is tested below comes from this
                // call alone.
                texts.reset();
                // Overwritten for each type, so the debug line below shows the result of the last
                // one.
                result = manager->getInventoryJsonTexts(list[i].type, texts);
                if (texts != nullptr && !texts->empty())
                    sections[list[i].key].lists.push_back(std::move(texts));
            }
        } else {
            result = manager->getInventoryJsonTexts(0, texts);
            if (texts != nullptr && !texts->empty()) {
                Section& section = sections[qro_RM_to_string[kind]];
                section.single = kind == 1 || kind == 7;  // one record, assigned
                // Moves the shared pointer, not the texts; the manager's list stays alive for as
                // long as the section refers to it.
                section.lists.push_back(std::move(texts));
            }
        }
        qrolog::line(qrolog::Level::Debug, MODULE, __LINE__, "RM inventory type: [%d]", result);
    }

    // Empty when no enabled manager returned a record; nothing is sent then.
    if (sections.empty()) {
        logger->warning("No inventory information found!", MODULE, __LINE__);
    } else {
        document = std::move(sections);
        sendJsonString();
    }
    // Set even when nothing was sent or the RMC refused the document. From here on ordinary events
    // pass the gate in generateEvent, and push requests signal the thread.
    firstInventoryPushComplete.store(true);
}

// Uses up its input: the vector keeps its size, but each element is null afterwards.
std::shared_ptr<const qroRecordTexts> qroJsonAggregator::writeRecordTexts(
    std::vector<Json::Value>& records) {
    auto texts = std::make_shared<qroRecordTexts>();
    texts->reserve(records.size());
    for (Json::Value& record : records) {
        texts->push_back(qroRecordCache::text(record));
        record = Json::Value();  // the value is the larger form: let it go at once
    }
    return texts;
}

// Appends to records and keeps what is already there. An unreadable text is skipped, so fewer
// records than texts may be added.
void qroJsonAggregator::readRecordTexts(const qroRecordTexts& texts, std::vector<Json::Value>& records) {
    records.reserve(records.size() + texts.size());
    for (const std::string& text : texts) {
        Json::Value record;
        std::string error;
        if (!qroJson::parse(text, record, error)) {
            // Written by writeRecordTexts, so never expected.
            qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Unreadable record text left out: %s",
                         error.c_str());
            continue;
        }
        records.push_back(std::move(record));
    }
}

namespace {

// The document's text in order, piece by piece, to put (a record text is one
// piece) until put returns false. Both the written document and the one sent
// to the RMC come from here, so they cannot differ.
template <typename Put>
void writePieces(const std::map<std::string, qroJsonAggregator::Section>& sections, Put&& put) {
    static const char HEAD[] = "{\"HostDataCollection\":{";
    static const char TAIL[] = "}}";
    // strlen leaves out the terminating null character, which must not reach the document.
    auto literal = [&put](const char* text) { return put(text, strlen(text)); };
    auto text = [&put](const std::string& piece) { return put(piece.data(), piece.size()); };

    // A document needs a key with a record; an assigned key counts by the
    // text of its last one.
    bool any = false;
    for (const auto& entry : sections) {
        const qroJsonAggregator::Section& section = entry.second;
        const std::string* last = nullptr;
        for (const auto& list : section.lists)
            if (!list->empty())
                last = &list->back();
        // A list key counts with one record, even an empty text; a single key needs a last record
        // that is not empty.
        if (last != nullptr && (!section.single || !last->empty())) {
            any = true;
            break;
        }
    }
    // Without such a key not even the braces are written, so the document has size 0.
    if (!any)
        return;

    // Example: "Drives" with the lists [a] and [b], and a single "Oem" with x, give
    // {"HostDataCollection":{"Drives":[a,b],"Oem":x}}; the map puts the keys in sorted order.
    if (!literal(HEAD))
        return;
    // True until a key has been written; it decides whether the next key needs a comma before it.
    bool first = true;
    for (const auto& [key, section] : sections) {
        const std::string* last = nullptr;
        bool opened = false;
        for (const auto& list : section.lists) {
            for (const std::string& record : *list) {
                // Only the last record of a single section is kept, and it is written after the
                // loops: the records a and b give just b, without brackets.
                if (section.single) {
                    last = &record;
                    continue;
                }
                // The key is opened at its first record, so a section whose lists are all empty
                // leaves no trace.
                if (!opened) {
                    if (!literal(first ? "\"" : ",\"") || !text(key) || !literal("\":["))
                        return;
                    opened = true;
                    first = false;
                } else if (!literal(",")) {
                    // A refused piece ends the writing at once and leaves the text incomplete; the
                    // caller knows this only from its own put.
                    return;
                }
                if (!text(record))
                    return;
            }
        }
        if (opened && !literal("]"))
            return;
        if (last != nullptr) {
            if (!literal(first ? "\"" : ",\"") || !text(key) || !literal("\":") || !text(*last))
                return;
            first = false;
        }
    }
    literal(TAIL);
}

// A dry run of the writer that adds up lengths without copying any record, so the size matches
// what a later run over the same sections produces.
size_t documentSize(const std::map<std::string, qroJsonAggregator::Section>& sections) {
    size_t size = 0;
    writePieces(sections, [&size](const char*, size_t n) {
        size += n;
        return true;
    });
    return size;
}

// The document as an RMC payload: sent from the records' texts as the
// packets fill, never held whole.
class DocumentPayload : public ipmi::RMCPayload {
public:
    // Keeps a reference, so the sections must outlive the payload and stay unchanged; the size is
    // measured once, here.
    explicit DocumentPayload(const std::map<std::string, qroJsonAggregator::Section>& sections)
        : sections_(sections), size_(documentSize(sections)) {}
    size_t size() const override { return size_; }
    // Starts from the beginning on each call, so the same document can be written more than once.
    void write(const std::function<bool(const char*, size_t)>& put) const override {
        writePieces(sections_, put);
    }
    std::string text() const override { return qroJsonAggregator::writeDocument(sections_); }

private:
    const std::map<std::string, qroJsonAggregator::Section>& sections_;
    const size_t size_;
};

} // namespace

std::string qroJsonAggregator::writeDocument(const std::map<std::string, Section>& sections) {
    // The text is sized first, so it is allocated once and at its length.
    std::string out;
    out.reserve(documentSize(sections));
    writePieces(sections, [&out](const char* piece, size_t n) {
        out.append(piece, n);
        return true;
    });
    return out;
}

namespace {

// Lets the writer append to the result itself: an ostringstream would hold
// the whole text twice on the way out.
class StringSink : public std::streambuf {
public:
    explicit StringSink(std::string& out) : out_(out) {}

protected:
    // The sink sets up no buffer, so single characters arrive here and go straight into the
    // string. An end-of-file argument adds nothing and still reports success.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            out_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    // Takes longer runs in one append; returning n tells the stream that all of it was accepted.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        out_.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string& out_;
};

} // namespace

std::string qroJsonAggregator::writeSingleLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put everything on one line; line feeds inside strings
    // are escaped in JSON anyway.
    builder["indentation"] = "";
    std::string text;
    StringSink sink(text);
    std::ostream stream(&sink);
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(value, &stream);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void qroJsonAggregator::sendJsonString() {
    Logger* logger = Logger::getInstance();
    // Takes the sections out of the member, so the record texts are let go when this call ends and
    // not held until the next push. The clear below gives the moved-from map a defined empty
    // state.
    std::map<std::string, Section> sections = std::move(document);
    document.clear();
    logger->info("*************printing final Json String*******", MODULE, __LINE__);
    // The whole document can run to megabytes: only a debug log carries it,
    // and only then is it written out as one text.
    if (qrolog::enabled(qrolog::Level::Debug))
        logger->debug(writeDocument(sections), MODULE, __LINE__);

    int result;
    {
        ipmi::IPMIUtils link;
        // The payload is a temporary that refers to the local sections; both live until the
        // command has returned.
        result = link.RMC_CLI_Cmd_Execution("WriteInventory", DocumentPayload(sections));
    }
    // A failure is only logged; the next timed or requested push sends a fresh document.
    if (result == 1)
        logger->error("An Error occurred in delivering inventory string to RMC!", MODULE, __LINE__);
    else
        logger->debug("Success in delivering inventory string to RMC!", MODULE, __LINE__);
}

// Blocks until a push in progress has ended, since the thread looks at stopAggr only between
// pushes and around its waits.
void qroJsonAggregator::stopqroJsonAggregator() {
    Logger* logger = Logger::getInstance();
    logger->debug("Stopping qroJsonAggr", MODULE, __LINE__);
    pthread_mutex_lock(&cmutex);
    stopAggr = true;
    pthread_cond_signal(&cond);
    // Released before the join, because the thread needs cmutex to leave its wait.
    pthread_mutex_unlock(&cmutex);
    logger->debug("Signaled for stop.", MODULE, __LINE__);

    // If no thread was started the flag stays set, and checkIfInventoryReady returns false at its
    // first test.
    if (!threadStarted)
        return;
    int result = pthread_join(thread, nullptr);
    // Cleared so that a second stop does not join the same handle again.
    threadStarted = false;
    if (result != 0)
        qrolog::line(qrolog::Level::Error, MODULE, __LINE__, "Error: Unable to join thread: %d",
                     result);
}
