#include "adapters/fc/fcDevListMap.h"

// Stand-in rows: the maker's product ids, names and part numbers are not
// ours to ship. These rows have the table's form and cover what it is used
// for: two HBA makers under one subsystem vendor id, both part-number
// columns, and ids that differ in one place only. The sample host's QLogic
// adapter (1077:2261, subsystem 1077:029b) is the first row.
const std::map<std::vector<int>, DEV_LIST> fcDevListMap = {
    {{0x1077, 0x2261, 0x1077, 0x029b}, {"Stand-in 32Gb Dual-Port FC HBA (QLogic)", "SB302-Q32D", "SB202-Q32D"}},
    {{0x1077, 0x2261, 0x1077, 0x029c}, {"Stand-in 32Gb Single-Port FC HBA (QLogic)", "SB302-Q32S", "SB202-Q32S"}},
    {{0x1077, 0x2031, 0x1077, 0x0263}, {"Stand-in 16Gb Dual-Port FC HBA (QLogic)", "SB302-Q16D", "SB202-Q16D"}},
    {{0x1077, 0x2031, 0x1077, 0x0264}, {"Stand-in 16Gb Single-Port FC HBA (QLogic)", "SB302-Q16S", "SB202-Q16S"}},
    {{0x1077, 0x2532, 0x1077, 0x015d}, {"Stand-in 8Gb Dual-Port FC HBA (QLogic)", "SB302-Q08D", "SB202-Q08D"}},
    {{0x10df, 0xf400, 0x1077, 0x0e30}, {"Stand-in 32Gb Dual-Port FC HBA (Emulex)", "SB302-E32D", "SB202-E32D"}},
    {{0x10df, 0xf400, 0x1077, 0x0e31}, {"Stand-in 32Gb Single-Port FC HBA (Emulex)", "SB302-E32S", "SB202-E32S"}},
    {{0x10df, 0xf100, 0x1077, 0x0e10}, {"Stand-in 16Gb Dual-Port FC HBA (Emulex)", "SB302-E16D", "SB202-E16D"}},
    {{0x10df, 0xf100, 0x1077, 0x0e11}, {"Stand-in 16Gb Single-Port FC HBA (Emulex)", "SB302-E16S", "SB202-E16S"}},
    {{0x10df, 0xe300, 0x1077, 0x0e20}, {"Stand-in 8Gb Dual-Port FC HBA (Emulex)", "SB302-E08D", ""}},
};

const std::map<std::string, fcState> fcStateMap = {
    {"Linkdown", fcState::Linkdown},
    {"Error", fcState::Error},
    {"Offline", fcState::Offline},
    {"Online", fcState::Online},
    {"DiagnosticMode", fcState::DiagnosticMode},
    {"Loopback", fcState::Loopback},
    {"Bypassed", fcState::Bypassed},
};
