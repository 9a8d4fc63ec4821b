/*
 * Checks TLivewireSmartManager's address conversions, its shared stream table, list ordering,
 * clearing, logic ports, console channel bounds and access from two threads, then TInterpretor93's
 * parsing of command lines. Each test builds its own manager, so no state passes between tests.
 * Sources and destinations are found by keys made of "src-" or "dst-" plus the index given when
 * they were added.
 */
#include "LivewireSmartManager.h"
#include "Interpretor93.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using M = TLivewireSmartManager;

TEST(LivewireAddress, ChannelToAddressAndBack) {
    struct Case {
        int channel;
        const char* address;
    };
    const Case cases[] = {{0, ""}, {1, "239.192.0.1"}, {300, "239.192.1.44"}, {65535, "239.192.255.255"}};
    for (const Case& c : cases) {
        EXPECT_EQ(M::GetAddressFromLWID(c.channel), QLatin1String(c.address)) << c.channel;
        EXPECT_EQ(M::GetLWIDFromAddress(QLatin1String(c.address)), c.channel) << c.address;
    }
}

TEST(LivewireAddress, AddressToChannelToleratesOddAddresses) {
    struct Case {
        const char* address;
        int channel;
    };
    const Case cases[] = {
        {"255.255.255.255", 65535},
        {"", 0},
        {"239.192.1", 256}, // fourth field missing counts 0
        {"239.192", 0},
        {"239.192.x.7", 7}, // unreadable field counts 0
        {"10.0.3.4", 3 * 256 + 4},
        {"300", 300}, // nodes may give the stream number itself
        {"sip:studio@192.168.0.5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(M::GetLWIDFromAddress(QLatin1String(c.address)), c.channel) << c.address;
}

TEST(LivewireSmartManager, SourceAndDestinationShareOneStreamEntry) {
    M m;
    TLiveWireInformations v;
    // AddSource fills v with the entry it stored, so the index and stream number can be read back
    // from it.
    m.AddSource("3", "239.192.0.5", "Mic 1", v);
    EXPECT_EQ(v.Index, "3");
    EXPECT_EQ(v.LiveWire, 5);
    // Meter levels reported for the source survive the destination's arrival.
    v.PeakLeft = v.Left = -200;
    // The levels are stored under stream 5, the entry the destination joins below.
    m.AddVuMeter(5, v);
    // The destination joins the source's stream entry: the name becomes the destination's, while
    // index 3 and the peak level remain.
    m.AddDestination("7", "239.192.0.5", "Out 7", -6.0f, v);

    TLiveWireInformations s;
    ASSERT_TRUE(m.GetLiveWireFromId(5, s));
    EXPECT_EQ(s.Index, "3");
    EXPECT_EQ(s.Name, "Out 7");
    EXPECT_EQ(s.LiveWire, 5);
    EXPECT_EQ(s.PeakLeft, -200);

    TLiveWireInformations viaSource, viaDest, viaAddress;
    ASSERT_TRUE(m.GetLiveWireFromSource("src-3", viaSource));
    ASSERT_TRUE(m.GetLiveWireFromDestination("dst-7", viaDest));
    ASSERT_TRUE(m.GetLiveWireFromAddress("239.192.0.5", viaAddress));
    // All lookups reach one entry, shown by comparing whole records.
    EXPECT_EQ(viaSource, s);
    EXPECT_EQ(viaDest, s);
    EXPECT_EQ(viaAddress, s);

    TSimpleLivewire d;
    ASSERT_TRUE(m.GetSimpleLiveWireFromDestination("dst-7", d));
    EXPECT_EQ(d, (TSimpleLivewire{"dst-7", "Out 7", 5, -6.0f}));
    // A source key is not found among destinations even though both share stream 5.
    EXPECT_FALSE(m.GetSimpleLiveWireFromDestination("src-3", d));
}

TEST(LivewireSmartManager, EntriesWithoutStream) {
    M m;
    TLiveWireInformations v;
    m.AddSource("1", "255.255.255.255", "Silent", v);
    EXPECT_EQ(v.LiveWire, -1);
    EXPECT_EQ(v.Left, -1000);
    m.AddSource("2", "", "Empty", v);
    m.AddDestination("4", "", "Idle out", 0.0f, v);
    m.AddDestination("5", "255.255.255.255", "Dead out", 0.0f, v);

    TLiveWireInformations r;
    EXPECT_FALSE(m.GetLiveWireFromSource("src-1", r));
    EXPECT_FALSE(m.GetLiveWireFromSource("src-2", r));
    EXPECT_FALSE(m.GetLiveWireFromId(65535, r));
    EXPECT_FALSE(m.GetLiveWireFromDestination("dst-5", r));
    EXPECT_FALSE(m.GetLiveWireFromDestination("dst-missing", r));

    // A destination with no stream is still found, with its name and number.
    ASSERT_TRUE(m.GetLiveWireFromDestination("dst-4", r));
    EXPECT_EQ(r.Name, "Idle out");
    EXPECT_EQ(r.Index, "4");
    // An empty address gives stream 0 with zeroed levels, unlike the -1 and -1000 of the broadcast
    // address.
    EXPECT_EQ(r.LiveWire, 0);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.PeakRight, 0);

    // Entries without a stream still appear in the lists.
    EXPECT_EQ(m.GetSources().size(), 2);
    EXPECT_EQ(m.GetDestinations().size(), 2);
}

TEST(LivewireSmartManager, ListsSortByNameOrdinally) {
    M m;
    TLiveWireInformations v;
    m.AddSource("1", "239.192.0.1", "b", v);
    m.AddSource("2", "239.192.0.2", "B", v);
    m.AddSource("3", "239.192.0.3", "a", v);
    QStringList names;
    for (const auto& s : m.GetSources())
        names << s.name;
    // The order is ordinal by code point, so uppercase B sorts before lowercase a and b.
    EXPECT_EQ(names, (QStringList{"B", "a", "b"}));
}

TEST(LivewireSmartManager, ClearingKeepsStreamsAndMeters) {
    M m;
    TLiveWireInformations v;
    m.AddSource("1", "239.192.0.9", "S", v);
    v.PeakLeft = -50;
    m.AddVuMeter(9, v);
    m.ClearSources();
    m.ClearDestinations();
    m.ClearMeters();
    TLiveWireInformations r;
    EXPECT_FALSE(m.GetLiveWireFromSource("src-1", r));
    // After all three clears the entry for stream 9 is still found with its level.
    ASSERT_TRUE(m.GetLiveWireFromId(9, r));
    EXPECT_EQ(r.PeakLeft, -50);
    EXPECT_TRUE(m.GetSources().isEmpty());
    // Same key again replaces, and the stream entry keeps its index and levels.
    m.AddSource("1", "239.192.0.9", "S2", v);
    ASSERT_TRUE(m.GetLiveWireFromHardwareId("src-1", r));
    EXPECT_EQ(r.Name, "S2");
    EXPECT_EQ(r.PeakLeft, -50);
    // The hardware-id lookup uses the same src- and dst- keys; dst-1 was never added.
    EXPECT_FALSE(m.GetLiveWireFromHardwareId("dst-1", r));
}

TEST(LivewireSmartManager, LogicPortsSortedAndPinsReadable) {
    M m;
    m.AddGPO(4, TGPIOPort::FromPinText("hhhhl"));
    m.AddGPO(1, TGPIOPort::FromPinText("lhhhh"));
    EXPECT_TRUE(m.AddGPI(2, TGPIOPort::FromPinText("hLhhh")));
    const auto gpos = m.GetGPOS();
    // GetGPOS orders ports by number, not by the order they were added.
    ASSERT_EQ(gpos.size(), 2);
    EXPECT_EQ(gpos[0].first, 1);
    EXPECT_EQ(gpos[1].first, 4);
    // Status is true for a low pin: port 4 is hhhhl, so pin 5 is true and pin 1 false; pin 6 and
    // the unknown port 3 give false.
    EXPECT_TRUE(m.GetGPOStatus(4, 5));
    EXPECT_FALSE(m.GetGPOStatus(4, 1));
    EXPECT_FALSE(m.GetGPOStatus(4, 6));
    EXPECT_FALSE(m.GetGPOStatus(3, 1));
    // The uppercase L at pin 2 of hLhhh also counts as low.
    EXPECT_TRUE(m.GetGPIStatus(2, 2));
    TGPIOPort p;
    EXPECT_FALSE(m.GetGPI(4, p));
    EXPECT_TRUE(m.GetGPI(2, p));
}

TEST(LivewireSmartManager, ConsoleFadersStayInRange) {
    M m;
    // An unset channel reads as a default channel; 64 is accepted while 65 and -1 are ignored by
    // SetConsoleChannel and refused by EditConsoleChannel.
    EXPECT_EQ(m.GetConsoleChannel(64), TConsoleChannel{});
    TConsoleChannel c;
    c.id = 64;
    c.name = "Phone";
    m.SetConsoleChannel(64, c);
    m.SetConsoleChannel(65, c);
    m.SetConsoleChannel(-1, c);
    EXPECT_EQ(m.GetConsoleChannel(64).name, "Phone");
    EXPECT_EQ(m.GetConsoleChannel(65), TConsoleChannel{});
    EXPECT_TRUE(m.EditConsoleChannel(3, [](TConsoleChannel& ch) { ch.On_State = true; }));
    EXPECT_FALSE(m.EditConsoleChannel(65, [](TConsoleChannel&) {}));
    EXPECT_TRUE(m.GetConsole()[3].On_State);
}

TEST(LivewireSmartManager, ReadersAndWriterOnDifferentThreads) {
    // The node's reader thread fills the tables while the UI thread reads
    // them; run under ThreadSanitizer this shows the guard is complete.
    M m;
    // The atomic flag lets the reading loop see the writer finish; ThreadSanitizer checks the
    // manager's own locking, not this flag.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        TLiveWireInformations v;
        for (int i = 0; i < 2000; ++i) {
            m.AddSource(QString::number(i % 50), QStringLiteral("239.192.0.%1").arg(i % 50), "S", v);
            m.AddDestination(QString::number(i % 20), "239.192.0.1", "D", 0.0f, v);
            m.AddVuMeter(i % 50, v);
            m.AddGPI(i % 8, TGPIOPort::FromPinText("lhlhl"));
            // Every 500 rounds the writer clears the sources, so readers also meet the list while
            // it is emptied and refilled.
            if (i % 500 == 0)
                m.ClearSources();
        }
        done = true;
    });
    while (!done.load()) {
        TLiveWireInformations r;
        m.GetSources();
        m.GetGPIS();
        m.GetLiveWireFromDestination("dst-1", r);
        m.GetLiveWireFromSource("src-3", r);
    }
    writer.join();
    // Ports 0 to 7 are written over and over, and a repeated port replaces its entry, which leaves
    // eight.
    EXPECT_EQ(m.GetGPIS().size(), 8);
}

TEST(Interpretor93, ActionsObjectsAndParameters) {
    struct Case {
        const char* line;
        TAxiaAction93Id action;
        const char* object;
    };
    // The first word picks the action regardless of case and the next word is the object; an
    // unknown first word gives acUNKNOWN with the following word as object, or an empty object
    // when there is none.
    const Case cases[] = {
        {"SRC 3 PSNM:\"A\"", acSRC, "3"},
        {"dst 1", acDST, "1"},
        {"MTR ICH 2 PEEK:-1:-2", acMTR, "ICH"},
        {"BEGIN", acBEGIN, ""},
        {"END", acEND, ""},
        {"GPI 1 lhhhh", acGPI, "1"},
        {"Gpo 2 hhhhh", acGPO, "2"},
        {"VER LWRP:1.0", acUNKNOWN, "LWRP:1.0"},
        {"ERROR 1000 bad command", acUNKNOWN, "1000"},
        {"**UNKNOWN**", acUNKNOWN, ""},
    };
    for (const Case& c : cases) {
        const TInterpretor93 i = TInterpretor93::FromCommand(QLatin1String(c.line));
        EXPECT_EQ(i.GetAction(), c.action) << c.line;
        EXPECT_EQ(i.GetObject(), QLatin1String(c.object)) << c.line;
    }
    const TInterpretor93 dst =
        TInterpretor93::FromCommand("DST 4 NAME:\"Air, Main\" ADDR:\"239.192.1.44 \" NCHN:2 LOAD:0 OUGN:-60");
    EXPECT_EQ(dst.Value("name"), "Air, Main");
    EXPECT_EQ(dst.Value("ADDR"), "239.192.1.44");
    EXPECT_EQ(dst.Value("OUGN"), "-60");
    const TInterpretor93 mtr = TInterpretor93::FromCommand("MTR OCH 4 PEEK:-400:-380 RMS:-500:-480");
    // Value(0) is the first word after the object, here channel 4; a value that contains colons is
    // kept whole.
    EXPECT_EQ(mtr.Value(0), "4");
    EXPECT_EQ(mtr.Value("PEEK"), "-400:-380");
}
