// INTERIM: the score MIDI writer's state scan is not built yet.  This walks
// only the given slot's stream, from its start to the offset, and keeps the
// last clef and key signature (no tempo, no time signatures, no other slots).
#include "export/score_scan.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"

void ScanScoreTimeKeyTempo(const PageLayout* layout, int32_t slot, int32_t offset, int32_t* keys,
                           int32_t* clefTypes, int32_t* octaveCodes) {
    if (slot < 0 || slot >= kStreamSlots) return;
    uint8_t* const* streams = layout && layout->streams ? layout->streams : g_staffStreams;
    const int32_t* lengths =
        layout && layout->streamLengths ? layout->streamLengths : g_staffStreamLengths;
    int32_t key = 0, clef = 1, octave = 0;
    const uint8_t* stream = streams[slot];
    const int32_t length = lengths[slot];
    for (int32_t at = 0; stream && at < offset && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        if (ElementKind(e[0]) == kElementClef) {
            clef = (e[0] >> 3) & 15;
            octave = e[1] & 7;
        } else if (ElementKind(e[0]) == kElementKeySignature && !(e[0] & 0x80)) {
            const int index = KeySignatureIndex(e[0]);
            if (index >= 0) key = index - 7;
        }
        at += size;
    }
    if (keys) keys[slot] = key;
    if (clefTypes) clefTypes[slot] = clef;
    if (octaveCodes) octaveCodes[slot] = octave;
}
