// Score to tracks: the staves of the current score become note tracks again,
// so that Create Score can lay the same music out on another page or with
// fewer staves and voices (Rescore).  The notes carry no times: each keeps,
// in its first rhythm part, the written value, bar and tuplet state of the
// element it came from and a copy of the elements that belong to it (clef,
// key and time changes, slurs, ties, tuplets, marks, texts); rests become
// notation parts.  The carried bytes use the layout of g_scoreFormatVersion
// at the time of the conversion.
//
// The tracks are appended after the project's own: g_rescoreFirstTrack
// (build_globals.h) names the first, and while g_rescoring is set Create
// Score and the layout take only those.  The caller removes them again
// (from the last) once the new score is built.  User-interface thread only.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "scorebuild/create_score.h"

struct PageLayout;

// One staff of the Rescore list: its stream slot (1 .. g_staffCount - 1) and
// the voices ticked for it (bits 0-3; 0 leaves the staff out).
struct RescoreStaff {
    int32_t slot;
    uint8_t voices;
};

// One ItemPlace of a carried element, kept in NotationPart.extraRecords:
// left x, right x, top y, bottom y (page dots of the old page), the value
// (start tick, or a tick with bits 29/30 telling its kind, -1 none), left x
// again, 0.
constexpr int kItemPlaceLeft = 0;
constexpr int kItemPlaceRight = 1;
constexpr int kItemPlaceTop = 2;
constexpr int kItemPlaceBottom = 3;
constexpr int kItemPlaceValue = 4;

// String id: the conversion would take the project past its track slots.
constexpr UINT IDS_RESCORE_TOO_MANY_TRACKS = 19040;

// Appends one track per staff with ticked voices and fills barlineCodes ('0'
// + the kind of the bar line that ends each bar), *barCounter (bars of the
// last staff) and margins (page-text bytes, page size and staff box of the
// old first page, tenths of a millimetre; free the bytes with
// FreeSourcePageMargins).  layout is the score's page layout (g_pageLayout):
// page 1 is made current first.  False when refused or failed, with a
// message shown: more tracks than the project can hold, more than 2047 bars,
// no memory; then no track is left behind and g_rescoreFirstTrack is -1.
bool ScoreToTracks(const RescoreStaff* staves, int32_t count, int32_t barlineCodes[kMaxBars],
                   int32_t* barCounter, SourcePageMargins* margins, PageLayout* layout);

// Frees the page-text copy of the margins record and empties it.
void FreeSourcePageMargins(SourcePageMargins* margins);
