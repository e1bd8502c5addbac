// Every global that libqro's own objects define is in libqro.so's dynamic
// symbols. A class, C function or global that libqro.map names in none of
// its patterns is otherwise left local, then dropped as unreachable, and no
// call through the interface notices. Read with binutils' nm: the objects
// of the folders' object libraries, and the built library.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                &free);
    return status == 0 && text ? std::string(text.get()) : symbol;
}

// What the library leaves local on purpose: the code of templates (the
// standard library's and jsoncpp's, instantiated here, and our own, which
// a program instantiates for itself), thunks, construction vtables, guard
// variables and the hidden references of exception handling.
bool leftLocal(const std::string& symbol) {
    // The sanitizers' indicators of our globals (the globals are checked
    // themselves), and code of the standard library's and jsoncpp's, whose
    // demangled names may begin with a return type: told by their mangled
    // prefix, placement new and delete among them.
    for (const char* prefix : {"DW.ref.", "__odr_asan.", "_ZSt", "_ZNSt", "_ZNKSt", "_ZN9__gnu_cxx",
                               "_ZNK9__gnu_cxx", "_ZN4Json", "_ZNK4Json", "_ZnwmPv", "_ZnamPv", "_ZdlPvS_",
                               "_ZdaPvS_"}) {
        if (symbol.rfind(prefix, 0) == 0)
            return true;
    }
    const std::string name = demangled(symbol);
    for (const char* prefix : {"virtual thunk to ", "non-virtual thunk to ", "covariant return thunk to ",
                               "construction vtable for ", "guard variable for "}) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    std::string entity = name;
    // A template's deduced return type stands before its name.
    if (entity.rfind("decltype (", 0) == 0) {
        int depth = 0;
        std::string::size_type i = std::string("decltype ").size();
        for (; i < entity.size(); ++i) {
            depth += entity[i] == '(' ? 1 : entity[i] == ')' ? -1 : 0;
            if (depth == 0)
                break;
        }
        entity.erase(0, i + 1);
    }
    entity = entity.substr(0, entity.find('('));
    static const std::regex namespaces("^(vtable for |VTT for |typeinfo for |typeinfo name for )?"
                                       "(std|__gnu_cxx|Json)::");
    if (std::regex_search(entity, namespaces))
        return true;
    // Template arguments stand before the parameter list; an operator's own
    // '<' does not count.
    static const std::regex lessOperators("operator(<<=|<<|<=>|<=|<)");
    entity = std::regex_replace(entity, lessOperators, "operator");
    return entity.find('<') != std::string::npos;
}

struct Command {
    int status = -1;
    std::vector<std::string> lines;
};

Command run(const std::string& command) {
    Command result;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return result;
    char buffer[8192];
    std::string text;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    int status = pclose(out);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.lines.push_back(line);
    return result;
}

std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> objectFiles() {
    std::vector<std::string> objects;
    std::ifstream in(QRO_LIBQRO_OBJECTS);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            objects.push_back(line);
    }
    return objects;
}

} // namespace

TEST(LibraryExports, AllowListTellsTemplateAndRuntimeCodeFromOurOwn) {
    const struct {
        const char* symbol;
        bool local;
    } cases[] = {
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", true},        // std::vector<int>::push_back
        {"_ZN4Json5ValueD2Ev", true},                          // Json::Value::~Value
        {"_ZTVSt23_Sp_counted_ptr_inplaceIiSaIvELN9__gnu_cxx12_Lock_policyE2EE", true},
        {"_ZSt4sortIPiEvT_S1_", true},                         // void std::sort<int*>(int*, int*)
        {"_ZN18qroRegistryManagerIP28IqroStorageControllerFactoryEC2ES1_", true},
        {"_ZTv0_n24_N11qroDiskInfoD1Ev", true},                // virtual thunk
        {"_ZThn16_N11qroDiskInfoD1Ev", true},                  // non-virtual thunk
        {"_ZTCN11qroDiskInfoE0_13qroStatusInfo", true},        // construction vtable
        {"_ZGVZN20qroStoreLibInterface11getInstanceEvE8instance", true},
        {"DW.ref.__gxx_personality_v0", true},
        {"__odr_asan.slots", true},                            // the sanitizer's, for a global
        // char const (&std::forward<char const (&) [11]>(...)) [11]
        {"_ZSt7forwardIRA11_KcEOT_RNSt16remove_referenceIS3_E4typeE", true},
        {"_ZNK9__gnu_cxx5__ops15_Iter_less_iterclIPKiS4_EEbT_T0_", true},
        {"_ZnwmPv", true},                                     // placement new
        // decltype (...) qroStoreLibInterface::copyOf<...>(...)
        {"_ZN20qroStoreLibInterface6copyOfISt6vectorINS_9CTRL_INFOESaIS2_EEZNS_6copyOf"
         "IS4_EET_RKS6_S8_EUlRKS4_E_EEDTclfp1_fp_EES8_S8_T0_",
         true},
        {"_ZN17qroFCDevicePhyLocC2Ev", false},                 // an inline member of our own
        {"_ZN8qroEventC1Ev", false},                           // qroEvent::qroEvent()
        {"_ZN8qroEvent3setERKSt6vectorIiSaIiEE", false},       // template types as parameters only
        {"_ZlsRSoRK8qroEvent", false},                         // operator<<(std::ostream&, qroEvent const&)
        {"_ZltRK8qroEventS1_", false},                         // operator<
        {"_ZTV8qroDummy", false},                              // vtable for qroDummy
        {"_ZTI8qroDummy", false},
        {"_ZN8qroUtils10getUTCTimeB5cxx11Ev", false},
        {"_ZZN20qroStoreLibInterface11getInstanceEvE8instance", false},
        {"qroNewCFunction", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.local, leftLocal(c.symbol)) << c.symbol << " = " << demangled(c.symbol);
}

TEST(LibraryExports, EveryGlobalOfTheLibrarysObjectsIsExported) {
    const std::vector<std::string> objects = objectFiles();
    ASSERT_FALSE(objects.empty()) << "no object files listed in " << QRO_LIBQRO_OBJECTS;

    Command dynamic = run("nm -D --defined-only -P " + quoted(QRO_LIBQRO) + " 2>/dev/null");
    ASSERT_EQ(dynamic.status, 0) << "nm -D of " << QRO_LIBQRO << " failed (is binutils installed?)";
    std::set<std::string> exported;
    for (const std::string& line : dynamic.lines) {
        std::string name = line.substr(0, line.find(' '));
        exported.insert(name.substr(0, name.find('@')));
    }
    ASSERT_TRUE(exported.count("HBA_LoadLibrary")) << "unexpected nm -D output";

    std::string command = "nm -A -g --defined-only -P";
    for (const std::string& object : objects)
        command += " " + quoted(object);
    Command defined = run(command + " 2>/dev/null");
    ASSERT_EQ(defined.status, 0) << "nm of libqro's objects failed";

    // Each missing name once, with the object that defines it.
    std::map<std::string, std::string> missing;
    size_t globals = 0;
    for (const std::string& line : defined.lines) {
        // "<object>: <symbol> <type> <value> <size>"
        std::string::size_type colon = line.rfind(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol, type;
        if (!(fields >> symbol >> type))
            continue;
        ++globals;
        if (exported.count(symbol) || leftLocal(symbol))
            continue;
        std::string object = line.substr(0, colon);
        missing.emplace(symbol, object.substr(object.rfind('/') + 1));
    }
    ASSERT_GT(globals, 0u) << "no globals read from libqro's objects";

    std::string list;
    for (const auto& entry : missing)
        list += "\n  " + demangled(entry.first) + "  [" + entry.first + "] in " + entry.second;
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " global(s) of libqro's objects are not in libqro.so's dynamic symbols;"
                                    " name them in libqro.map:"
                                 << list;
}
