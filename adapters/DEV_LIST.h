#pragma once
// Value record of the adapter model tables (Ethernet and Fibre Channel): the
// model name and the part number of each platform family, NUL-terminated.

struct DEV_LIST {
    char modelName[255];
    char partNumber0302[50];  // platform ids 1590PID03020101 and 1590PID03020102
    char partNumber0202[50];  // platform id 1590PID02020001
};
