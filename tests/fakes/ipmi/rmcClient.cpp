// Small driver of the RMC link for process-level runs against the preloaded
// RMC stand-in (and by hand):
//
//   qro_rmc_client send NAME [PAYLOAD | @FILE]   one RMC command; prints "result NAME RC"
//   qro_rmc_client threads T N SIZE              T threads, N commands each, SIZE-byte
//                                                payloads "T<t>C<n>:" padded with letters;
//                                                prints one "result" line per command
//   qro_rmc_client doorbell                      one doorbell read; prints "doorbell 0|1"
//   qro_rmc_client devid                         Get Device ID; prints "devid 0|1 <id>"
//
// Exit status 0 when every command succeeded, 1 otherwise, 2 on bad usage.

#include "core/IPMIUtils.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex outMutex;

int sendOne(const std::string& name, const std::string& payload) {
    ipmi::IPMIUtils link;
    int rc = link.RMC_CLI_Cmd_Execution(name, payload);
    std::lock_guard<std::mutex> lock(outMutex);
    printf("result %s %d\n", name.c_str(), rc);
    fflush(stdout);
    return rc;
}

std::string threadPayload(int t, int n, size_t size) {
    std::string p = "T" + std::to_string(t) + "C" + std::to_string(n) + ":";
    for (size_t i = 0; p.size() < size; ++i)
        p.push_back(static_cast<char>('a' + (t * 7 + n + i) % 26));
    return p;
}

int usage() {
    fprintf(stderr, "usage: qro_rmc_client send NAME [PAYLOAD|@FILE] | threads T N SIZE | doorbell | devid\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    std::string mode = argv[1];
    if (mode == "send" && argc >= 3) {
        std::string payload = argc >= 4 ? argv[3] : "";
        if (!payload.empty() && payload[0] == '@') {
            std::ifstream f(payload.substr(1), std::ios::binary);
            if (!f)
                return usage();
            std::stringstream ss;
            ss << f.rdbuf();
            payload = ss.str();
        }
        return sendOne(argv[2], payload) == 0 ? 0 : 1;
    }
    if (mode == "threads" && argc == 5) {
        int threads = atoi(argv[2]), count = atoi(argv[3]);
        size_t size = strtoul(argv[4], nullptr, 10);
        std::atomic<int> failures{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int n = 0; n < count; ++n)
                    if (sendOne("MPEventGen", threadPayload(t, n, size)) != 0)
                        ++failures;
            });
        for (auto& th : pool)
            th.join();
        return failures ? 1 : 0;
    }
    if (mode == "doorbell") {
        ipmi::IPMIUtils link;
        bool wanted = link.checkIPMIDBRequest();
        printf("doorbell %d\n", wanted ? 1 : 0);
        return 0;
    }
    if (mode == "devid") {
        ipmi::_GET_DEVICE_ID id{};
        bool ok = GetDeviceIdInfo(id);
        printf("devid %d %u\n", ok ? 1 : 0, id.deviceId);
        return ok ? 0 : 1;
    }
    return usage();
}
