/*
 * Writes the whole score as one MusicXML 2.0 file. ExportMusicXml indexes the staves, has
 * WriteMusicXmlDocument write to a temporary file and puts that in the target's place after the
 * writing has succeeded. SetScaling must run before the defaults and the measures, since both use
 * the scale it leaves in a global. The part list and the music loop pair staves by the same test,
 * GrandStaffStartsAt, so that the parts agree with their entries in the list. Staff 0 supplies the
 * titles and is not written as a part.
 */
#include "export/musicxml/musicxml_export.h"

#include <cerrno>
#include <cmath>
#include <string_view>

#include "export/musicxml/grand_staff.h"
#include "export/musicxml/measures.h"
#include "export/musicxml/part_passes.h"
#include "score/doc/safe_write.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "score/score_session.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

// SetScaling sets these three for each document. The first two form a ratio: a staff height of 70
// tenths of a millimetre, written as 70 to 400, says 7 mm to 40 tenths without needing a fraction.
int32_t g_xmlMillimeters = 0;
int32_t g_xmlTenths = 400;
double g_xmlScale = 1.0;

namespace {

// The export's own name buffer: the written file's name for the titles.
WCHAR g_musicXmlName[MAX_PATH];

// Indexed by MIDI note less 35, so the order must not change: the first name is note 35, the last
// note 81.
constexpr const WCHAR* kPercussionNames[47] = {
    u"Acoustic Bass Drum",
    u"Bass Drum 1",
    u"Side Stick",
    u"Acoustic Snare",
    u"Hand Clap",
    u"Electric Snare",
    u"Low Floor Tom",
    u"Closed Hi-Hat",
    u"High Floor Tom",
    u"Pedal Hi-Hat",
    u"Low Tom",
    u"Open Hi-Hat",
    u"Low-Mid Tom",
    u"Hi-Mid Tom",
    u"Crash Cymbal 1",
    u"High Tom",
    u"Ride Cymbal 1",
    u"Chinese Cymbal",
    u"Ride Bell",
    u"Tambourine",
    u"Splash Cymbal",
    u"Cowbell",
    u"Crash Cymbal 2",
    u"Vibraslap",
    u"Ride Cymbal 2",
    u"Hi Bongo",
    u"Low Bongo",
    u"Mute Hi Conga",
    u"Open Hi Conga",
    u"Low Conga",
    u"Hi Timbale",
    u"Low Timbale",
    u"High Agogo",
    u"Low Agogo",
    u"Cabasa",
    u"Maracas",
    u"Short Whistle",
    u"Long Whistle",
    u"Short Guiro",
    u"Long Guiro",
    u"Claves",
    u"Hi Wood Block",
    u"Low Wood Block",
    u"Mute Cuica",
    u"Open Cuica",
    u"Mute Triangle",
    u"Open Triangle",
};

void SetScaling() {
    g_xmlMillimeters = g_staffSpace;
    g_xmlTenths = 400;
    // A score without a staff height would divide by zero: take 40 tenths of
    // a millimetre per staff height then.
    const int32_t staffSpace = g_staffSpace > 0 ? g_staffSpace : 40;
    // This comes to 40 / staffSpace, the factor from tenths of a millimetre to MusicXML tenths, of
    // which a staff height has 40. For a staff height of 70 it is about 0.571, and a page height
    // of 2970 becomes 1697 once Scaled cuts off the fraction.
    g_xmlScale = 1.0 / ((staffSpace * 0.25) / 10.0);
}

int32_t Scaled(int32_t tenthsMm) {
    return static_cast<int32_t>(std::trunc(tenthsMm * g_xmlScale));
}

void WriteHeader(XmlWriter& writer) {
    writer.writeRaw(u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", u"\r\n");
    writer.writeRaw(
        u"<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 2.0 Partwise//EN\" "
        u"\"http://www.musicxml.org/dtds/partwise.dtd\">",
        u"\r\n");
}

// Writes one part's entry: the names, then its instruments, then their MIDI settings. The counter
// belongs to the caller and is passed on from part to part, so the order in which parts are listed
// can affect their channels.
void WriteScorePart(XmlWriter& writer, int32_t staff, int32_t& channelCounter) {
    writer.openTagWithIntAttribute(u"score-part id", staff, u"P", nullptr, u"\r\n");
    writer.setDepth(writer.depth() + 1);
    const PartMidi midi = PartMidiSettings(staff, &channelCounter);
    bool used[kDrumSlots] = {};
    int32_t numbers[kDrumSlots] = {};
    if (midi.percussion) {
        // A drum part gets one instrument for each slot its staff uses. MeasureWalk::run repeats
        // this enumeration on the same stream, so the numbers in the ids here match those the
        // notes work with.
        CGYReaderDrumSoundEnumerator drums;
        drums.setSource(g_staffStreams[staff], staff);
        drums.enumerate(used, numbers);
    }
    const WCHAR* name = g_staffNames[staff];
    writer.textElement(u"part-name", name);
    writer.textElement(u"part-abbreviation", GetStaffDisplayName(staff));
    WCHAR id[32];
    if (!midi.percussion) {
        FormatText(id, 32, u"P%d-I1", staff);
        writer.openTagWithAttribute(u"score-instrument id", id, nullptr, nullptr, u"\r\n");
        writer.setDepth(writer.depth() + 1);
        writer.textElement(u"instrument-name", name);
        writer.closeTag(u"score-instrument");
    } else {
        for (int slot = 0; slot < kDrumSlots; ++slot) {
            if (!used[slot]) continue;
            FormatText(id, 32, u"P%d-I%d", staff, numbers[slot]);
            writer.openTagWithAttribute(u"score-instrument id", id, nullptr, nullptr, u"\r\n");
            writer.setDepth(writer.depth() + 1);
            // A sound without a name in the table falls back to the staff's name.
            const WCHAR* drum = PercussionName(midi.drumMap[slot]);
            writer.textElement(u"instrument-name", drum != nullptr ? drum : name);
            writer.closeTag(u"score-instrument");
        }
    }
    // Takes -1 as unpitched for a pitched instrument, which leaves that element out. A program
    // outside 1 to 128 is left out as well, since the format has no such value.
    auto midiInstrument = [&](const WCHAR* instrumentId, int32_t channel, int32_t program,
                              int32_t unpitched) {
        writer.openTagWithAttribute(u"midi-instrument id", instrumentId, nullptr, nullptr, u"\r\n");
        writer.setDepth(writer.depth() + 1);
        writer.intElement(u"midi-channel", channel);
        if (program >= 1 && program <= 128) writer.intElement(u"midi-program", program);
        // MusicXML counts unpitched sounds from 1: the stored note + 1.
        if (unpitched >= 0) writer.intElement(u"midi-unpitched", unpitched + 1);
        writer.closeTag(u"midi-instrument");
    };
    if (!midi.percussion) {
        FormatText(id, 32, u"P%d-I1", staff);
        midiInstrument(id, midi.channel, midi.program, -1);
    } else {
        // A second loop over the same slots is needed because MusicXML wants all score-instrument
        // elements before the first midi-instrument. The ids must be formed exactly as in the
        // first loop.
        for (int slot = 0; slot < kDrumSlots; ++slot) {
            if (!used[slot]) continue;
            FormatText(id, 32, u"P%d-I%d", staff, numbers[slot]);
            // The limit of 127 keeps the written number, which is one higher, within 128.
            midiInstrument(id, 10, 1, midi.drumMap[slot] > 127 ? 127 : midi.drumMap[slot]);
        }
    }
    writer.closeTag(u"score-part");
}

// The two staves of a two-staff instrument ("TREBLE&BASS" in the instrument
// table) follow each other under the same name: they are one part of two
// staves, one instrument with one sound, as its printed score has them.
bool GrandStaffStartsAt(int32_t staff) {
    // An unnamed staff is never joined, and the last staff has no partner. Of three staves with
    // one name, the first two pair up and the third stands alone, because callers step over the
    // second staff of a pair.
    if (staff + 1 >= g_staffCount || g_staffNames[staff][0] == 0 ||
        std::u16string_view(g_staffNames[staff]) != std::u16string_view(g_staffNames[staff + 1]))
        return false;
    // Starts zeroed, so a lookup that fills nothing in leaves clefCount at 0 and the staves stay
    // separate.
    InstrumentEntry entry{};
    FindInstrumentByName(g_staffNames[staff], nullptr, staff, nullptr, &entry, nullptr);
    return entry.clefCount > 0 && entry.clefs[0] == 12;  // treble and bass
}

void ShowCannotOpen(const WCHAR* path) {
    WCHAR prefix[64];
    LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
    WCHAR text[512];
    // A failed format leaves an empty text, so a half-built one is not shown.
    if (FormatText(text, 512, u"%s%s", prefix, path) < 0) text[0] = 0;
    ShowError(text);
}

}  // namespace

// Notes outside 35 to 81 give null, which callers must check for.
const WCHAR* PercussionName(int32_t note) {
    return note >= 35 && note <= 81 ? kPercussionNames[note - 35] : nullptr;
}

// Fills the titles from staff 0, up to the first new-page mark. For each slot the first text found
// wins, and a slot without one is left as the caller passed it. An unreadable element ends the
// search quietly with what has been found, where the measure walk would throw.
void CollectScoreTitles(std::u16string titles[5]) {
    bool filled[5] = {};
    const uint8_t* stream = g_staffStreams[0];
    const int32_t length = stream ? g_staffStreamLengths[0] : 0;
    for (int32_t offset = 0; offset < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size == 0) return;
        const uint8_t* element = stream + offset;
        if (element[0] == kMarkNewPage) return;
        if (ElementKind(element[0]) == kElementItem) {
            int slot = -1;
            switch (element[0] >> 3) {
                case 5:
                    slot = 0;
                    break;
                case 6:
                    slot = 1;
                    break;
                case 7:
                    slot = 2;
                    break;
                case 8:
                    slot = 3;
                    break;
                case 25:
                    slot = 4;
                    break;
                default:
                    break;
            }
            if (slot >= 0 && !filled[slot]) {
                CNiffDescriptionTextGeneral text;
                text.parse(element, 0);
                titles[slot] = text.text;
                filled[slot] = true;
            }
        }
        offset += size;
    }
}

void XmlWriteIdentification(XmlWriter& writer, const std::u16string titles[5]) {
    writer.openBlock(u"work");
    writer.textElement(u"work-title", titles[0].c_str());
    writer.closeTag(u"work");
    writer.openBlock(u"identification");
    // The opening tag carries an attribute, so the bare name for the closing tag is passed
    // separately.
    writer.textElement(u"creator type=\"composer\"", titles[1].c_str(), u"creator");
    writer.textElement(u"creator type=\"poet\"", titles[2].c_str(), u"creator");
    writer.textElement(u"rights", titles[3].c_str());
    writer.openBlock(u"encoding");
    writer.textElement(u"software", u"Orlevant Melvanta");
    writer.textElement(u"encoding-description", u"MusicXML 2.0");
    writer.closeTag(u"encoding");
    writer.closeTag(u"identification");
}

void XmlWriteDefaults(XmlWriter& writer) {
    writer.openBlock(u"defaults");
    writer.openBlock(u"scaling");
    writer.intElement(u"millimeters", g_xmlMillimeters);
    writer.intElement(u"tenths", g_xmlTenths);
    writer.closeTag(u"scaling");
    writer.openBlock(u"page-layout");
    writer.intElement(u"page-height", Scaled(g_pageHeight));
    writer.intElement(u"page-width", Scaled(g_pageWidth));
    writer.closeTag(u"page-layout");
    writer.closeTag(u"defaults");
}

// Steps over the second staff of a pair just as WriteMusicXmlDocument does. The two loops must be
// changed together, or a part would appear without its entry or an entry without its part.
void XmlWritePartList(XmlWriter& writer) {
    writer.openBlock(u"part-list");
    int32_t channelCounter = 1;
    for (int32_t staff = 1; staff < g_staffCount; ++staff) {
        WriteScorePart(writer, staff, channelCounter);
        if (GrandStaffStartsAt(staff)) ++staff;
    }
    writer.closeTag(u"part-list");
}

// The order of the calls is the order of the elements in the file. The result adds up what each
// part had to leave out.
int32_t WriteMusicXmlDocument(XmlWriter& writer, const CGYReaderIndexer& index) {
    SetScaling();
    WriteHeader(writer);
    writer.openTagWithAttribute(u"score-partwise version", u"2.0", nullptr, nullptr, u"\r\n");
    writer.setDepth(writer.depth() + 1);
    std::u16string titles[5];
    CollectScoreTitles(titles);
    XmlWriteIdentification(writer, titles);
    XmlWriteDefaults(writer);
    XmlWritePartList(writer);
    int32_t skipped = 0;
    for (int32_t staff = 1; staff < g_staffCount; ++staff) {
        if (GrandStaffStartsAt(staff)) {
            skipped += WriteGrandStaffPart(writer, index, staff);
            ++staff;
        } else {
            skipped += WriteSingleStaffPart(writer, index, staff);
        }
    }
    writer.closeTag(u"score-partwise");
    return skipped;
}

// Returns false with errno set when nothing was exported, and *leftOut is then 0. Notes that were
// left out do not make the export fail: it returns true and the user is told the number.
bool ExportMusicXml(const WCHAR* path, int32_t* leftOut) {
    if (leftOut) *leftOut = 0;
    SavePageData(false);
    WCHAR fresh[MAX_PATH];
    FILE* stream = path ? SafeWrite_CreateTemporary(fresh, path) : nullptr;
    if (stream == nullptr) {
        // errno is kept aside because loading and showing the message may change it. A null path
        // also ends up here, and EACCES stands in when no error was set.
        const int error = errno ? errno : EACCES;
        ShowCannotOpen(path ? path : u"");
        errno = error;
        return false;
    }
    bool written = false;
    bool exported = true;
    int32_t skipped = 0;
    try {
        // The index must be complete before writing begins, as the measures are checked and padded
        // against it. The writer's scope ends before the stream is closed.
        CGYReaderIndexer index;
        index.indexPass();
        index.pageStarts();
        XmlWriter writer(stream);
        skipped = WriteMusicXmlDocument(writer, index);
        written = !writer.failed();
    } catch (const CNiffWriterError&) {
        written = false;
        exported = false;
    }
    // Buffered data may fail to reach the disk until the close, so its result counts as part of
    // the writing.
    if (File_Close(stream) != nullptr) written = false;
    if (!written) SafeWrite_Abandon(fresh);
    // The target is replaced after a complete write; otherwise the temporary file has already been
    // abandoned.
    if (!written || !ReplaceWithNewFile(path, fresh)) {
        // Callers tell a refused score (0) from a failed write by errno.
        const int error = exported ? (errno ? errno : EIO) : 0;
        ShowMessageId(IDS_MUSICXML_EXPORT_FAILED);
        errno = error;
        return false;
    }
    // The score takes its title from the new file name, so this waits until that file is in place.
    StripPathAndExtension(g_musicXmlName, path);
    UpdateScoreTitles(g_musicXmlName);
    WritePageIndex();
    if (leftOut) *leftOut = skipped;
    if (skipped > 0) ShowMessageId(IDS_MUSICXML_NOTES_LEFT_OUT, skipped);
    return true;
}

// For callers that do not need the count; the user still sees the message about notes left out.
bool ExportMusicXml(const WCHAR* path) {
    return ExportMusicXml(path, nullptr);
}
