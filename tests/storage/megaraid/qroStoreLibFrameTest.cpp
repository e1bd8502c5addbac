// The command frames as the library receives them, byte by byte, for each
// command the binding and the rebuilds issue; and the request records
// inside the firmware and pass-through commands.

#include "qroStoreLibTestSupport.h"

namespace {

// Its three low bytes differ (56 34 12 in frame order), so a swapped or dropped byte shows up in
// the frame comparison.
const uint32_t CTRL = 0x123456;
const uint16_t SAS_DEV = 0x0102;   // SAS drive without a serial number: VPD page 0x80
const uint16_t SATA_DEV = 0x0203;  // SATA drive: log page 0xD0
const uint8_t TARGET = 7;

// JSON has no hex numbers, so the ids are decimal: 1193046 is CTRL, 258 SAS_DEV, 515 SATA_DEV and
// 7 TARGET. Change them together with the constants. The SAS drive carries only a vpdSerial, which
// sends the rebuild to the VPD page.
Json::Value frameScenario() {
    const char* text = R"({"controllers": [{"id": 1193046, "pci": "0000:3b:00.0", "deviceId": "0x10e2",
        "subVendorId": "0x1000", "subDeviceId": "0x4000", "serial": "SK1",
        "drives": [{"deviceId": 258, "interface": "SAS", "vpdSerial": "V1", "blocks": 100},
                   {"deviceId": 515, "interface": "SATA", "serial": "S2", "logD0Signature": "KXD0", "blocks": 100}],
        "volumes": [{"targetId": 7, "raid": 1, "blocks": 100, "members": [258]}]}]})";
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(qroJson::parse(text, root, errors)) << errors;
    return root;
}

// One expected frame: type, command and param are bytes 0 to 2, ctrl 4 to 7, device 8 and 9,
// target 10, and size starts at byte 28.
struct FrameCase {
    const char* what;
    uint8_t type, command, param;
    uint32_t ctrl;
    uint16_t device;
    uint8_t target;
    uint32_t size;
    // Signed 64-bit, so that -1 can't equal a 32-bit opcode.
    int64_t opcode;  // the firmware command's opcode, -1 for other commands
};

// Row order is free, since each row is searched from the first command sent. The pass-through
// sizes are the 64-byte request record plus the reply, so 512 + 64 = 576 gives size bytes 40 02.
const FrameCase cases[] = {
    {"library initialisation", 0, 0, 1, 0, 0, 0, 260, -1},
    {"controller list", 0, 3, 0, 0, 0, 0, 260, -1},
    {"controller safe id", 6, 3, 0, CTRL, 0, 0, 36, 0x01160300},
    {"manufacturing page", 6, 3, 0, CTRL, 0, 0, 36, 0x010E0301},
    {"controller information", 1, 0, 0, CTRL, 0, 0, 2464, -1},
    {"controller PCI information", 1, 11, 0, CTRL, 0, 0, 112, -1},
    {"drive list", 1, 4, 0, CTRL, 0, 0, 6152, -1},
    {"drive information", 2, 0, 0, CTRL, SAS_DEV, 0, 512, -1},
    {"VPD page 0x80 pass-through", 6, 0, 0, CTRL, SAS_DEV, 0, 64 + 64, -1},
    {"ATA log page pass-through", 6, 0, 0, CTRL, SATA_DEV, 0, 512 + 64, -1},
    {"volume list", 1, 13, 0, CTRL, 0, 0, 4104, -1},
    {"volume information", 3, 0, 0, CTRL, 0, TARGET, 384, -1},
    {"volume members", 3, 11, 0, CTRL, 0, TARGET, 516, -1},
    {"enclosure list", 1, 5, 0, CTRL, 0, 0, 4616, -1},
    {"library exit", 0, 9, 0, 0, 0, 0, 0, -1},
};

class StoreLibFrame : public qroStoreLibTest {};

TEST_F(StoreLibFrame, EveryCommandAsBytes) {
    ASSERT_EQ(control->load(qroJsonText(frameScenario()).c_str()), 0);
    // Unbinding first makes the initialisation below run afresh, so that its command is among
    // those recorded.
    unbind();
    ASSERT_EQ(cache->qroStoreInit(), 1);
    cache->cacheBuild("All");
    uint8_t enclosures[4616];
    cache->selectedCtrlIndex = 0;
    EXPECT_EQ(cache->GetEnclListFunc(enclosures), 0);
    // Unloading must come before the commands are copied, or the library exit row might find no
    // frame.
    cache->unloadDLL(0);
    const std::vector<slCommand> all = commands();

    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const slCommand* found = nullptr;
        for (const slCommand& cmd : all) {
            // The device is part of the match because drive information and pass-through commands
            // go to both drives. The target is left out here and checked with the frame bytes.
            if (cmd.type() != c.type || cmd.command() != c.command || (cmd.frame[8] | cmd.frame[9] << 8) != c.device)
                continue;
            // The two firmware command rows differ only in opcode, read low byte first from input
            // bytes 4 to 7: 0x010E0301 is stored as 01 03 0E 01. The size test keeps the read
            // inside the input.
            if (c.opcode >= 0 && (cmd.input.size() < 8 || (cmd.input[4] | cmd.input[5] << 8 | cmd.input[6] << 16 |
                                                           static_cast<uint32_t>(cmd.input[7]) << 24) != c.opcode))
                continue;
            found = &cmd;
            break;
        }
        ASSERT_NE(found, nullptr);
        const uint8_t* f = found->frame;
        uint8_t expected[40] = {c.type, c.command, c.param, 0,
                                static_cast<uint8_t>(c.ctrl), static_cast<uint8_t>(c.ctrl >> 8),
                                static_cast<uint8_t>(c.ctrl >> 16), static_cast<uint8_t>(c.ctrl >> 24),
                                static_cast<uint8_t>(c.device), static_cast<uint8_t>(c.device >> 8), c.target};
        // Only the low 16 bits are filled in, and bytes 30 and 31 are expected to be zero, so a
        // row's size must stay below 65536. 6152 is 0x1808, giving 08 18.
        expected[28] = static_cast<uint8_t>(c.size);
        expected[29] = static_cast<uint8_t>(c.size >> 8);
        // The buffer address is the caller's: present exactly when there is data.
        uint64_t address = 0;
        for (int i = 7; i >= 0; --i)
            address = address << 8 | f[32 + i];
        EXPECT_EQ(address != 0, c.size != 0);
        // Stops before byte 32, where the buffer address begins, as that differs from run to run.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(f[i], expected[i]) << "frame byte " << i;
        EXPECT_EQ(found->status, 0);
    }
}

// The firmware command frame (DCMD) and the pass-through request records.
TEST_F(StoreLibFrame, RequestRecordsAsBytes) {
    ASSERT_EQ(control->load(qroJsonText(frameScenario()).c_str()), 0);
    unbind();
    ASSERT_EQ(cache->qroStoreInit(), 1);
    cache->cacheBuild("All");
    const std::vector<slCommand> all = commands();
    std::vector<const slCommand*> dcmds, passThrough;
    // Both lists keep the order of sending, and the tables below are matched by index: safe id
    // before manufacturing page, SAS drive before SATA drive. The pointers refer into all, which
    // must outlive them.
    for (const slCommand& c : all) {
        if (c.type() == 6 && c.command() == 3)
            dcmds.push_back(&c);
        if (c.type() == 6 && c.command() == 0)
            passThrough.push_back(&c);
    }
    ASSERT_EQ(dcmds.size(), 2u);
    ASSERT_EQ(passThrough.size(), 2u);

    // Reply length, opcode, direction 2, mailbox byte 0; the reply address at 28.
    const struct {
        uint32_t length, opcode;
    } dcmd[] = {{41, 0x01160300}, {32, 0x010E0301}};
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& in = dcmds[i]->input;
        ASSERT_EQ(in.size(), 36u);
        // The length's upper three bytes are written as zeros, which holds only for replies under
        // 256 bytes.
        const std::vector<uint8_t> head = {static_cast<uint8_t>(dcmd[i].length), 0, 0, 0,
                                           static_cast<uint8_t>(dcmd[i].opcode),
                                           static_cast<uint8_t>(dcmd[i].opcode >> 8),
                                           static_cast<uint8_t>(dcmd[i].opcode >> 16),
                                           static_cast<uint8_t>(dcmd[i].opcode >> 24),
                                           0, 0, 0, 0, 2, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 17), head) << i;
        for (int b = 17; b < 28; ++b)
            EXPECT_EQ(in[b], 0) << "mailbox byte " << b;
        bool address = false;
        for (int b = 28; b < 36; ++b)
            address |= in[b] != 0;
        EXPECT_TRUE(address);
    }

    const struct {
        const char* what;
        uint16_t device;
        uint8_t cdbLength;
        std::vector<uint8_t> cdb;
        uint32_t length;
    } requests[] = {
        {"INQUIRY, VPD page 0x80", SAS_DEV, 6, {0x12, 0x01, 0x80, 0x00, 0x40, 0x00}, 64},
        {"ATA PASS-THROUGH (16), READ LOG EXT 0xD0",
         SATA_DEV,
         16,
         {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00},
         512},
    };
    for (int i = 0; i < 2; ++i) {
        const auto& r = requests[i];
        SCOPED_TRACE(r.what);
        const std::vector<uint8_t>& in = passThrough[i]->input;
        ASSERT_GE(in.size(), 64u);
        // Starts from zeros, so the padding after a 6-byte CDB and every byte not set below must
        // be zero too.
        std::vector<uint8_t> expected(64, 0);
        expected[0] = static_cast<uint8_t>(r.device);
        expected[1] = static_cast<uint8_t>(r.device >> 8);
        expected[2] = 1;
        expected[4] = 2;
        expected[8] = 60;
        expected[11] = r.cdbLength;
        std::copy(r.cdb.begin(), r.cdb.end(), expected.begin() + 12);
        expected[60] = static_cast<uint8_t>(r.length);
        expected[61] = static_cast<uint8_t>(r.length >> 8);
        EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 64), expected);
    }
}

// An INQUIRY asked for more than 65535 bytes goes out for 65535.
TEST_F(StoreLibFrame, InquiryLengthIsCappedAt65535) {
    ASSERT_EQ(bind(frameScenario()), 1);
    cache->selectedCtrlIndex = 0;
    std::vector<uint8_t> data(70000);
    uint64_t length = data.size();
    EXPECT_EQ(cache->fireSCSIVPDInquiry(SAS_DEV, 0x80, data.data(), length), 0u);
    // A 4-byte page header plus the two characters of "V1"; length is overwritten with what came
    // back.
    EXPECT_EQ(length, 6u);  // the page as the drive returned it
    const std::vector<slCommand> sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    // 65599 no longer fits in 16 bits, so the whole 32-bit size field is read.
    EXPECT_EQ(sent[0].u32(28), 65535u + 64);
    // Input bytes 15 and 16 are CDB bytes 3 and 4, the INQUIRY allocation length, high byte first.
    EXPECT_EQ(sent[0].input[15], 0xFF);
    EXPECT_EQ(sent[0].input[16], 0xFF);
    // The third byte is included because an uncapped 70000 (0x11170) would set it to 1.
    EXPECT_EQ(sent[0].input[60] | sent[0].input[61] << 8 | sent[0].input[62] << 16, 65535);
}

} // namespace
