#include "storelibScenario.h"

#include "common/qroJson.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Thrown only inside this file, on the first bad value.
struct Bad {
    // Names the key or object at fault; it becomes the caller's error text unchanged.
    std::string what;
};

// A number, given as a JSON number or a text such as "0x10e2".
uint64_t number(const Json::Value& object, const char* key, uint64_t fallback, uint64_t max) {
    // A const lookup in JsonCpp yields null for a missing key, so an absent key and an explicit
    // null both give the fallback.
    const Json::Value& v = object[key];
    if (v.isNull())
        return fallback;
    uint64_t value = 0;
    if (v.isUInt64()) {
        value = v.asUInt64();
    } else if (v.isString()) {
        const std::string text = v.asString();
        char* end = nullptr;
        errno = 0;
        // Base 0 lets the prefix choose the base: "0x10e2" gives 4322, "12" gives 12 and "010"
        // gives 8.
        value = std::strtoull(text.c_str(), &end, 0);
        // errno reports overflow and *end reports trailing characters such as the "k" in "12k".
        // The minus sign needs its own test because strtoull would accept "-1" and return the
        // largest value.
        if (text.empty() || errno || *end || text[0] == '-')
            throw Bad{std::string("\"") + key + "\" is not a number: " + text};
    } else {
        throw Bad{std::string("\"") + key + "\" is not a number"};
    }
    // The callers cast the result to narrower types and rely on this check: with a maximum of
    // 0xFFFF, 0x10000 is refused here and not cut down to 0.
    if (value > max)
        throw Bad{std::string("\"") + key + "\" is out of range"};
    return value;
}

// Returns -1 for an absent key, so that 0 stays usable as a real device, target or command number.
// The maximum must fit in a signed 64-bit value.
int64_t optionalNumber(const Json::Value& object, const char* key, uint64_t max) {
    if (object[key].isNull())
        return -1;
    return static_cast<int64_t>(number(object, key, 0, max));
}

// An absent key gives an empty text. A bare number is refused, so a serial made of digits has to
// be quoted.
std::string textOf(const Json::Value& object, const char* key) {
    const Json::Value& v = object[key];
    if (v.isNull())
        return std::string();
    if (!v.isString())
        throw Bad{std::string("\"") + key + "\" is not a text"};
    return v.asString();
}

// An absent key means false, and 0 or 1 is not accepted in place of a boolean. A key that should
// default to true needs its own test for presence, as in controllerOf.
bool flag(const Json::Value& object, const char* key) {
    const Json::Value& v = object[key];
    if (v.isNull())
        return false;
    if (!v.isBool())
        throw Bad{std::string("\"") + key + "\" is not true or false"};
    return v.asBool();
}

// Returns a reference, either into the parsed document or to the static empty list, so that
// callers can loop over it directly. It must not outlive the document.
const Json::Value& list(const Json::Value& object, const char* key) {
    static const Json::Value empty(Json::arrayValue);
    const Json::Value& v = object[key];
    if (v.isNull())
        return empty;
    if (!v.isArray())
        throw Bad{std::string("\"") + key + "\" is not a list"};
    return v;
}

// Called first in each converter, because JsonCpp allows a lookup by key on an object or null but
// not on a number, text or list.
void requireObject(const Json::Value& v, const char* what) {
    if (!v.isObject())
        throw Bad{std::string(what) + " is not an object"};
}

// The position in the table is the code, so the order of names must not change: "SATA" is at index
// 3 and gives 3. An absent name gives 2, the same default as in slDrive. The match is
// case-sensitive.
uint8_t interfaceCode(const std::string& name) {
    static const char* const names[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};
    if (name.empty())
        return 2;
    for (uint8_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (name == names[i])
            return i;
    throw Bad{"unknown interface \"" + name + "\""};
}

slDrive driveOf(const Json::Value& d) {
    requireObject(d, "a drive");
    slDrive drive;
    drive.deviceId = static_cast<uint16_t>(number(d, "deviceId", 0, 0xFFFF));
    drive.enclosure = static_cast<uint16_t>(number(d, "enclosure", 0, 0xFFFF));
    drive.slot = static_cast<uint8_t>(number(d, "slot", 0, 0xFF));
    drive.state = static_cast<uint16_t>(number(d, "state", 0, 0xFFFF));
    drive.interface = interfaceCode(textOf(d, "interface"));
    drive.ssd = flag(d, "ssd");
    drive.notSupported = flag(d, "notSupported");
    drive.vendor = textOf(d, "vendor");
    drive.model = textOf(d, "model");
    drive.revision = textOf(d, "revision");
    drive.serial = textOf(d, "serial");
    drive.blockSize = static_cast<uint16_t>(number(d, "blockSize", 512, 0xFFFF));
    drive.blocks = number(d, "blocks", 0, std::numeric_limits<uint64_t>::max());
    // Presence is recorded apart from the text: "vpdSerial": "" gives a page with an empty serial,
    // while leaving the key out gives no page at all.
    drive.hasVpdSerial = d.isMember("vpdSerial");
    drive.vpdSerial = textOf(d, "vpdSerial");
    drive.hasLogD0 = d.isMember("logD0Signature");
    drive.logD0Signature = textOf(d, "logD0Signature");
    // A value below 512 makes the log page come back short, and more than 512 is refused.
    drive.logD0Length = static_cast<uint32_t>(number(d, "logD0Length", 512, 512));
    return drive;
}

// Builds the 16-byte name from 32 digits, or a default that differs between targets. Controller 1
// with target 2 gives 0x60, twelve zero bytes, then 00 01 02; the low 16 bits of the controller id
// are used.
std::array<uint8_t, 16> durableNameOf(const std::string& hex, uint32_t ctrlId, uint8_t targetId) {
    std::array<uint8_t, 16> name{};
    if (hex.empty()) {
        // A stable default: controller and target id in the last bytes.
        name[0] = 0x60;
        name[13] = static_cast<uint8_t>(ctrlId >> 8);
        name[14] = static_cast<uint8_t>(ctrlId);
        name[15] = targetId;
        return name;
    }
    if (hex.size() != 32)
        throw Bad{"\"durableName\" needs 32 hexadecimal digits"};
    for (size_t i = 0; i < 16; ++i) {
        const std::string pair = hex.substr(2 * i, 2);
        char* end = nullptr;
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        // strtoul skips leading blanks and takes a sign, so the first character is tested by
        // itself; a bad second character leaves end short of the terminator.
        if (*end || !isxdigit(static_cast<unsigned char>(pair[0])))
            throw Bad{"\"durableName\" needs 32 hexadecimal digits"};
        name[i] = static_cast<uint8_t>(byte);
    }
    return name;
}

slVolume volumeOf(const Json::Value& v, uint32_t ctrlId) {
    requireObject(v, "a volume");
    slVolume volume;
    volume.targetId = static_cast<uint8_t>(number(v, "targetId", 0, 0xFF));
    volume.primaryRaid = static_cast<uint8_t>(number(v, "raid", 0, 0xFF));
    volume.raidQualifier = static_cast<uint8_t>(number(v, "raidQualifier", 0, 0xFF));
    volume.secondaryRaid = static_cast<uint8_t>(number(v, "secondaryRaid", 0, 0xFF));
    volume.spanDepth = static_cast<uint8_t>(number(v, "spanDepth", 1, 0xFF));
    volume.state = static_cast<uint8_t>(number(v, "state", 3, 0xFF));
    volume.blocks = number(v, "blocks", 0, std::numeric_limits<uint64_t>::max());
    // The target id must be read before this, since the default name contains it.
    volume.durableName = durableNameOf(textOf(v, "durableName"), ctrlId, volume.targetId);
    for (const Json::Value& m : list(v, "members")) {
        // Members have to be JSON numbers; a text such as "0x10", which number() accepts
        // elsewhere, is refused here.
        if (!m.isUInt() || m.asUInt() > 0xFFFF)
            throw Bad{"a volume member is not a device id"};
        volume.members.push_back(static_cast<uint16_t>(m.asUInt()));
    }
    return volume;
}

void pciAddressOf(const std::string& text, slController& c) {
    if (text.empty())
        return;
    unsigned domain, bus, device, function;
    char tail;
    // The extra %c catches trailing characters: a proper address converts exactly four fields, and
    // anything after the function makes it five. All fields are hexadecimal, so "0000:3b:00.0"
    // gives bus 59.
    if (sscanf(text.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &tail) != 4 || bus > 0xFF ||
        device > 0x1F || function > 7)
        throw Bad{"\"pci\" is not a PCI address: " + text};
    c.domain = domain;
    c.bus = bus;
    c.device = static_cast<uint8_t>(device);
    c.function = static_cast<uint8_t>(function);
}

slController controllerOf(const Json::Value& c) {
    requireObject(c, "a controller");
    slController controller;
    controller.id = static_cast<uint32_t>(number(c, "id", 0, 0xFFFFFF));
    controller.highByte = static_cast<uint8_t>(number(c, "highByte", 0, 0xFF));
    // Tested for presence because flag() alone would turn a missing key into false, and the
    // controller would count as pulled.
    controller.present = c.isMember("present") ? flag(c, "present") : true;
    controller.vendorId = static_cast<uint16_t>(number(c, "vendorId", 0x1000, 0xFFFF));
    controller.deviceId = static_cast<uint16_t>(number(c, "deviceId", 0, 0xFFFF));
    controller.subVendorId = static_cast<uint16_t>(number(c, "subVendorId", 0, 0xFFFF));
    controller.subDeviceId = static_cast<uint16_t>(number(c, "subDeviceId", 0, 0xFFFF));
    pciAddressOf(textOf(c, "pci"), controller);
    controller.serial = textOf(c, "serial");
    controller.firmware = textOf(c, "firmware");
    controller.newestSeq = static_cast<uint32_t>(number(c, "newestSeq", 0, 0xFFFFFFFF));
    const Json::Value& drives = list(c, "drives");
    controller.drives.reserve(drives.size());  // kept for the library's life
    for (const Json::Value& d : drives)
        controller.drives.push_back(driveOf(d));
    for (const Json::Value& v : list(c, "volumes"))
        controller.volumes.push_back(volumeOf(v, controller.id));
    return controller;
}

slEvent eventOf(const Json::Value& e) {
    requireObject(e, "an event");
    slEvent event;
    event.ctrlId = static_cast<uint32_t>(number(e, "ctrl", 0, 0xFFFFFFFF));
    event.seq = static_cast<uint32_t>(number(e, "seq", 0, 0xFFFFFFFF));
    event.afterMs = static_cast<uint32_t>(number(e, "afterMs", 0, 3600000));
    event.statusWord = static_cast<uint16_t>(number(e, "status", 0, 0xFFFF));
    event.code = static_cast<uint32_t>(number(e, "code", 0, 0xFFFFFFFF));
    event.locale = static_cast<uint16_t>(number(e, "locale", 0, 0xFFFF));
    // The class may be negative, which number() refuses, so its range is checked here.
    const Json::Value& cls = e["class"];
    if (!cls.isNull() && (!cls.isInt() || cls.asInt() < -128 || cls.asInt() > 127))
        throw Bad{"\"class\" is not a signed byte"};
    event.eventClass = static_cast<int8_t>(cls.isNull() ? 0 : cls.asInt());
    event.argType = static_cast<uint8_t>(number(e, "argType", 0, 0xFF));
    for (const Json::Value& a : list(e, "args")) {
        requireObject(a, "an event argument");
        slEventArg arg;
        arg.offset = static_cast<uint32_t>(number(a, "offset", 0, 95));
        arg.width = static_cast<uint32_t>(number(a, "width", 1, 8));
        // Offset and width can each be in range and still run past the 96-byte area together: 88 +
        // 8 just fits, 90 + 8 does not.
        if (arg.width == 0 || arg.offset + arg.width > 96)
            throw Bad{"an event argument lies outside the argument area"};
        arg.value = number(a, "value", 0, std::numeric_limits<uint64_t>::max());
        event.args.push_back(arg);
    }
    event.description = textOf(e, "description");
    // -1 means that the event changes no drive; 0 names the drive with device id 0.
    event.setDrive = static_cast<int32_t>(optionalNumber(e, "setDrive", 0xFFFF));
    event.setDriveState = static_cast<uint16_t>(number(e, "setDriveState", 0, 0xFFFF));
    event.setVolume = static_cast<int32_t>(optionalNumber(e, "setVolume", 0xFF));
    event.setVolumeState = static_cast<uint8_t>(number(e, "setVolumeState", 0, 0xFF));
    return event;
}

// Selectors left out become -1 and match anything. The status defaults to 0, so a fault may leave
// the command successful and change just its count or its timing.
slFault faultOf(const Json::Value& f) {
    requireObject(f, "a fault");
    slFault fault;
    fault.type = static_cast<int32_t>(optionalNumber(f, "type", 0xFF));
    fault.command = static_cast<int32_t>(optionalNumber(f, "command", 0xFF));
    fault.ctrl = optionalNumber(f, "ctrl", 0xFFFFFFFF);
    fault.device = optionalNumber(f, "device", 0xFFFF);
    fault.target = optionalNumber(f, "target", 0xFF);
    fault.detail = optionalNumber(f, "detail", 0xFFFFFFFF);
    fault.status = static_cast<uint32_t>(number(f, "status", 0, 0xFFFFFFFF));
    fault.fill = flag(f, "fill");
    fault.count = optionalNumber(f, "count", 0xFFFFFFFF);
    fault.scsiStatus = static_cast<uint8_t>(number(f, "scsiStatus", 0, 0xFF));
    fault.delayMs = static_cast<uint32_t>(number(f, "delayMs", 0, 600000));
    fault.times = optionalNumber(f, "times", 0xFFFFFFFF);
    return fault;
}

// Shared first step of both parsers. A list or a bare value at the top is refused here, before a
// converter looks up keys in it.
bool document(const std::string& text, Json::Value& root, std::string& error) {
    if (!qroJson::parse(text, root, error))
        return false;
    if (!root.isObject()) {
        error = "the document is not an object";
        return false;
    }
    return true;
}

} // namespace

bool slParseScenario(const std::string& text, slScenario& scenario, std::string& error) {
    Json::Value root;
    if (!document(text, root, error))
        return false;
    try {
        slScenario parsed;
        parsed.initStatus = static_cast<uint32_t>(number(root, "initStatus", 0, 0xFFFFFFFF));
        parsed.simulation = flag(root, "simulation");
        parsed.delayMs = static_cast<uint32_t>(number(root, "delayMs", 0, 600000));
        for (const Json::Value& c : list(root, "controllers"))
            parsed.controllers.push_back(controllerOf(c));
        for (const Json::Value& e : list(root, "events"))
            parsed.events.push_back(eventOf(e));
        for (const Json::Value& f : list(root, "faults"))
            parsed.faults.push_back(faultOf(f));
        // Reached when every list has converted, so a bad last fault cannot leave half of a new
        // scenario in the caller's struct.
        scenario = std::move(parsed);
        return true;
    } catch (const Bad& bad) {
        error = bad.what;
        return false;
    }
}

bool slParseEvent(const std::string& text, slEvent& event, std::string& error) {
    Json::Value root;
    if (!document(text, root, error))
        return false;
    try {
        // eventOf returns or throws before the assignment takes place, so the caller's event is
        // untouched on failure.
        event = eventOf(root);
        return true;
    } catch (const Bad& bad) {
        error = bad.what;
        return false;
    }
}
