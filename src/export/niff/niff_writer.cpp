/*
 * Writes what the score reader meets as NIFF chunks into the current storage. CGYReaderWriter
 * overrides the reader's steps: the read methods send out held lyrics and let the symbol be
 * processed, and the output methods write its chunks and then fire an event. Ties, hairpins and
 * beams are opened as symbol states on the reader. Starting a chunk ends the previous one, so a
 * chunk's fields and tags must be complete before anything else is written. A storage must be
 * installed first, since RequireNiffStorage throws without one.
 */
#include "export/niff/niff_writer.h"

#include "export/niff/niff_storage.h"

namespace {

// The qualified call takes CBeatCounter's own conversion even when value is an object of a derived
// type.
void NiffWriterRational(NiffStorage& storage, const CBeatCounter& value) {
    int16_t numerator = 0;
    int16_t denominator = 0;
    value.CBeatCounter::asShortPair(numerator, denominator);
    storage.writeRational(numerator, denominator);
}

// Tag 14 (grace, 0/1) or 38 (cue) of a small chord.
void NiffWriterSmallTag(NiffStorage& storage, const ExportChord& chord) {
    if (!chord.small) return;
    if (chord.grace) {
        if (storage.tagStart(14)) storage.writeRational(0, 1);
    } else {
        storage.tagStart(38);
    }
}

// The type is 1 after a bar line and 2 from setPosition.
void NiffWriterTimeSlice(uint8_t type, const CBeatCounter& time) {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("tmsl")) return;
    if (!storage.writeByte(type)) return;
    NiffWriterRational(storage, time);
}

void NiffWriterBar(bool thick) {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("barl")) return;
    if (storage.writeByte(thick ? 2 : 1) && storage.writeByte(1)) storage.writeShort(1);
}

void NiffWriterRepeat() {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("rept")) return;
    if (storage.writeShort(10)) storage.writeByte(0);
}

}  // namespace

void CNiffLyricList::perLyric(CNiffDescriptionText& lyric, int32_t) {
    lyric.writeNiff();
}

CGYReaderWriter::CGYReaderWriter(NiffStringList& stringList, NiffPlacement& headerPlacement)
    : strings(stringList), placement(headerPlacement) {}

CGYReaderWriter::~CGYReaderWriter() {
    dropStates();
}

// Lyrics gathered by onText go out before the next clef, signature, chord, rest or bar line.
// Clearing the list keeps them from being written twice.
void CGYReaderWriter::writePendingLyrics() {
    if (pendingLyrics.entries().empty()) return;
    pendingLyrics.forEachLine();
    pendingLyrics.clear();
}

void CGYReaderWriter::reset(const TimeSigQueue& queue) {
    CGYReader::reset(queue);
    pendingTie = 0;
    timeSigWritten = 0;
}

void CGYReaderWriter::endBar(int32_t code) {
    writePendingLyrics();
    CGYReader::endBar(code);
    // Reads clock.barStart after CGYReader::endBar, so the line gets the time the base class
    // leaves there.
    WriteNiffBarLine(clock.barStart, code);
    timeSigWritten = 0;
}

void CGYReaderWriter::onStartRepeat(int32_t code) {
    WriteNiffBarLine(clock.barStart, code);
}

void CGYReaderWriter::readNotehead(const ExportChord& chord, int32_t head) {
    const ExportHead& decoded = chord.heads[head];
    // Two marks are needed: the head's own tie and pendingTie, which onValuePair sets. The state
    // is appended before the base class reads the head, so it is already open for whatever that
    // call triggers.
    if (decoded.tie && pendingTie) {
        appendState(std::make_unique<CNiffSymbolStateTie>(tieIds++, chord.voice < 0 ? 0 : chord.voice,
                                                          decoded.line()));
    }
    CGYReader::readNotehead(chord, head);
}

void CGYReaderWriter::onTuplet(const TupletRecord& tuplet) {
    newTupletState(tuplet);
}

void CGYReaderWriter::onSlur(const SlurRecord& slur) {
    newSlurState(slur);
}

void CGYReaderWriter::onValuePair() {
    pendingTie = 1;
}

void CGYReaderWriter::onHairpin(const CNiffDescriptionHairpin& hairpin) {
    appendState(std::make_unique<CNiffSymbolStateHairpin>(hairpinIds++, hairpin));
}

void CGYReaderWriter::readClef(int32_t shape, int32_t staffStep, int32_t octave) {
    writePendingLyrics();
    advance(-1, false);
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("clef")) return;
    if (storage.writeByte(static_cast<uint8_t>(shape)) &&
        storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(staffStep))))
        storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(octave)));
}

void CGYReaderWriter::readKeySig(int32_t key) {
    writePendingLyrics();
    advance(-1, false);
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("keys")) return;
    // Leaves 0 to 7 alone and maps 8 to 14 onto -1 to -7: 10 gives -3, stored as the byte FD.
    const int32_t count = key <= 7 ? key : 7 - key;
    storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(count)));
}

void CGYReaderWriter::readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) {
    writePendingLyrics();
    advance(-1, false);
    // Allows one time chunk per bar, as endBar and reset clear the mark. The held lyrics and
    // advance are dealt with above even when the chunk is skipped.
    if (timeSigWritten) return;
    timeSigWritten = 1;
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("time")) return;
    int16_t top = 0;
    int16_t bottom = 0;
    timeSig.asShortPair(top, bottom);
    if (!storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(top))) ||
        !storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(bottom))))
        return;
    if (implied) storage.tagStart(19);
}

void CGYReaderWriter::readChord(const ExportChord& chord) {
    readStem(chord);
    for (int32_t head = 0; head < static_cast<int32_t>(chord.heads.size()); ++head) {
        readNotehead(chord, head);
    }
    // Cleared after the last head, so that one onValuePair serves all tied heads of this chord and
    // none of the next.
    pendingTie = 0;
}

void CGYReaderWriter::readStem(const ExportChord& chord) {
    writePendingLyrics();
    CGYReader::readStem(chord);
    NiffStorage& storage = RequireNiffStorage();
    // Bit 0 stands for code 1 and bit 11 for code 12: a mask of 5 writes two artc chunks, with
    // codes 1 and 3.
    for (int32_t code = 1; code <= 12; ++code) {
        if ((chord.articulations & (1 << (code - 1))) == 0) continue;
        if (storage.chunkStart("artc")) storage.writeShort(static_cast<int16_t>(code));
    }
}

void CGYReaderWriter::readRest(const RestRecord& rest) {
    writePendingLyrics();
    CGYReader::readRest(rest);
}

void CGYReaderWriter::onText(CNiffDescriptionText* item) {
    if (item->inStringTable()) {
        // The walk must meet the texts in the order they were collected. A text that differs from
        // the entry at the cursor, or a list already used up, throws, so that no item takes
        // another text's offset.
        if (strings.cursor >= strings.entries.size() ||
            strings.entries[strings.cursor].text != item->text)
            throw CNiffWriterError(0, 0);
        // The table's real offset: the item was parsed before the walk
        // reached its entry.
        item->stringOffset = strings.entries[strings.cursor].offset;
        ++strings.cursor;
    }
    if (item->asLyric() != nullptr) {
        pendingLyrics.add(*item);
    } else {
        item->writeNiff();
    }
}

void CGYReaderWriter::outputStem(const ExportChord& chord) {
    CGYReader::outputStem(chord);
    NiffStorage& storage = RequireNiffStorage();
    if (storage.chunkStart("stem")) {
        // A voice of -1 gets no tag, while the event below reports such a chord as voice 0.
        if (chord.voice != -1 && storage.tagStart(47)) storage.writeShort(static_cast<int16_t>(chord.voice));
        if (storage.tagStart(22)) {
            storage.writeByte(0) && storage.writeByte(chord.stemDown ? 2 : 1) && storage.writeByte(0);
        }
        NiffWriterSmallTag(storage, chord);
    }
    fireEvent(CNiffEventOnOutputStem(chord.voice < 0 ? 0 : chord.voice, chord.beamed, chord.grace));
}

void CGYReaderWriter::outputRest(const RestRecord& rest) {
    CGYReader::outputRest(rest);
    NiffStorage& storage = RequireNiffStorage();
    if (storage.chunkStart("rest") && storage.writeByte(rest.shape) && storage.writeByte(0)) {
        NiffWriterRational(storage, rest.length);
        if (rest.voice != -1 && storage.tagStart(47)) storage.writeShort(static_cast<int16_t>(rest.voice));
    }
    // One empty augd chunk per dot. They come after the rest's tags because starting one closes
    // the rest chunk.
    for (int32_t dot = 0; dot < rest.dots; ++dot) storage.chunkStart("augd");
    fireEvent(CNiffEventOnOutputRest(rest.voice < 0 ? 0 : rest.voice));
}

void CGYReaderWriter::outputNotehead(const ExportChord& chord, int32_t head) {
    WriteNiffNote(chord, head);
    const ExportHead& decoded = chord.heads[head];
    // Passes the head's original staff step; WriteNiffNote adjusts a copy.
    fireEvent(CNiffEventOnOutputNotehead(chord.voice < 0 ? 0 : chord.voice, decoded.staffStep,
                                         decoded.line(), chord.small));
}

void CGYReaderWriter::setPosition(const CBeatCounter& position) {
    NiffWriterTimeSlice(2, position);
    CGYReader::setPosition(position);
}

void CGYReaderWriter::onStemEvent(CNiffEventOnReadStem& event) {
    fireEvent(event);
    // The beam opens after the event has been fired, and a grace stem opens none here.
    if (event.beamStart && !event.grace) OpenBeamState(*this, event.voice(), event.beamChordCount);
}

void CGYReaderWriter::newTupletState(const TupletRecord& tuplet) {
    CGYReader::newTupletState(tuplet);
}

void WriteNiffNote(const ExportChord& chord, int32_t index) {
    ExportHead head = chord.heads[index];
    int32_t step = head.staffStep;
    // 255 marks a head without a string. Otherwise the string number replaces the staff step, two
    // steps per string: string 3 gives 6.
    if (head.string != 255) {
        step = head.string * 2;
    } else {
        // Staves of one to three lines are remapped and others keep the step. A step of 4 gives 0
        // on one line, 7 gives 3 on two lines and 6 gives 4 on three.
        switch (chord.staffLineCount) {
            case 1:
                step = step - 4;
                break;
            case 2:
                step = (step - 1) / 2;
                break;
            case 3:
                step = (step + 2) / 2;
                break;
            default:
                break;
        }
    }
    // Codes 7 and 6 are split into a pair, 3 then 4 or 3 then 2, replacing whatever second
    // accidental the copy held. Each half gets its own acdl chunk below.
    if (head.firstAccidental == 7) {
        head.firstAccidental = 3;
        head.secondAccidental = 4;
    } else if (head.firstAccidental == 6) {
        head.firstAccidental = 3;
        head.secondAccidental = 2;
    }
    NiffStorage& storage = RequireNiffStorage();
    if (storage.chunkStart("note") && storage.writeByte(chord.noteheadShape) &&
        storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(step)))) {
        NiffWriterRational(storage, chord.length);
        NiffWriterSmallTag(storage, chord);
    }
    if (head.string != 255) {
        if (storage.chunkStart("gttb") && storage.writeByte(head.fret))
            storage.writeByte(static_cast<uint8_t>(head.string * 2));
    }
    // The chord's first head decides for all its heads: with a string there, no accidentals are
    // written.
    if (!chord.heads.empty() && chord.heads[0].string == 255) {
        if (head.firstAccidental != 0 && storage.chunkStart("acdl")) storage.writeByte(head.firstAccidental);
        if (head.secondAccidental != 0 && storage.chunkStart("acdl")) storage.writeByte(head.secondAccidental);
    }
    for (int32_t dot = 0; dot < chord.dots; ++dot) storage.chunkStart("augd");
}

// The order of the calls is the order in the file, with the time slice last. firstThick applies to
// the first line and othersThick to the rest.
void EmitBarlineChunks(bool repeatBefore, bool repeatAfter, const CBeatCounter& time,
                       bool firstThick, bool othersThick, int32_t count) {
    if (repeatBefore) NiffWriterRepeat();
    for (int32_t i = 0; i < count; ++i) NiffWriterBar(i == 0 ? firstThick : othersThick);
    if (repeatAfter) NiffWriterRepeat();
    NiffWriterTimeSlice(1, time);
}

// Style 3 gives rept, a thin barl, a thick barl and the time slice; style 2 gives thick, thin,
// rept and the slice. Unlisted styles fall back to one thin line.
void WriteNiffBarLine(const CBeatCounter& position, int32_t style) {
    switch (style) {
        case 2:
            EmitBarlineChunks(false, true, position, true, false, 2);
            break;
        case 3:
            EmitBarlineChunks(true, false, position, false, true, 2);
            break;
        case 4:
            EmitBarlineChunks(true, true, position, true, true, 2);
            break;
        case 6:
        case 8:
            EmitBarlineChunks(false, false, position, false, false, 2);
            break;
        case 7:
            EmitBarlineChunks(false, false, position, false, true, 2);
            break;
        default:
            EmitBarlineChunks(false, false, position, false, false, 1);
            break;
    }
}

void OpenBeamState(CGYReader& reader, int32_t voice, int32_t chordCount) {
    // Both checks come before beamIds is advanced, so a refused beam uses up no number. A beam
    // needs at least two chords, and a voice can have one open beam at a time.
    if (chordCount < 2) throw CNiffWriterError(1, 1);
    if (reader.FindOpenState(SymbolKind::kBeam, voice) != nullptr) throw CNiffWriterError(0, 0);
    reader.appendState(std::make_unique<CNiffSymbolStateBeam>(reader.beamIds++, voice,
                                                              static_cast<uint8_t>(chordCount)));
}
