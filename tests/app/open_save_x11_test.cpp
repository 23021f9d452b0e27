// Opening and saving through the program's real message loop on an Xvfb
// display, driven as a user drives it with XTest from a thread of the test's
// own: File > Open from the keyboard picks an MP3 of a generated melody in
// the file dialog and the track gets its notes; a WAV dropped on the frame
// replaces that track once the save question is answered; Save As MIDI
// writes a file that an outside reader (python3-mido) reads back with the
// dropped melody's notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_settings.h"
#include "devices/audio_state.h"
#include "export/midi_dump.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/records.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "support/signals.h"
#include "unicode/utils/str.h"

// Last: it brings Xlib, whose macros would break the headers above.
#include "app/x11_shell_fixture.h"

namespace {

namespace t = platform::testing;

using shell_test::CentreOnScreen;
using shell_test::FindShownOwnedWindow;
using shell_test::Operator;
using shell_test::WaitUntil;

constexpr uint32_t kRate = 44100;

// A tone of f0 with harmonics falling as 1/h and 10 ms ramps: a clear pitch
// for the engine, as its own transcription tests use.
std::vector<double> HarmonicNote(double seconds, double f0) {
    std::vector<double> out(size_t(seconds * kRate + 0.5), 0.0);
    for (int h = 1; h <= 4; ++h) {
        const auto partial = test_signals::Tone(kRate, seconds, {f0 * h}, 0.2 / h);
        for (size_t i = 0; i < out.size(); ++i) out[i] += partial[i];
    }
    const size_t ramp = kRate / 100;
    for (size_t i = 0; i < ramp && i < out.size(); ++i) {
        const double gain = double(i) / ramp;
        out[i] *= gain;
        out[out.size() - 1 - i] *= gain;
    }
    return out;
}

// Half-second notes of the MIDI pitches, then a little silence.
std::vector<double> Melody(const std::vector<int>& pitches) {
    std::vector<double> out(size_t(0.2 * kRate), 0.0);
    for (int pitch : pitches) {
        const auto note = HarmonicNote(0.5, 440.0 * std::pow(2.0, (pitch - 69) / 12.0));
        out.insert(out.end(), note.begin(), note.end());
    }
    out.insert(out.end(), size_t(0.4 * kRate), 0.0);
    return out;
}

const std::vector<int> kOpenedMelody = {60, 64, 67, 72};
const std::vector<int> kDroppedMelody = {57, 62, 65, 69};

// The pitches of the current track's notes in time order, each entry of at
// least a fifth of the strongest level (a run keeps weak leftovers of the
// tracking beside the notes).  Main thread.
std::vector<int> TrackPitches() {
    std::vector<int> pitches;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return pitches;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    uint32_t strongest = 0;
    for (uint32_t n = 0; n < list.count; ++n)
        for (uint8_t e = 0; e < list.notes[n].chordCount; ++e)
            strongest = std::max(strongest, list.notes[n].chord[e].level);
    std::vector<std::pair<float, int>> found;
    for (uint32_t n = 0; n < list.count; ++n)
        for (uint8_t e = 0; e < list.notes[n].chordCount; ++e) {
            const ChordEntry& entry = list.notes[n].chord[e];
            if (entry.level * 5 < strongest) continue;
            found.emplace_back(list.notes[n].start,
                               int(std::lround(FrequencyToPitch(entry.frequency, 440))));
        }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& note : found) pitches.push_back(note.second);
    return pitches;
}

// The keys of a dump's Note On events (velocity above 0) of at least a fifth
// of the loudest velocity (as the track's entries are counted), in time order
// over all tracks (the delta times add up within each track).
std::vector<int> LoudNoteOnPitches(const std::string& dump) {
    struct On {
        long tick;
        int key, velocity;
    };
    std::vector<On> ons;
    std::istringstream lines(dump);
    std::string line;
    long tick = 0;
    int loudest = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("track ", 0) == 0) tick = 0;
        const size_t time = line.find("time=");
        if (time == std::string::npos) continue;
        tick += std::atol(line.c_str() + time + 5);
        const size_t note = line.find("note="), velocity = line.find("velocity=");
        if (line.find("note_on") == std::string::npos || note == std::string::npos ||
            velocity == std::string::npos)
            continue;
        const int level = std::atoi(line.c_str() + velocity + 9);
        if (level == 0) continue;
        ons.push_back({tick, std::atoi(line.c_str() + note + 5), level});
        loudest = std::max(loudest, level);
    }
    std::stable_sort(ons.begin(), ons.end(),
                     [](const On& x, const On& y) { return x.tick < y.tick; });
    std::vector<int> pitches;
    for (const On& on : ons)
        if (on.velocity * 5 >= loudest) pitches.push_back(on.key);
    return pitches;
}

// A shown window owned by owner with a button of that text; the button.
HWND FindButtonOfOwnedWindow(HWND owner, const std::u16string& text) {
    struct Search {
        HWND owner;
        const std::u16string* text;
        HWND found;
    } search{owner, &text, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != s->owner) return TRUE;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM p) -> BOOL {
                    auto* inner = reinterpret_cast<Search*>(p);
                    WCHAR caption[64] = {};
                    GetWindowTextW(child, caption, 64);
                    if (std::u16string(caption) != *inner->text || !IsWindowVisible(child))
                        return TRUE;
                    inner->found = child;
                    return FALSE;
                },
                param);
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The shown drop list of a combo box (one is open at a time); null none.
HWND ShownDropList() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            WCHAR name[32] = {};
            GetClassNameW(window, name, 32);
            if (std::u16string(name) != u"ComboLBox" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The dialog's default push button (its OK, whatever its text).
HWND DefaultButton(HWND dialog) {
    HWND found = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) != BS_DEFPUSHBUTTON) return TRUE;
            *reinterpret_cast<HWND*>(param) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs a function on the main thread (the window's thread) and waits for it.
constexpr UINT kRunMessage = WM_APP + 41;
LRESULT CALLBACK RunnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunMessage) return DefWindowProcW(window, message, wParam, lParam);
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
}

HWND MakeRunner() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RunnerProc;
    windowClass.lpszClassName = u"MainThreadRunner";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"MainThreadRunner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
}

class OpenSaveOnX11 : public shell_test::X11ShellTest {
protected:
    static bool HaveEncoder() { return std::system("command -v lame >/dev/null 2>&1") == 0; }
    static bool HaveMido() {
        return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0;
    }
};

TEST_F(OpenSaveOnX11, OpenedMelodyIsReplacedByADroppedWaveAndSavedAsMidi) {
    if (!HaveEncoder() || !HaveMido()) GTEST_SKIP() << "needs lame and python3-mido";
    const std::string folder = home_ + "/Documents/melodies";
    std::filesystem::create_directories(folder);
    const std::string source = home_ + "/melody-source.wav";
    ASSERT_TRUE(
        test_signals::WriteFile(source, test_signals::WavOf(Melody(kOpenedMelody), kRate, 1, 16)));
    const std::string mp3 = folder + "/melody.mp3";
    ASSERT_EQ(0, std::system(("lame --quiet -b 192 -m m '" + source + "' '" + mp3 + "'").c_str()));
    const std::string dropped = home_ + "/dropped.wav";
    ASSERT_TRUE(test_signals::WriteFile(dropped,
                                        test_signals::WavOf(Melody(kDroppedMelody), kRate, 1, 16)));

    ASSERT_TRUE(StartUp(nullptr, "", false));
    HWND frame = g_hwndFrame;
    // Where the user opened files before: the dialog starts there.
    Text_Copy(g_openDirectory, MAX_PATH, test_signals::SystemPath(folder).c_str());
    const DWORD mainThread = GetCurrentThreadId();
    HWND runner = MakeRunner();
    ASSERT_NE(nullptr, runner);
    const auto onMain = [&](std::function<void()> work) {
        SendMessageW(runner, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
    };

    std::string failure;
    std::vector<int> openedPitches, droppedPitches;
    std::thread user([&] {
        const auto fail = [&](const std::string& what) {
            failure = what;
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        };
        Operator input(server_.name());
        if (!input.ok()) return fail("no display for the input");
        if (!WaitUntil([&] { return Viewable(frame); })) return fail("the frame shows");

        // A new first track may ask for the tempo and the instrument: the
        // defaults are taken with their OK buttons.
        const auto answerTrackDialog = [&]() {
            for (const char16_t* title :
                 {u"Please choose the Tempo and Time Signature", u"Please choose an Instrument"}) {
                HWND dialog = FindShownOwnedWindow(frame, title);
                if (!dialog || !Viewable(dialog)) continue;
                input.Click(CentreOnScreen(DefaultButton(dialog)));
                WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
            }
        };
        const auto analysed = [&](size_t notes) {
            return WaitUntil([&] {
                answerTrackDialog();
                bool done = false;
                onMain([&] {
                    done = g_trackCount == 1 && !g_isOpeningAudio &&
                           g_tracks[0].noteLists[0].count >= notes;
                });
                return done;
            });
        };

        // File > Open from the keyboard.
        input.MoveTo(CentreOnScreen(g_hwndMdiClient ? g_hwndMdiClient : frame));
        input.Chord({XK_Alt_L, XK_f});
        input.Chord({XK_o});
        HWND dialog = nullptr;
        // Clicks go to the screen: each window is waited for until the server
        // shows it, or a click lands on whatever was there before.
        if (!WaitUntil([&] {
                return (dialog = FindShownOwnedWindow(frame, u"Open")) && Viewable(dialog);
            }))
            return fail("File > Open shows the Open dialog");
        HWND list = GetDlgItem(dialog, 1120);
        int row = -1;
        if (!WaitUntil([&] {
                row = static_cast<int>(SendMessageW(list, LB_FINDSTRINGEXACT, WPARAM(-1),
                                                    reinterpret_cast<LPARAM>(u"melody.mp3")));
                return row >= 0;
            }))
            return fail("the dialog lists the melody");
        RECT item{};
        SendMessageW(list, LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&item));
        POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(list, &at);
        input.Click(at);
        input.Click(CentreOnScreen(GetDlgItem(dialog, IDOK)));
        if (!WaitUntil([&] { return !IsWindow(dialog); })) return fail("Open closes the dialog");
        if (!analysed(kOpenedMelody.size())) return fail("the melody is analysed");
        onMain([&] { openedPitches = TrackPitches(); });
        // The analysed track is in no document yet: it is unsaved as soon as
        // its opening is over, so that the drop below asks first.
        bool unsaved = false;
        onMain([&] { unsaved = !g_projectSaved; });
        if (!unsaved) return fail("the opened track is marked unsaved when its opening ends");

        // A WAV dropped on the frame; "No" to saving the opened track.
        onMain([&] { t::DropFiles(frame, {dropped}); });
        HWND no = nullptr;
        if (!WaitUntil([&] {
                return (no = FindButtonOfOwnedWindow(frame, u"&No")) && Viewable(GetParent(no));
            }))
            return fail("the drop asks whether to save the track");
        input.Click(CentreOnScreen(no));
        // Until the box has gone the old track may still be there.
        if (!WaitUntil([&] { return !IsWindow(no); })) return fail("No closes the question");
        if (!analysed(kDroppedMelody.size())) return fail("the dropped wave is analysed");
        onMain([&] { droppedPitches = TrackPitches(); });

        // File > Save As with the track window active, type MIDI.
        input.MoveTo(CentreOnScreen(g_hwndFrameToolbar));
        input.Chord({XK_Alt_L, XK_f});
        input.Chord({XK_a});
        HWND save = nullptr;
        if (!WaitUntil([&] {
                return (save = FindShownOwnedWindow(frame, u"Save As")) && Viewable(save);
            }))
            return fail("File > Save As shows the Save As dialog");
        HWND type = GetDlgItem(save, 1136);
        input.Click(CentreOnScreen(type));
        // A click sent before the drop list is mapped lands on the dialog
        // beneath it.
        HWND dropList = nullptr;
        if (!WaitUntil([&] {
                dropList = SendMessageW(type, CB_GETDROPPEDSTATE, 0, 0) ? ShownDropList() : nullptr;
                return dropList && Viewable(dropList);
            }))
            return fail("a click on the type list drops its rows");
        // One row each inside the list's one-pixel border: MIDI is the second.
        RECT rows{};
        GetWindowRect(dropList, &rows);
        const int rowHeight = static_cast<int>(SendMessageW(type, CB_GETITEMHEIGHT, 0, 0));
        input.Click(POINT{(rows.left + rows.right) / 2, rows.top + 1 + rowHeight + rowHeight / 2});
        if (!WaitUntil([&] { return SendMessageW(type, CB_GETCURSEL, 0, 0) == 1; }))
            return fail("the type list offers MIDI second");
        WCHAR name[MAX_PATH] = {};
        if (!WaitUntil([&] {
                GetDlgItemTextW(save, 1152, name, MAX_PATH);
                return std::u16string(name).ends_with(u".mid");
            }))
            return fail("the MIDI type turns the name's extension into .mid");
        input.Click(CentreOnScreen(GetDlgItem(save, IDOK)));
        if (!WaitUntil([&] { return !IsWindow(save); })) return fail("Save closes the dialog");
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    RunMessageLoop();
    user.join();
    DestroyWindow(runner);
    EXPECT_EQ("", failure);
    EXPECT_EQ(kOpenedMelody, openedPitches) << "the opened MP3's notes";
    EXPECT_EQ(kDroppedMelody, droppedPitches) << "the dropped WAV's notes replace them";
    EXPECT_EQ(1u, g_trackCount);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_))
        if (entry.path().extension() == ".mid") written.push_back(entry.path().string());
    ASSERT_EQ(1u, written.size()) << "one MIDI file saved";
    const std::string dump = midi_test::MidiDump(written[0]);
    EXPECT_EQ(kDroppedMelody, LoudNoteOnPitches(dump)) << dump;
    ShutDown();
}

}  // namespace
