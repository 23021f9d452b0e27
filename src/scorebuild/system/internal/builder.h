// The per-call state of one MakeGlyphora run, shared by the system start,
// the events and the bar end.  Discarded when the call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/globals.h"
#include "scorebuild/system/system_builder.h"

namespace system_build {

struct VoiceSlot {
    int32_t track;
    int32_t half;
    int32_t voice;
};

struct BarRestEntry {
    VoiceSlot slot;
    const NotationPart* part;  // null when the voice had no notes left
};

enum class Exit { kContinue, kSystemEnded, kMusicEnded, kFailed };

struct Builder {
    PageLayoutState* state;
    const StartCursors* startCursors;
    uint8_t* request;
    PageSymbols* page;
    int32_t write;
    int32_t mode;
    double width;
    double factor;
    double x0;
    double rightLimit;
    double furthest;
    int32_t barTicks;

    double lastRight[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int16_t accidentals[kMaxTracks][kStaffHalves][32];
    uint8_t tiedOver[kMaxTracks][kStaffHalves];
    int32_t highestVoice[kMaxTracks][kStaffHalves];
    int32_t lead[kMaxTracks][kStaffHalves][kVoicesPerHalf];

    std::unique_ptr<PageLayoutState> barStart;
    int32_t barStartSymbols, barStartHeads;
    uint8_t barStartRequest;
    std::unique_ptr<PageLayoutState> eventStart;
    int32_t eventStartSymbols, eventStartHeads;
    uint8_t eventStartRequest;
    bool closingBarline;

    std::vector<BarRestEntry> barRests;
    int32_t eventBar;
    int32_t pickupTicks;
    bool pickupPending;
    double reserve;

    // Per-event counts per voice slot.
    int32_t partsPlaced[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t restsPlaced[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t barRestsPlaced[kMaxTracks][kStaffHalves][kVoicesPerHalf];
};

// Walks of the shown tracks, staff halves and voices.
bool TrackShown(int32_t track);
int32_t HalfCount(int32_t track);
int32_t VoiceCount(int32_t track, int32_t half);
template <typename Visit>
void ForEachHalf(Visit visit) {
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        if (!TrackShown(static_cast<int32_t>(t))) continue;
        for (int32_t h = 0; h < HalfCount(static_cast<int32_t>(t)); ++h)
            visit(static_cast<int32_t>(t), h);
    }
}
template <typename Visit>
void ForEachSlot(Visit visit) {
    ForEachHalf([&](int32_t t, int32_t h) {
        for (int32_t v = 0; v < VoiceCount(t, h); ++v) visit(VoiceSlot{t, h, v});
    });
}

const NoteList& SlotList(const VoiceSlot& slot);
// The slot's current note, null when its cursor is past its notes.
const NoteRecord* SlotNote(const Builder& b, const VoiceSlot& slot);
// The slot's next part and whether it is a rest (notation) part.
const NotationPart* NextPart(const Builder& b, const VoiceSlot& slot, bool* isRest);
// The bar of that part (a later bar of a bar-rest run counts on).
int32_t PartBar(const Builder& b, const VoiceSlot& slot, const NotationPart& part, bool isRest);
bool IsSmallNote(const NoteRecord& note);
// Largest cursor and right edge of the staff half's voices; the voices take
// the given ones.
double HalfCursor(const Builder& b, int32_t track, int32_t half);
double HalfRight(const Builder& b, int32_t track, int32_t half);
void SetHalf(Builder& b, int32_t track, int32_t half, double x, double r);
// The first staff half of the track that is not hidden (0 when all are).
int32_t FirstShownHalf(const Builder& b, int32_t track);
// The accidental state from the staff half's key and clef.
void ResetAccidentals(Builder& b, int32_t track, int32_t half);
// Bar code at index, '0' outside the table.
int32_t BarCode(const PageLayoutState& state, int32_t index);
void SaveBarStart(Builder& b);

// Events (events.cpp).
int32_t CollectEventVoices(Builder& b, std::vector<VoiceSlot>* list, int32_t* eventBar,
                           double* eventCursor);
void ReserveAccidentalRoom(Builder& b, const std::vector<VoiceSlot>& list);
void PlaceEventSignatures(Builder& b, const std::vector<VoiceSlot>& list);
void PlaceNextPart(Builder& b, const VoiceSlot& slot, const std::vector<VoiceSlot>& event);
void AdvanceCursors(Builder& b);
void DetectPickup(Builder& b);
void PlacePickupTimeSignature(Builder& b);

// Bar ends (bar_end.cpp).
bool AllVoicesEnded(Builder& b);
bool BarComplete(Builder& b);
void PlaceWholeBarRests(Builder& b);
Exit EndBar(Builder& b);
void PlaceFinalBarline(Builder& b);
Exit EndSystem(Builder& b);

}  // namespace system_build
