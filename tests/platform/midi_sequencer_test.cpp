// The ALSA sequencer back end against another client of the sequencer, as a
// recording program would use the virtual MIDI device.  It needs the
// sequencer device; where it is missing the test says so and skips.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "midi_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/hang_guard.h"

namespace {

using miditest::InputIndex;
using miditest::OutputIndex;

// The virtual device's port of this process's own sequencer client.
bool FindVirtualPort(snd_seq_t* seq, snd_seq_addr_t* address) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        // Older kernels do not tell a client's process (-1).
        const int pid = snd_seq_client_info_get_pid(client);
        if ((pid > 0 && pid != getpid()) ||
            std::string(snd_seq_client_info_get_name(client)) != "Orlevant Melvanta")
            continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if (std::string(snd_seq_port_info_get_name(port)) == "Orlevant Melvanta") {
                *address = *snd_seq_port_info_get_addr(port);
                return true;
            }
        }
    }
    return false;
}

TEST(AlsaSequencer, AnotherClientRecordsTheVirtualDevice) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing or not "
                        "open to us): the sequencer back end cannot be exercised";
    platform::testing::UseRealMidiBackend();
    const int output = OutputIndex(u"Pelto Midi");
    const int input = InputIndex(u"Pelto Midi");
    ASSERT_GE(output, 0);
    ASSERT_GE(input, 0);

    snd_seq_t* reader = nullptr;
    ASSERT_GE(snd_seq_open(&reader, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    const int port = snd_seq_create_simple_port(
        reader, "recorder", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    snd_seq_addr_t device{};
    ASSERT_TRUE(FindVirtualPort(reader, &device));

    // Nobody records yet: the device's input opens.
    HMIDIIN probe = nullptr;
    ASSERT_EQ(midiInOpen(&probe, UINT(input), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiInClose(probe);

    // Recording: the input is held, and what the program plays arrives.
    ASSERT_GE(snd_seq_connect_from(reader, port, device.client, device.port), 0);
    EXPECT_EQ(midiInOpen(&probe, UINT(input), 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(output), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00643C91), MMSYSERR_NOERROR);  // note on, channel 2

    pollfd wait{};
    ASSERT_EQ(snd_seq_poll_descriptors(reader, &wait, 1, POLLIN), 1);
    snd_seq_nonblock(reader, 1);
    snd_seq_event_t* event = nullptr;
    test_wait::WaitFor(
        [&] {
            poll(&wait, 1, 100);
            if (snd_seq_event_input(reader, &event) < 0) event = nullptr;
            if (event && event->type != SND_SEQ_EVENT_NOTEON) event = nullptr;  // port notices
            return event != nullptr;
        },
        "the note on arrives at the recorder", std::chrono::milliseconds(0));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->data.note.channel, 1);
    EXPECT_EQ(event->data.note.note, 60);
    EXPECT_EQ(event->data.note.velocity, 100);

    midiOutClose(out);
    snd_seq_disconnect_from(reader, port, device.client, device.port);
    snd_seq_close(reader);
    ASSERT_EQ(midiInOpen(&probe, UINT(input), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiInClose(probe);
}

}  // namespace
