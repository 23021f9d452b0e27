// The main road through the program's real window, driven only by the keys a
// user presses (XTest) on an Xvfb of its own: a generated melody opened by
// typing its path into File > Open, its notes transcribed, Create Score,
// Print to PDF and Save As MusicXML; then what was written is judged from
// outside: the MusicXML's notes against the melody, the PDF's first page
// (rendered by pdftoppm) for the ink of a staff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/signals.h"

// Last: it brings Xlib, whose macros would break the headers above.
#include "app/program_x11_fixture.h"

namespace {

using program_test::ProgramOnX11;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
// Half notes at 120 beats a minute, no pitch twice in a row (a repeat would
// sound as one long note).
const std::vector<int> kMelody = {60, 64, 67, 64, 60};

// One-second sine notes with 10 ms ramps after a fifth of a second of
// silence: plain pitches whose onsets fall on every other beat.
std::vector<double> Melody() {
    std::vector<double> out(kRate / 5, 0.0);
    const size_t ramp = kRate / 100;
    for (int pitch : kMelody) {
        auto note =
            test_signals::Tone(kRate, 1.0, {440.0 * std::pow(2.0, (pitch - 69) / 12.0)}, 0.2);
        for (size_t i = 0; i < ramp; ++i) {
            note[i] *= double(i) / ramp;
            note[note.size() - 1 - i] *= double(i) / ramp;
        }
        out.insert(out.end(), note.begin(), note.end());
    }
    out.insert(out.end(), kRate / 2, 0.0);
    return out;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the first <tag>...</tag> inside element, "" none.
std::string Inner(const std::string& element, const std::string& tag) {
    const size_t open = element.find("<" + tag + ">");
    if (open == std::string::npos) return "";
    const size_t from = open + tag.size() + 2;
    return element.substr(from, element.find("</" + tag + ">", from) - from);
}

struct ReadNote {
    double onsetBeats;
    double beats;
    int pitch;
};

// Every pitched note of every part with its sounding pitch, onset and length
// in quarter notes, read from the MusicXML text on its own (divisions,
// transposition, chords, backup and forward), in onset order.
std::vector<ReadNote> MusicXmlNotes(const std::string& xml) {
    std::vector<ReadNote> notes;
    size_t part = 0;
    while ((part = xml.find("<part id=", part)) != std::string::npos) {
        const size_t partEnd = xml.find("</part>", part);
        double divisions = 1, measureStart = 0, position = 0, measureLength = 0, lastOnset = 0;
        int transpose = 0;  // written to sounding, in semitones
        size_t at = part;
        while (at < partEnd) {
            const size_t next = xml.find('<', at + 1);
            if (next == std::string::npos || next >= partEnd) break;
            at = next;
            const auto element = [&](const std::string& tag) {
                return xml.substr(at, xml.find("</" + tag + ">", at) - at);
            };
            if (xml.compare(at, 9, "<measure ") == 0) {
                measureStart += measureLength;
                position = measureLength = 0;
            } else if (xml.compare(at, 11, "<transpose>") == 0) {
                const std::string shift = element("transpose");
                transpose = std::atoi(Inner(shift, "chromatic").c_str()) +
                            12 * std::atoi(Inner(shift, "octave-change").c_str());
            } else if (xml.compare(at, 11, "<divisions>") == 0) {
                divisions = std::atof(xml.c_str() + at + 11);
            } else if (xml.compare(at, 8, "<backup>") == 0) {
                position -= std::atof(Inner(element("backup"), "duration").c_str()) / divisions;
            } else if (xml.compare(at, 9, "<forward>") == 0) {
                position += std::atof(Inner(element("forward"), "duration").c_str()) / divisions;
                measureLength = std::max(measureLength, position);
            } else if (xml.compare(at, 6, "<note>") == 0 || xml.compare(at, 6, "<note ") == 0) {
                const std::string note = element("note");
                if (note.find("<grace") != std::string::npos) continue;
                const double beats = std::atof(Inner(note, "duration").c_str()) / divisions;
                const bool chord = note.find("<chord/>") != std::string::npos;
                const double onset = chord ? lastOnset : position;
                if (!chord) position += beats;
                lastOnset = onset;
                measureLength = std::max(measureLength, position);
                const std::string step = Inner(note, "step");
                if (note.find("<rest") != std::string::npos || step.empty()) continue;
                static const std::map<char, int> kSteps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                           {'G', 7}, {'A', 9}, {'B', 11}};
                const int pitch = 12 * (std::atoi(Inner(note, "octave").c_str()) + 1) +
                                  kSteps.at(step[0]) + std::atoi(Inner(note, "alter").c_str()) +
                                  transpose;
                notes.push_back({measureStart + onset, beats, pitch});
            }
        }
        part = partEnd;
    }
    std::stable_sort(notes.begin(), notes.end(), [](const ReadNote& a, const ReadNote& b) {
        return a.onsetBeats < b.onsetBeats;
    });
    return notes;
}

// Rows of the PDF's first page, rendered at 50 dpi in grey, whose dark
// pixels span at least half the page's width: the lines of a staff.
int StaffLikeRows(const std::string& pdf, const std::string& folder) {
    const std::string stem = folder + "/page";
    if (std::system(
            ("pdftoppm -r 50 -gray -f 1 -l 1 -singlefile '" + pdf + "' '" + stem + "'").c_str()) !=
        0)
        return -1;
    const std::string image = Slurp(stem + ".pgm");
    std::istringstream in(image);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    const size_t offset = static_cast<size_t>(in.tellg());
    if (magic != "P5" || width <= 0 || image.size() < offset + size_t(width) * height) return -1;
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        int dark = 0;
        for (int x = 0; x < width; ++x)
            dark += static_cast<unsigned char>(image[offset + size_t(y) * width + x]) < 128;
        rows += dark * 2 >= width;
    }
    return rows;
}

class MainRoad : public ProgramOnX11 {
protected:
    bool WaitShown(const std::string& title) {
        return WaitFor([&] { return Shown(title) != 0; });
    }
    bool WaitGone(const std::string& title) {
        return WaitFor([&] { return Shown(title) == 0; });
    }
    // A file of that name whose writer has finished (no ".part" beside it and
    // the same size twice in a row).
    bool WaitForFile(const std::string& path) {
        std::uintmax_t last = 0;
        return WaitFor([&] {
            std::error_code error;
            if (!fs::exists(path, error) || fs::exists(path + ".part", error)) return false;
            const std::uintmax_t size = fs::file_size(path, error);
            const bool steady = size > 0 && size == last;
            last = size;
            return steady;
        });
    }
    // A menu command by its keys until the window of that title shows: a
    // key sent while the program is still busy (starting, analysing) finds
    // the command greyed or no menu at all, and the menu is left again.
    bool Command(std::initializer_list<KeySym> menu, KeySym item, const std::string& title) {
        return WaitFor([&] {
            if (Shown(title)) return true;
            if (!BoxShown().empty()) return false;
            Chord(menu);
            if (item != NoSymbol) Chord({item});
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < until) {
                if (Shown(title)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            Chord({XK_Escape});
            Chord({XK_Escape});
            return false;
        });
    }
    // File > Open, the path typed into the name field, Enter; the song set-up
    // of a first track taken with Enter.
    void OpenByTyping(const std::string& path) {
        ASSERT_TRUE(Command({XK_Alt_L, XK_f}, XK_o, "Open")) << "File > Open: " << BoxShown();
        Chord({XK_Alt_L, XK_n});
        Type(path);
        Chord({XK_Return});
        ASSERT_TRUE(WaitGone("Open")) << "the typed path is taken: " << BoxShown();
        ASSERT_TRUE(WaitShown("Please choose the Tempo and Time Signature"));
        Chord({XK_Return});
        ASSERT_TRUE(WaitGone("Please choose the Tempo and Time Signature"));
    }
    // Notes > Transcribe is offered once the opened audio's notes are all
    // there; its warning is answered with OK.
    void TranscribeWhenReady() {
        const std::string warning = "Warning from Orlevant Melvanta";
        ASSERT_TRUE(Command({XK_Alt_L, XK_n}, XK_r, warning))
            << "Notes > Transcribe is offered: " << BoxShown();
        Chord({XK_Return});
        ASSERT_TRUE(WaitGone(warning));
    }

    // The melody written as music/melody.wav, the program started and the
    // file opened by typing its path into File > Open.
    void StartWithMelodyOpen(const std::string& music) {
        fs::create_directories(music);
        const std::string wav = music + "/melody.wav";
        ASSERT_TRUE(test_signals::WriteFile(wav, test_signals::WavOf(Melody(), kRate, 1, 16)));
        StartProgram();
        ASSERT_TRUE(WaitFor([&] { return Frame() != 0; })) << "the frame shows";
        OpenByTyping(wav);
    }
};

TEST_F(MainRoad, OpenedMelodyBecomesAPrintedScoreAndMusicXml) {
    const std::string music = home_ + "/music";
    StartWithMelodyOpen(music);
    if (HasFatalFailure()) return;
    TranscribeWhenReady();
    if (HasFatalFailure()) return;

    // File > Create Score opens the score window with its keypad.
    ASSERT_TRUE(Command({XK_Alt_L, XK_f}, XK_r, "Keypad")) << "the score shows: " << BoxShown();

    // Print: the PDF goes to the documents folder under the melody's name.
    ASSERT_TRUE(Command({XK_Control_L, XK_p}, NoSymbol, "Print")) << BoxShown();
    Chord({XK_Return});
    const std::string pdf = home_ + "/Documents/melody.pdf";
    ASSERT_TRUE(WaitForFile(pdf)) << "printed: " << BoxShown();

    // File > Save As, type MusicXML (fifth in the list), the path typed.
    ASSERT_TRUE(Command({XK_Alt_L, XK_f}, XK_a, "Save As")) << BoxShown();
    Chord({XK_Alt_L, XK_t});
    Chord({XK_Home});
    for (int i = 0; i < 4; ++i) Chord({XK_Down});
    Chord({XK_Alt_L, XK_n});
    const std::string xml = music + "/melody.xml";
    Type(xml);
    Chord({XK_Return});
    ASSERT_TRUE(WaitGone("Save As")) << BoxShown();
    ASSERT_TRUE(WaitForFile(xml)) << BoxShown();

    // The melody's notes, each a half note two beats after the last; the
    // transcription may leave short leftovers (below a dotted quarter)
    // beside them, which are not counted.
    const std::string text = Slurp(xml);
    ASSERT_NE(std::string::npos, text.find("</score-partwise>")) << "a whole MusicXML file";
    std::vector<int> pitches;
    std::vector<double> onsets;
    for (const ReadNote& note : MusicXmlNotes(text))
        if (note.beats >= 1.5) {
            pitches.push_back(note.pitch);
            onsets.push_back(note.onsetBeats);
        }
    EXPECT_EQ(kMelody, pitches) << text;
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(2.0, onsets[i] - onsets[i - 1], 0.5) << "note " << i << " two beats later";

    // Five staff lines at least on the printed page.
    const int rows = StaffLikeRows(pdf, home_);
    EXPECT_GE(rows, 5) << "a staff's lines on the printed page";
}

// A saved project is in the File menu's recent documents after Exit and a
// new start, and choosing it there opens it with its notes.
TEST_F(MainRoad, ASavedProjectComesBackFromTheRecentDocumentsAfterARestart) {
    const std::string music = home_ + "/music";
    StartWithMelodyOpen(music);
    if (HasFatalFailure()) return;

    // Save (Ctrl+S) asks for a name once the opening is over.
    ASSERT_TRUE(Command({XK_Control_L, XK_s}, NoSymbol, "Save As")) << BoxShown();
    Chord({XK_Alt_L, XK_n});
    const std::string project = music + "/song.omv";
    Type(project);
    Chord({XK_Return});
    ASSERT_TRUE(WaitGone("Save As")) << BoxShown();
    ASSERT_TRUE(WaitForFile(project)) << BoxShown();

    // File > Exit ends the program without a question: all is saved.
    Chord({XK_Alt_L, XK_f});
    Chord({XK_x});
    std::string box;
    ASSERT_TRUE(WaitForExitOrBox(&box)) << "Exit ends the program without a box: " << box;
    ASSERT_TRUE(WIFEXITED(status_)) << status_;
    EXPECT_EQ(0, WEXITSTATUS(status_));

    // A new start: the File menu ends with the recent document above Exit;
    // Up from the first item reaches Exit, Up again the document.  Once it
    // is open the track window's Notes menu drops with Alt+N.  (Once in a
    // run under load the choice was seen to go without effect; the user's
    // second try is made then.)
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Frame() != 0; })) << "the frame shows again";
    const auto dropsMenu = [&](KeySym key) {
        Chord({XK_Alt_L, key});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            if (MenuShown()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Chord({XK_Escape});
        return false;
    };
    ASSERT_TRUE(WaitFor([&] {
        if (!BoxShown().empty()) return true;
        if (!dropsMenu(XK_f)) return false;
        Chord({XK_Up});
        Chord({XK_Up});
        Chord({XK_Return});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            if (!MenuShown() && dropsMenu(XK_n)) {
                Chord({XK_Escape});
                Chord({XK_Escape});
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Chord({XK_Escape});
        Chord({XK_Escape});
        return false;
    })) << "the recent document opens";
    EXPECT_EQ("", BoxShown());
    // Its notes are there: Notes > Transcribe is offered.
    TranscribeWhenReady();
}

}  // namespace
