// The quantise tool's work (tools/quantise is a thin main over it): performed
// notes in, the rhythm chain run headless on one track, the result out as
// stable text for golden comparisons.
//
// Input, one note a line: onset and offset in seconds and a MIDI pitch,
// separated by blanks or commas; '#' starts a comment; blank lines are
// skipped.  A bad number, an offset not after its onset, a negative time or a
// pitch outside 0..127 refuses the input with its line number, and so does a
// note beyond a limit of the track (below); nothing is printed then.
//
// Options:
//   --time-signature N/D   the track's signature (default 4/4)
//   --instrument NAME      the track's name, looked up in the instrument table
//   --tempo BPM            bars at the tempo, as an imported file gets them;
//                          without it the bar lines are detected from bar 0
//                          (each note gets a plain contour rising at its start)
//   [FILE]                 the notes; standard input without it or for "-"
//
// The run builds one track with analysis frames covering the notes, places or
// detects the bars, recalculates as the transcribe command does and prints:
//   time-signature N/D
//   bar INDEX START END                      (one line per bar)
//   note INDEX ONSET OFFSET PITCH staff S voice V leader L
//        notated START END values ... rests ...   (one line, final note order)
// Times are seconds with six decimals.  A value is
//   bBAR:DURATION[.dots][tACTUAL:NORMAL][~]
// with DURATION the note value (1 whole, 2 half ... 128), a tuplet ratio only
// inside a tuplet and '~' where the note is tied on into its next value;
// rests before a note are written the same way ("-" when there are none),
// a run of whole-bar rests as its first bar's value with "*BARS".
//
// The model is replaced: every track is removed before and after the run.
// The shared work folder is a private temporary folder for the run (the
// caller's g_appDataPath is restored).  Not for use while the program's own
// model is live; one thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct QuantiseNote {
    double onset;
    double offset;
    int pitch;
    int line = 0;  // of the input, for refusals; 0 when not read from text
};

struct QuantiseOptions {
    int numerator = 4;
    int denominator = 4;
    std::string instrument;  // UTF-8; empty = no name
    double tempo = 0.0;      // beats per minute; 0 = detect the bars
    std::string file;        // empty or "-" = standard input
};

// Reads the options of argv[1..argc-1]; false with a message on a bad one.
bool ParseQuantiseOptions(int argc, const char* const* argv, QuantiseOptions& options,
                          std::string& error);
// Reads notes; false with "line N: ..." in error on the first bad line.
bool ParseQuantiseNotes(const std::string& text, std::vector<QuantiseNote>& notes,
                        std::string& error);
// Runs the chain on the notes and returns the text described above.  Input
// the track cannot hold whole is refused, never cut short: a note ending
// after bar 2048 (the most bars a track holds) or one whose tied values
// overflow a note's 64-value chain.  Then the result is empty and refusal
// (when given) says "line N: ..." with the limit.
std::string QuantiseNotes(const std::vector<QuantiseNote>& notes, const QuantiseOptions& options,
                          std::string* refusal = nullptr);
// The whole tool: exit status 0, 1 for refused input, 2 for bad usage.
int QuantiseMain(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err);
